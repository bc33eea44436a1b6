/*
 * Checks how the dark or light choice is made: the desktop portal's answer comes first, then a
 * fallback probe, then light. The tests without a portal drive the probe alone. The others
 * register a fake portal on the session bus, give it a scripted reply and watch what the platform
 * functions make of it. Both groups skip themselves when a real portal is reachable, since its
 * answer would decide the result or its service name would already be taken.
 */
#include "platform/desktop_theme.h"
#include "support/desktop_portal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace {

const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");

// Builds a probe with a fixed answer. The value is captured by copy, so the probe outlives the
// argument; std::nullopt stands for a probe that cannot tell.
platform::DarkProbe answers(std::optional<bool> answer)
{
    return [answer] { return answer; };
}

TEST(DesktopThemeWithoutPortal, falls_back_to_the_probe_then_to_light)
{
    if (test_support::desktop_portal_reachable())
        GTEST_SKIP() << "a desktop portal is on this session bus";
    // With no portal the first call has nothing to report, and the probe decides. A probe that
    // knows nothing, an empty one and one that throws must all end in light, with no exception
    // reaching the caller.
    EXPECT_EQ(platform::desktop_prefers_dark(), std::nullopt);
    EXPECT_TRUE(platform::detect_system_dark(answers(true)));
    EXPECT_FALSE(platform::detect_system_dark(answers(false)));
    EXPECT_FALSE(platform::detect_system_dark(answers(std::nullopt)));
    EXPECT_FALSE(platform::detect_system_dark(platform::DarkProbe()));
    EXPECT_FALSE(platform::detect_system_dark(
        []() -> std::optional<bool> { throw std::runtime_error("no palette"); }));
}

TEST(DesktopThemeWithoutPortal, uses_the_installed_probe)
{
    if (test_support::desktop_portal_reachable())
        GTEST_SKIP() << "a desktop portal is on this session bus";
    platform::set_dark_fallback(answers(true));
    EXPECT_TRUE(platform::detect_system_dark());
    // The installed probe outlives the test, so it is taken out again; the check below shows that
    // light is then the default.
    platform::set_dark_fallback({});
    EXPECT_FALSE(platform::detect_system_dark());
}

// A stand-in for the desktop portal's Settings interface, served on a connection of its own from a
// thread of its own, so that the call under test makes a real round trip over the session bus.
class FakePortal : public QDBusVirtualObject
{
public:
    // Must be set before a call arrives, because calling an empty std::function throws.
    std::function<QDBusMessage(const QDBusMessage&)> answer;
    QStringList methods_called;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Recorded before the reply goes out, so the list is complete once the caller has its
        // answer.
        methods_called << message.member();
        connection.send(answer(message));
        // True tells Qt D-Bus that the message was dealt with; on false it would send an error
        // reply of its own.
        return true;
    }
};

// Wraps the value in as many D-Bus variants as asked. With 1u, one wrap gives variant(1) and two
// give variant(variant(1)).
QDBusMessage scheme_reply(const QDBusMessage& call, const QVariant& value, int wraps)
{
    QVariant wrapped = value;
    for (int i = 0; i < wraps; ++i)
        wrapped = QVariant::fromValue(QDBusVariant(wrapped));
    return call.createReply(QVariantList{wrapped});
}

