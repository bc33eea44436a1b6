#include "gui/mail/body_view.h"

#include <QCursor>
#include <QToolTip>

namespace gui {

NoResourceDocument::NoResourceDocument(QObject* parent)
    : QTextDocument(parent)
{
    // A provider answering nothing keeps an application-wide default provider out as well.
    setResourceProvider([](const QUrl&) { return QVariant(); });
}

QVariant NoResourceDocument::loadResource(int, const QUrl&)
{
    ++m_refused;
    return QVariant();
}

BodyView::BodyView(QWidget* parent)
    : QTextBrowser(parent)
    , m_document(new NoResourceDocument(this))
{
    setDocument(m_document);
    setReadOnly(true);
    setAcceptRichText(false);
    // The browser would otherwise load the target into this view, or hand it to the desktop unasked.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &BodyView::link_activated);
    connect(this, &QTextBrowser::highlighted, this, &BodyView::show_target_tip);
}

void BodyView::set_plain_font_family(const QString& family)
{
    m_plain_format.setFontFamilies({family});
    setCurrentCharFormat(m_plain_format);
}

void BodyView::show_plain_text(const QString& text)
{
    // setPlainText gives the new text the cursor's character format, and a click on a link leaves the
    // cursor inside that link: without this every later plain body would be drawn as one link.
    setCurrentCharFormat(m_plain_format);
    setPlainText(text);
}

void BodyView::show_target_tip(const QUrl& target)
{
    if (target.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(QCursor::pos(), target.toString(QUrl::FullyEncoded), viewport());
}

QVariant BodyView::loadResource(int, const QUrl&)
{
    return QVariant();
}

} // namespace gui
