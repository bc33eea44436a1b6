/*
 * Decides whether a clicked link may leave the application, and asks before it does.
 * open_body_link builds the shown text once, turns away what is_openable_link rejects, and hands
 * the rest to the desktop only after a yes. The question, the notices and the log lines all carry
 * that same text.
 */
#include "gui/mail/body_links.h"

#include "gui/common/ui_prompts.h"
#include "log/log_categories.h"

#include <QDesktopServices>

namespace gui {
namespace {

// Enough for any real address; a longer one is a trick or a tracking monster, and the box must fit.
constexpr int SHOWN_TARGET_LENGTH = 300;

bool is_mailto(const QUrl& target)
{
    return target.scheme() == QLatin1String("mailto");
}

} // namespace

bool is_openable_link(const QUrl& target)
{
    if (!target.isValid() || target.isRelative())
        return false;
    const QString scheme = target.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !target.host().isEmpty();
    // The address of a mailto: URL is its path, so "mailto:?subject=x" has none and is refused.
    return is_mailto(target) && !target.path().isEmpty();
}

QString shown_link_target(const QUrl& target)
{
    const QString text = target.toString(QUrl::FullyEncoded);
    if (text.size() <= SHOWN_TARGET_LENGTH)
        return text;
    return text.left(SHOWN_TARGET_LENGTH) + QStringLiteral("…");
}

void open_body_link(QWidget* parent, const QUrl& target)
{
    const QString shown = shown_link_target(target);
    if (!is_openable_link(target)) {
        qCWarning(lc_main_window).noquote() << "開けないリンクのため何もしません:" << shown;
        show_warning(
            parent, QStringLiteral("リンクを開けません"),
            QStringLiteral("このリンクは開けません（開けるのは http・https・mailto のリンクだけです）。\n\n"
                           "リンク先: %1")
                .arg(shown));
        return;
    }
    // Only http, https and mailto get this far, so whatever is not mailto goes to the browser.
    const QString question = is_mailto(target) ? QStringLiteral("次の宛先でメーラーを開きますか？\n\n%1")
                                               : QStringLiteral("次のアドレスをブラウザで開きますか？\n\n%1");
    if (!ask_yes_no(parent, QStringLiteral("リンクを開く"), question.arg(shown)))
        return;
    if (QDesktopServices::openUrl(target))
        return;
    qCWarning(lc_main_window).noquote() << "リンクを開けませんでした:" << shown;
    show_warning(parent, QStringLiteral("リンクを開けません"),
                 QStringLiteral("リンクを開くアプリケーションを起動できませんでした:\n%1").arg(shown));
}

} // namespace gui
