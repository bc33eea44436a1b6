/*
 * Helpers for the commands' output, error texts and shared options. Bad option values come back as
 * an empty optional, which leaves the wording of the message to the calling command.
 */
#include "cli_support.h"

#include "fetch_command.h"
#include "store/accounts.h"
#include "store/store_error.h"
#include "store/text.h"

#include <QFileInfo>

namespace cli {

void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toUtf8().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

QString log_text(const std::exception& e)
{
    if (const auto* store_error = dynamic_cast<const store::StoreError*>(&e))
        return store_error->log_text();
    return QString::fromUtf8(e.what());
}

int usage_error(const QString& message, const char* usage)
{
    print(stderr, QStringLiteral("tsugumipost-cli: %1").arg(message));
    std::fputs(usage, stderr);
    return EXIT_USAGE;
}

std::optional<QList<QSslCertificate>> read_ca_file(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    // FixedString takes the path literally, so a file name containing * or [ is not expanded as a
    // pattern.
    QList<QSslCertificate> certificates =
        QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    if (certificates.isEmpty())
        return std::nullopt;
    return certificates;
}

std::optional<qint64> find_account_id(const QString& email)
{
    // Both sides are folded, so the typed address need not match the stored spelling; the first
    // match wins.
    for (const store::Account& account : store::get_all_accounts_without_passwords())
        if (store::folded(account.email) == store::folded(email))
            return account.id;
    return std::nullopt;
}

} // namespace cli
