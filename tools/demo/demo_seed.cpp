// Seeds the demo data directory (APPDATA must point at it) through the store, as the program itself
// would: one account for the demo server with its password in the credential store, whitelist entries,
// a subject keyword, folders with sender assignments and keyword rules, and the appearance settings.
//
//     tsugumipost-demo-seed --host HOST --port PORT --email ADDRESS [--theme auto|light|dark]
//                           [--check-interval MINUTES]
//     tsugumipost-demo-seed --forget ADDRESS
//
// The password comes from the environment (TSUGUMI_DEMO_PASSWORD), never from the command line.
// --forget removes the password from the credential store and touches nothing else.
#include "platform/credential_store.h"
#include "shell/appearance.h"
#include "shell/paths.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/permissions.h"
#include "store/schema.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <optional>

namespace {

struct Rule
{
    const char* keyword;
    const char* field;
};

struct Subfolder
{
    const char* name;
    std::vector<Rule> rules;
};

struct RootFolder
{
    const char* name;
    std::vector<const char*> senders; // whitelist entries assigned to the folder
    std::vector<Subfolder> subfolders;
    bool muted = false;
};

// The sorting of the generated mailbox (tools/demo/demo_mail.py): every permitted sender of it has an
// entry here or below; the rest of its senders become pending senders.
const std::vector<RootFolder> FOLDERS = {
    {"仕事",
     {"@sakura-shoji.example"},
     {{"会議", {{"会議", "subject"}, {"打ち合わせ", "subject"}}},
      {"見積・請求", {{"見積", "subject"}, {"請求", "subject"}}}}},
    {"家族", {"kazuko.yamada@kazoku-mail.example", "shota.yamada@kazoku-mail.example"}, {}},
    {"お金",
     {"@tsugumi-bank.example"},
     {{"カード", {{"カード", "subject"}}}, {"振込", {{"振込", "subject"}, {"入金", "subject"}}}}},
    {"ニュースレター", {"news@tech-weekly.example"}, {}, true},
};

// Permitted without a folder: their mail stays unsorted.
const std::vector<const char*> UNSORTED_SENDERS = {"hanako.sato@univ-alumni.example"};

const char* SUBJECT_KEYWORD = "【ツグミ】";

QString q(const char* text)
{
    return QString::fromUtf8(text);
}

void seed(const QString& host, int port, const QString& email, const QString& password, const QString& theme,
          int check_interval)
{
    store::initialize_db();
    // Plain IMAP on loopback: the demo server offers no TLS.
    store::save_account(email, password, host, port, false, QStringLiteral("#2E8B57"), check_interval);
    for (const RootFolder& root : FOLDERS) {
        const qint64 folder = store::create_folder(q(root.name));
        if (root.muted)
            store::set_folder_muted(folder, true);
        for (const char* sender : root.senders)
            store::assign_whitelist_to_folder(*store::get_or_create_whitelist(q(sender)), folder);
        for (const Subfolder& sub : root.subfolders) {
            const qint64 child = store::create_folder(q(sub.name), folder);
            for (const Rule& rule : sub.rules)
                store::add_keyword_rule(child, q(rule.keyword), q(rule.field));
        }
    }
    for (const char* sender : UNSORTED_SENDERS)
        store::add_whitelist(q(sender));
    store::add_subject_keyword(q(SUBJECT_KEYWORD));

    shell::AppearanceSettings look = shell::load_appearance_settings();
    look.theme = theme;
    // The fonts that scripts/setup installs; the default family is a Windows font.
    look.font_family = QStringLiteral("Noto Sans CJK JP");
    shell::save(look);
    // Closing the window ends the demo rather than hiding it in the tray.
    shell::NotificationSettings notifications = shell::load_notification_settings();
    notifications.close_to_tray = false;
    shell::save(notifications);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tsugumipost-demo-seed"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Seeds the demo data directory named by APPDATA."));
    parser.addHelpOption();
    const QCommandLineOption host({QStringLiteral("host")}, QStringLiteral("IMAP host"),
                                  QStringLiteral("HOST"));
    const QCommandLineOption port({QStringLiteral("port")}, QStringLiteral("IMAP port"),
                                  QStringLiteral("PORT"));
    const QCommandLineOption email({QStringLiteral("email")}, QStringLiteral("account address"),
                                   QStringLiteral("ADDRESS"));
    const QCommandLineOption theme({QStringLiteral("theme")}, QStringLiteral("auto, light or dark"),
                                   QStringLiteral("THEME"), QStringLiteral("auto"));
    const QCommandLineOption forget({QStringLiteral("forget")},
                                    QStringLiteral("remove the stored password of ADDRESS"),
                                    QStringLiteral("ADDRESS"));
    // Every minute by default, so that mail delivered during the demo shows up soon.
    const QCommandLineOption interval({QStringLiteral("check-interval")},
                                      QStringLiteral("minutes between fetches"), QStringLiteral("MINUTES"),
                                      QStringLiteral("1"));
    parser.addOptions({host, port, email, theme, interval, forget});
    parser.process(app);

    try {
        if (parser.isSet(forget)) {
            platform::delete_secret(parser.value(forget));
            return 0;
        }
        bool port_ok = false;
        const int port_number = parser.value(port).toInt(&port_ok);
        const QString password = qEnvironmentVariable("TSUGUMI_DEMO_PASSWORD");
        bool interval_ok = false;
        const int minutes = parser.value(interval).toInt(&interval_ok);
        if (!parser.isSet(host) || !port_ok || !interval_ok || minutes < 1 || !parser.isSet(email) ||
            password.isEmpty()) {
            std::fputs("tsugumipost-demo-seed: --host, --port, --email and TSUGUMI_DEMO_PASSWORD are needed;"
                       " --check-interval is a number of minutes\n",
                       stderr);
            return 2;
        }
        if (qEnvironmentVariable("APPDATA").isEmpty()) {
            // Never seed the user's own data directory.
            std::fputs("tsugumipost-demo-seed: APPDATA must name the demo directory\n", stderr);
            return 2;
        }
        seed(parser.value(host), port_number, parser.value(email), password, parser.value(theme), minutes);
        std::printf("%s\n", qUtf8Printable(shell::data_dir()));
        return 0;
    } catch (const platform::CredentialError& e) {
        std::fprintf(stderr, "tsugumipost-demo-seed: %s\n", qUtf8Printable(e.message()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tsugumipost-demo-seed: %s\n", e.what());
    }
    return 1;
}