class DesktopThemePortal : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
        if (test_support::desktop_portal_reachable())
            GTEST_SKIP() << "a desktop portal is on this session bus";
        m_portal = std::make_unique<FakePortal>();
        // Calls are delivered in the thread the object belongs to. It has to be one with a running
        // event loop, because the test thread is blocked while it waits for the reply.
        m_portal->moveToThread(&m_thread);
        m_thread.start();
        QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, CONNECTION);
        ASSERT_TRUE(connection.registerService(test_support::PORTAL_SERVICE));
        ASSERT_TRUE(connection.registerVirtualObject(PORTAL_PATH, m_portal.get()));
        // TearDown also runs after a skip or a failed assertion in SetUp, and uses this flag to
        // undo only a finished registration.
        m_registered = true;
    }

    void TearDown() override
    {
        if (m_registered) {
            QDBusConnection connection(CONNECTION);
            connection.unregisterObject(PORTAL_PATH);
            connection.unregisterService(test_support::PORTAL_SERVICE);
        }
        QDBusConnection::disconnectFromBus(CONNECTION);
        m_thread.quit();
        // The thread must have ended before the members are destroyed: destroying a running
        // QThread aborts the program.
        m_thread.wait();
    }

    static inline const QString CONNECTION = QStringLiteral("fake-portal");
    QThread m_thread;
    std::unique_ptr<FakePortal> m_portal;
    bool m_registered = false;
};

struct PortalCase
{
    const char* name;
    std::function<QDBusMessage(const QDBusMessage&)> answer;
    std::optional<bool> expected; // nothing: the portal gave no answer and the probe decides
};

TEST_F(DesktopThemePortal, reads_the_colour_scheme)
{
    const auto unknown_method = [](const QDBusMessage& call) {
        return call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                     QStringLiteral("no"));
    };
    // 1 means dark, 2 light, and 0 leaves the choice to the probe. An error, an empty reply and
    // the text "1" count as no answer: the value has to be a number, not merely look like one.
    const PortalCase cases[] = {
        {"dark", [](const QDBusMessage& c) { return scheme_reply(c, QVariant::fromValue(1u), 1); }, true},
        {"light", [](const QDBusMessage& c) { return scheme_reply(c, QVariant::fromValue(2u), 1); }, false},
        {"no_preference", [](const QDBusMessage& c) { return scheme_reply(c, QVariant::fromValue(0u), 1); },
         std::nullopt},
        // Portals before version 2 answer only Read, with the value wrapped twice.
        {"read_only_portal",
         [&](const QDBusMessage& c) {
             // ReadOne fails here as an unknown method, so the dark result can only come from a
             // second attempt through Read, with both wrappers removed.
             return c.member() == QLatin1String("Read") ? scheme_reply(c, QVariant::fromValue(1u), 2)
                                                        : unknown_method(c);
         },
         true},
        {"key_not_found",
         [](const QDBusMessage& c) {
             return c.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                       QStringLiteral("no"));
         },
         std::nullopt},
        {"text_value", [](const QDBusMessage& c) { return scheme_reply(c, QStringLiteral("1"), 1); },
         std::nullopt},
        {"empty_reply", [](const QDBusMessage& c) { return c.createReply(); }, std::nullopt},
    };
    for (const PortalCase& row : cases) {
        SCOPED_TRACE(row.name);
        // The reply changes from row to row in one process, so a result remembered from an earlier
        // row would fail.
        m_portal->answer = row.answer;
        EXPECT_EQ(platform::desktop_prefers_dark(), row.expected);
        // Asking with two opposite probes shows who decided. For "dark" both calls give true; for
        // "no_preference" the result follows the probe, true and then false.
        EXPECT_EQ(platform::detect_system_dark(answers(true)), row.expected.value_or(true));
        EXPECT_EQ(platform::detect_system_dark(answers(false)), row.expected.value_or(false));
    }
}

TEST_F(DesktopThemePortal, asks_for_the_appearance_colour_scheme)
{
    QVariantList arguments;
    m_portal->answer = [&](const QDBusMessage& call) {
        arguments = call.arguments();
        return scheme_reply(call, QVariant::fromValue(1u), 1);
    };
    ASSERT_EQ(platform::desktop_prefers_dark(), true);
    // Exactly one call is expected: once ReadOne has answered, the older Read must not be tried.
    EXPECT_EQ(m_portal->methods_called, QStringList{QStringLiteral("ReadOne")});
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_EQ(arguments[0].toString(), QStringLiteral("org.freedesktop.appearance"));
    EXPECT_EQ(arguments[1].toString(), QStringLiteral("color-scheme"));
}

} // namespace
