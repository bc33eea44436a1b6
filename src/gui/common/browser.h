#pragma once

#include <QUrl>
#include <functional>

// Where the window sends the user for a web page that it does not show itself (the OAuth 2.0 sign-in
// page): the system browser through QDesktopServices. Tests put an HTTP client in its place. GUI thread
// only.
namespace gui {

void open_in_browser(const QUrl& url);

// Replaces the system browser (an empty function restores it).
void set_browser_for_tests(std::function<void(const QUrl&)> browser);

} // namespace gui
