/*
 * Finds stored mails that match a text and prints them one per line, as tab-separated columns or
 * as JSON. The arguments are first parsed into options or an exit status, and a status ends the
 * run before the store is touched. The query then runs on a read-only connection, and its whole
 * result is collected before the first line is printed, so a failed read leaves stdout empty. The
 * exit status tells a match from no match and from a search that could not be made.
 */
#include "search_command.h"

#include "fetch_command.h"
#include "shell/paths.h"
#include "store/accounts.h"
#include "store/mails.h"
#include "store/sender_entry.h"
#include "store/sqlite.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

namespace cli {

namespace {

const char USAGE[] = "usage: tsugumipost-cli search TEXT [--account EMAIL] [--limit N] [--json]\n";

struct SearchOptions
{
    QString text;
    QString account; // empty: every account
    int limit = 0;   // 0: every match
    bool json = false;
};

void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toUtf8().constData(), stream);
    std::fputc('\n', stream);
}

int usage_error(const QString& message)
{
    print(stderr, QStringLiteral("tsugumipost-cli: %1").arg(message));
    std::fputs(USAGE, stderr);
    return EXIT_USAGE;
}

// Yields the options, or an exit status once the usage or error text has been printed. Help takes
// the status path too, with EXIT_OK, so the caller needs no special case for it.
std::variant<SearchOptions, int> parse_search(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption account(QStringLiteral("account"), QString(), QStringLiteral("EMAIL"));
    const QCommandLineOption limit(QStringLiteral("limit"), QString(), QStringLiteral("N"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({account, limit, json, help});
    if (!parser.parse(arguments))
        return usage_error(parser.errorText());
    if (parser.isSet(help)) {
        std::fputs(USAGE, stdout);
        return EXIT_OK;
    }
    const QStringList positional = parser.positionalArguments(); // "search" TEXT
    // The parser skips the program name, so positional[0] is the command and positional[1] the
    // text. A text of blanks counts as missing.
    if (positional.size() < 2 || positional[1].trimmed().isEmpty())
        return usage_error(QStringLiteral("検索する文字列を指定してください。"));
    if (positional.size() > 2)
        return usage_error(
            QStringLiteral("検索する文字列は一つだけ指定してください（空白を含むときは引用符で囲みます）。"));

    SearchOptions options;
    // The search box's rule: white space around the text is not searched for.
    options.text = positional[1].trimmed();
    options.account = store::normalized_input(parser.value(account));
    // An account that is given but empty is refused, because an empty account later means every
    // account and would silently widen the search.
    if (parser.isSet(account) && options.account.isEmpty())
        return usage_error(QStringLiteral("--account にメールアドレスを指定してください。"));
    if (parser.isSet(limit)) {
        bool ok = false;
        options.limit = parser.value(limit).toInt(&ok);
        // 0 is refused because it already stands for no limit. toInt also clears ok for text such
        // as "5x" and for numbers beyond the range of int.
        if (!ok || options.limit < 1)
            return usage_error(
                QStringLiteral("--limit には 1 以上の整数を指定してください: %1").arg(parser.value(limit)));
    }
    options.json = parser.isSet(json);
    return options;
}

// A field of a tab-separated line: no tab or line break of its own.
QString field(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        // One character for one: a CR LF pair turns into two spaces.
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    }
    return out;
}

QString text_line(const store::MailRow& mail)
{
    const QString name = mail.sender_name.value_or(QString());
    const QString sender =
        name.isEmpty() ? mail.sender_address : QStringLiteral("%1 <%2>").arg(name, mail.sender_address);
    const QString folder = mail.folder_name ? *mail.folder_name : QStringLiteral("未分類");
    return QStringList{field(mail.received_at.to_stored()), field(sender),
                       field(mail.subject.value_or(QString())), field(folder)}
        .join(QLatin1Char('\t'));
}

// Keeps a missing value apart from an empty one: no value gives null, an empty string gives "".
nlohmann::ordered_json optional_json(const std::optional<QString>& text)
{
    if (!text)
        return nullptr;
    return text->toStdString();
}

QString json_line(const store::MailRow& mail)
{
    nlohmann::ordered_json line;
    line["id"] = mail.id;
    line["date"] = mail.received_at.to_stored().toStdString();
    line["sender_name"] = optional_json(mail.sender_name);
    line["sender_address"] = mail.sender_address.toStdString();
    line["subject"] = optional_json(mail.subject);
    line["folder"] = optional_json(mail.folder_name); // null: unsorted
    line["account"] = mail.account_email.toStdString();
    // Invalid UTF-8 cannot come from a QString; replace rather than throw all the same.
    return QString::fromStdString(
        line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

int search(const SearchOptions& options)
{
    const QString path = shell::db_path();
    if (!QFileInfo(path).isFile()) {
        print(stderr, QStringLiteral("データベースがありません: %1").arg(path));
        return EXIT_USAGE;
    }
    std::vector<store::MailRow> mails;
    try {
        store::Connection db(path, store::Connection::Access::ReadOnly);
        std::optional<qint64> account_id;
        if (!options.account.isEmpty()) {
            // An account that is not found ends as a usage error; an empty result would read as
            // "no mail".
            account_id = store::find_account_id(db, options.account);
            if (!account_id)
                return usage_error(
                    QStringLiteral("アカウント「%1」は登録されていません。").arg(options.account));
        }
        mails = store::get_mails(db, {store::FOLDER_ALL, options.text, {}, {}, account_id}, options.limit);
    } catch (const std::exception& e) {
        print(stderr, QStringLiteral("データベースを読めません: %1").arg(QString::fromUtf8(e.what())));
        return EXIT_USAGE;
    }
    for (const store::MailRow& mail : mails)
        print(stdout, options.json ? json_line(mail) : text_line(mail));
    std::fflush(stdout);
    return mails.empty() ? EXIT_NO_MATCH : EXIT_OK;
}

} // namespace

int run_search(const QStringList& arguments)
{
    const std::variant<SearchOptions, int> parsed = parse_search(arguments);
    if (const int* status = std::get_if<int>(&parsed))
        return *status;
    return search(std::get<SearchOptions>(parsed));
}

} // namespace cli
