/*
 * Reaches the session's Secret Service by two ways that bypass the program's own credential code.
 * Lookup and removal run the secret-tool command; the locked item is made with direct D-Bus calls,
 * in the order session, collection, item, lock, each using a path returned by an earlier one. Both
 * ways address an item by the same pair of attributes, and failures are reported to GoogleTest
 * from inside the helpers.
 */
#include "support/keyring_probe.h"

#include "platform/credential_store.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QUuid>
#include <gtest/gtest.h>

namespace test_support {

namespace {

// QtKeychain keeps its items under the attributes "server" (the service) and "user" (the key).
QStringList item_attributes(const QString& user)
{
    // Names and values alternate, the form secret-tool takes after its command word.
    // keyring_store_locked builds the same two pairs as a map, and the two have to agree for an
    // item to be found.
    return {QStringLiteral("server"), platform::credential_service(), QStringLiteral("user"), user};
}

struct ToolResult
{
    bool ok = false;
    QByteArray output;
    QByteArray errors;
};

// Runs the tool to its end, waiting up to ten seconds, and hands back its exit state with both
// output streams. It does not judge a non-zero exit itself, because for a lookup that is an
// ordinary answer.
ToolResult run_secret_tool(const QStringList& arguments)
{
    QProcess process;
    // secret-tool converts its arguments from the locale's encoding and refuses the non-ASCII service
    // name in the C locale of a login without LANG.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("secret-tool"), arguments);
    EXPECT_TRUE(process.waitForFinished(10000)) << "secret-tool did not finish";
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

const QString SECRETS = QStringLiteral("org.freedesktop.secrets");
const QString SERVICE_PATH = QStringLiteral("/org/freedesktop/secrets");

// One call on the session bus; fails the test and returns nothing on an error reply.
std::optional<QList<QVariant>> secrets_call(const QString& path, const QString& interface,
                                            const QString& method, const QList<QVariant>& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(SECRETS, path, interface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    // The empty result lets the caller stop with an ASSERT of its own.
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
        << method.toStdString() << ": " << reply.errorMessage().toStdString();
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return reply.arguments();
}

// A Secret Service secret (session, parameters, value, content type) of a "plain" session.
QVariant plain_secret(const QDBusObjectPath& session, const QByteArray& value)
{
    // Written field by field as a D-Bus structure, so no C++ type for it has to be registered. The
    // parameters stay empty because a plain session encrypts nothing.
    QDBusArgument secret;
    secret.beginStructure();
    secret << session << QByteArray() << value << QStringLiteral("text/plain; charset=utf8");
    secret.endStructure();
    return QVariant::fromValue(secret);
}

} // namespace

std::optional<QString> keyring_lookup(const QString& user)
{
    // The output is not trimmed, so white space in a stored secret shows up in a test's
    // comparison.
    const ToolResult result = run_secret_tool(QStringList{QStringLiteral("lookup")} + item_attributes(user));
    // Any unsuccessful run counts as no item, and the tool's error text is not passed on.
    if (!result.ok)
        return std::nullopt;
    return QString::fromUtf8(result.output);
}

void keyring_clear(const QString& user)
{
    const ToolResult result = run_secret_tool(QStringList{QStringLiteral("clear")} + item_attributes(user));
    EXPECT_TRUE(result.ok) << result.errors.toStdString();
}

void keyring_store_locked(const QString& user, const QString& secret)
{
    using Attributes = QMap<QString, QString>;
    // QtDBus can only marshal types registered with it, so this has to precede the call that
    // carries the attributes.
    qDBusRegisterMetaType<Attributes>();
    // The reply holds the algorithm's output and then the session path, hence index 1 below. The
    // path goes into each secret sent afterwards.
    const auto session = secrets_call(
        SERVICE_PATH, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"),
        {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    // A failing ASSERT only returns from this function; the calling test goes on unless it checks
    // for a fatal failure.
    ASSERT_TRUE(session && session->size() == 2);
    const QDBusObjectPath session_path = qdbus_cast<QDBusObjectPath>(session->at(1));

    // gnome-keyring's own call for a collection with a known (here empty) password: the standard
    // CreateCollection would ask for one through a prompt.
    const QVariantMap collection_properties{
        {QStringLiteral("org.freedesktop.Secret.Collection.Label"),
         QStringLiteral("locked-%1").arg(QUuid::createUuid().toString(QUuid::Id128))}};
    const auto collection = secrets_call(
        SERVICE_PATH, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
        QStringLiteral("CreateWithMasterPassword"),
        {collection_properties, plain_secret(session_path, QByteArray())});
    ASSERT_TRUE(collection && collection->size() == 1);
    const QDBusObjectPath collection_path = qdbus_cast<QDBusObjectPath>(collection->at(0));

    const Attributes attributes{{QStringLiteral("server"), platform::credential_service()},
                                {QStringLiteral("user"), user}};
    const QVariantMap item_properties{
        {QStringLiteral("org.freedesktop.Secret.Item.Label"), user},
        {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)}};
    // Has to come before the Lock call, because a locked collection takes no new items. The final
    // true replaces an item with the same attributes.
    ASSERT_TRUE(secrets_call(collection_path.path(), QStringLiteral("org.freedesktop.Secret.Collection"),
                             QStringLiteral("CreateItem"),
                             {item_properties, plain_secret(session_path, secret.toUtf8()), true}));

    const auto locked =
        secrets_call(SERVICE_PATH, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"),
                     {QVariant::fromValue(QList<QDBusObjectPath>{collection_path})});
    ASSERT_TRUE(locked && locked->size() == 2);
    // The first part of the reply lists what was locked at once, the second is a prompt path.
    // Comparing the list catches a collection that would still wait for a prompt.
    ASSERT_EQ(qdbus_cast<QList<QDBusObjectPath>>(locked->at(0)), QList<QDBusObjectPath>{collection_path})
        << "the collection was not locked";
}

} // namespace test_support
