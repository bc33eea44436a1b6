#include "support/keyring_probe.h"

#include "platform/credential_store.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

namespace test_support {

namespace {

// QtKeychain keeps its items under the attributes "server" (the service) and "user" (the key).
QStringList item_attributes(const QString& user)
{
    return {QStringLiteral("server"), platform::credential_service(), QStringLiteral("user"), user};
}

struct ToolResult
{
    bool ok = false;
    QByteArray output;
    QByteArray errors;
};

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

} // namespace

std::optional<QString> keyring_lookup(const QString& user)
{
    const ToolResult result = run_secret_tool(QStringList{QStringLiteral("lookup")} + item_attributes(user));
    if (!result.ok)
        return std::nullopt;
    return QString::fromUtf8(result.output);
}

void keyring_clear(const QString& user)
{
    const ToolResult result = run_secret_tool(QStringList{QStringLiteral("clear")} + item_attributes(user));
    EXPECT_TRUE(result.ok) << result.errors.toStdString();
}

} // namespace test_support
