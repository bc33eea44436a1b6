/*
 * Checks an address before handing it to the desktop, and logs both a refused address and a failed
 * hand-over.
 */
#include "gui/common/web_address.h"

#include "log/log_categories.h"

#include <QDesktopServices>
#include <QUrl>

namespace gui {

bool open_web_address(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // Cut to 200 characters to keep the log line short.
        qCWarning(lc_main_window).noquote() << "開けないアドレスのため何もしません:" << address.left(200);
        return false;
    }
    if (QDesktopServices::openUrl(url))
        return true;
    qCWarning(lc_main_window).noquote() << "ブラウザを開けませんでした:" << url.toString(QUrl::FullyEncoded);
    return false;
}

} // namespace gui
