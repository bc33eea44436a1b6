/*
 * Finds out whether the desktop is set to dark, with three possible outcomes: true, false or no
 * answer. The build picks one source, the registry on Windows or a blocking D-Bus call to the
 * settings portal elsewhere. A missing value, an error reply or an exception all become "no
 * answer"; then the fallback probe is asked, and light is the last resort. The probe sits in one
 * process-wide slot, so it must be installed before the call that is meant to use it.
 */
#include "platform/desktop_theme.h"

#include <QVariant>

#if defined(Q_OS_WIN)
#include <QSettings>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#endif

namespace platform {

namespace {

DarkProbe& installed_fallback()
{
    // Created empty on first use, so the slot exists however early it is asked for.
    static DarkProbe probe;
    return probe;
}

#if defined(Q_OS_WIN)

std::optional<bool> registry_prefers_dark()
{
    const QSettings personalize(
        QStringLiteral(
            "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant value = personalize.value(QStringLiteral("AppsUseLightTheme"));
    bool ok = false;
    const int light = value.toInt(&ok);
    // A missing value converts to 0, which would read as dark, so validity and conversion are
    // checked before the number is used.
    if (!value.isValid() || !ok)
        return std::nullopt;
    return light == 0;
}

#else

// The portal wraps the value in one variant (ReadOne) or in two (the older Read).
QVariant unwrap(QVariant value)
{
    // The depth limit ends the loop on any reply; a value still wrapped after four rounds is then
    // refused by integer().
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

// The scheme number, or nothing when the value is not an integer of D-Bus (a text "1" is no answer).
std::optional<qlonglong> integer(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

QDBusMessage portal_call(const QDBusConnection& bus, const QString& method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), method);
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    return bus.call(call, QDBus::Block, PORTAL_TIMEOUT_MS);
}

std::optional<bool> portal_prefers_dark()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    // Only an unknown method leads to a second call. A timeout has another error name, so a silent
    // portal costs one wait, not two.
    QDBusMessage reply = portal_call(bus, QStringLiteral("ReadOne"));
    // Portals before version 2 know only Read.
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() == "org.freedesktop.DBus.Error.UnknownMethod")
        reply = portal_call(bus, QStringLiteral("Read"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const std::optional<qlonglong> scheme = integer(unwrap(reply.arguments().constFirst()));
    // An empty optional equals neither 1 nor 2, so a refused value ends as no answer, just like
    // scheme 0.
    if (scheme == 1)
        return true;
    if (scheme == 2)
        return false;
    return std::nullopt;
}

#endif

} // namespace

std::optional<bool> desktop_prefers_dark()
{
    try {
#if defined(Q_OS_WIN)
        return registry_prefers_dark();
#else
        return portal_prefers_dark();
#endif
    } catch (...) {
        return std::nullopt;
    }
}

bool detect_system_dark(const DarkProbe& fallback)
{
    // This tests whether there is an answer, not what it is: a desktop set to light ends the
    // search here too.
    if (const std::optional<bool> desktop = desktop_prefers_dark())
        return *desktop;
    if (!fallback)
        return false;
    try {
        return fallback().value_or(false);
    } catch (...) {
        return false;
    }
}

bool detect_system_dark()
{
    return detect_system_dark(installed_fallback());
}

void set_dark_fallback(DarkProbe probe)
{
    installed_fallback() = std::move(probe);
}

} // namespace platform
