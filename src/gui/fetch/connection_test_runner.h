#pragma once

#include <QPointer>
#include <QString>
#include <functional>

namespace fetch {
class ConnectionTest;
}

// Starts connection tests for the editor, the accounts page and the wizard, all in the same way: the
// worker has no parent and deletes itself once its thread has finished, so closing a dialog or
// rebuilding a card never frees a running thread; its result reaches the callbacks only while `context`
// lives (it is the connections' context object), otherwise it is dropped. GUI thread only.
namespace gui {

struct TestTarget
{
    QString host;
    int port = 993;
    bool ssl = true;
    QString email;
    QString password;   // as typed
    bool oauth = false; // sign in with the account's OAuth 2.0 tokens instead
};

QPointer<fetch::ConnectionTest> start_connection_test(const TestTarget& target, QObject* context,
                                                      std::function<void()> on_success,
                                                      std::function<void(const QString&)> on_error);

// The time limit of tests started from now on (tests shorten it); 0 restores the default.
void set_connection_test_time_limit(int ms);

} // namespace gui
