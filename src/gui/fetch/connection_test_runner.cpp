/*
 * Builds a fetch::ConnectionTest from the target, wires up its results and its deletion, starts
 * it, and returns a QPointer that turns null once the worker is gone.
 */
#include "gui/fetch/connection_test_runner.h"

#include "fetch/connection_test.h"

namespace gui {

namespace {

// One value shared by later tests; a running test keeps the limit it started with.
int& time_limit()
{
    static int ms = 0;
    return ms;
}

} // namespace

QPointer<fetch::ConnectionTest> start_connection_test(const TestTarget& target, QObject* context,
                                                      std::function<void()> on_success,
                                                      std::function<void(const QString&)> on_error)
{
    auto* test =
        new fetch::ConnectionTest(target.host, target.port, target.ssl, target.email, target.password);
    test->set_oauth(target.oauth);
    // Zero or less leaves the worker's own limit in place.
    if (time_limit() > 0)
        test->set_time_limit_ms(time_limit());
    // Connected before start(), so even an immediate result is delivered.
    QObject::connect(test, &fetch::ConnectionTest::success, context, std::move(on_success),
                     Qt::QueuedConnection);
    QObject::connect(test, &fetch::ConnectionTest::error, context, std::move(on_error), Qt::QueuedConnection);
    QObject::connect(test, &QThread::finished, test, &QObject::deleteLater);
    test->start();
    return test;
}

void set_connection_test_time_limit(int ms)
{
    time_limit() = ms;
}

} // namespace gui
