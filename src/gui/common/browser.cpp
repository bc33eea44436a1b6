/*
 * Sends a URL to the replacement function when one is set, otherwise to the desktop; both
 * functions share that replacement through one static.
 */
#include "gui/common/browser.h"

#include <QDesktopServices>

namespace gui {

namespace {

std::function<void(const QUrl&)>& test_browser()
{
    static std::function<void(const QUrl&)> browser;
    return browser;
}

} // namespace

void open_in_browser(const QUrl& url)
{
    if (test_browser())
        test_browser()(url);
    else
        QDesktopServices::openUrl(url);
}

void set_browser_for_tests(std::function<void(const QUrl&)> browser)
{
    test_browser() = std::move(browser);
}

} // namespace gui
