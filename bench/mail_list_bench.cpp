// The main window's mail list, sidebar and reading pane: refreshing the list (all mail, one folder, a search
// text), rebuilding the sidebar and selecting a mail with an HTML part and two attachments, over the shared
// stored-mail fixture. Each widget figure has a baseline measured in the same run, so that it reads as a
// ratio: the store listing alone; for the list, also the list as it was built before its model (a
// QListWidget with one item object per row, filtered by account in the GUI); for the sidebar, the counts
// read with two queries per folder. The window is shown on the offscreen platform and the pending layout
// and paint events are processed inside each measured iteration, as the user would wait for them.

#include "gui/app_state.h"
#include "gui/common/icons.h"
#include "gui/common/ui_prompts.h"
#include "gui/fetch/fetch_controller.h"
#include "gui/mail/mail_content.h"
#include "gui/mail/mail_item_delegate.h"
#include "gui/mail/mail_list_column.h"
#include "gui/mail/mail_list_model.h"
#include "gui/mail/mail_list_view.h"
#include "gui/mail/mail_page.h"
#include "gui/mail/reading_pane.h"
#include "gui/main_window.h"
#include "gui/sidebar/folder_sidebar.h"
#include "gui/sidebar/folder_tree_widget.h"
#include "store/folders.h"
#include "store/mails.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "store_fixture.h"
#include "support/mail_rows.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcessEnvironment>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum View { ALL = 0, FOLDER = 1, SEARCH = 2 };

QByteArray base64_lines(const QByteArray& data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        out += encoded.mid(at, 76) + "\r\n";
    return out;
}

// multipart/mixed: multipart/alternative (UTF-8 plain and HTML, base64) and two base64 attachments of
// 20 and 12 KB with UTF-8 names (RFC 2231), about 55 KB in all.
QByteArray html_mail(bench::Generator& gen, const QString& plain)
{
    QString html = QStringLiteral("<html><body><h1>お見積りのご案内</h1><table border=\"1\">");
    for (int row = 0; row < 40; ++row)
        html += QStringLiteral("<tr><td>品目%1</td><td>%2</td><td style=\"color:red\">%3 円</td></tr>")
                    .arg(row)
                    .arg(gen.text(60))
                    .arg(row * 1200);
    html += QStringLiteral("</table><p>") + plain.toHtmlEscaped() + QStringLiteral("</p></body></html>");
    QByteArray pdf("%PDF-1.4\n");
    while (pdf.size() < 20 * 1024)
        pdf += gen.filler.mid(gen.between(0, 60000), 1024);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    while (png.size() < 12 * 1024)
        png += static_cast<char>(gen.random() & 0xff);
    QByteArray raw = "From: =?UTF-8?B?" + QStringLiteral("山田 太郎").toUtf8().toBase64() +
                     "?= <user1@partner1.example.co.jp>\r\n"
                     "To: me@example.com\r\n"
                     "Subject: =?UTF-8?B?" +
                     QStringLiteral("お見積りのご案内（見積書と図面を添付）").toUtf8().toBase64() +
                     "?=\r\n"
                     "Date: Wed, 31 Dec 2025 23:00:00 +0900\r\n"
                     "MIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=\"mixed-boundary\"\r\n\r\n"
                     "--mixed-boundary\r\n"
                     "Content-Type: multipart/alternative; boundary=\"alt-boundary\"\r\n\r\n"
                     "--alt-boundary\r\n"
                     "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                     base64_lines(plain.toUtf8()) +
                     "--alt-boundary\r\n"
                     "Content-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                     base64_lines(html.toUtf8()) + "--alt-boundary--\r\n";
    raw += "--mixed-boundary\r\nContent-Type: application/pdf\r\n"
           "Content-Disposition: attachment; filename*=UTF-8''%E8%A6%8B%E7%A9%8D%E6%9B%B8.pdf\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           base64_lines(pdf);
    raw += "--mixed-boundary\r\nContent-Type: image/png\r\n"
           "Content-Disposition: attachment; filename*=UTF-8''%E5%9B%B3%E9%9D%A2.png\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           base64_lines(png) + "--mixed-boundary--\r\n";
    return raw;
}

// The list as it was before the model: an item object per row with its text, icon, tool tip, font and
// colour, and rows of other accounts skipped in the GUI.
class LegacyMailItem : public QListWidgetItem
{
public:
    explicit LegacyMailItem(const store::MailRow& mail)
        : QListWidgetItem(nullptr, QListWidgetItem::UserType + 1)
    {
        setIcon(gui::color_dot(mail.account_color, 12));
        setData(gui::MailListModel::AccountColorRole, mail.account_color);
        setText(gui::MailListModel::text_for(mail));
        setToolTip(QStringLiteral("受信先: %1").arg(mail.account_email));
        QFont row_font = font();
        row_font.setBold(!mail.is_read);
        setFont(row_font);
    }
};

struct LegacyList
{
    QWidget frame;
    QListWidget* list = nullptr;

    LegacyList()
    {
        list = new QListWidget(&frame);
        list->setSpacing(2);
        list->setUniformItemSizes(true);
        list->setItemDelegate(new gui::MailItemDelegate(list));
    }

    void refresh(store::FolderSelector selector, const QString& search, std::optional<qint64> account_id)
    {
        const std::vector<store::MailRow> rows = store::get_mails({selector, search, {}, {}, {}});
        const bool was_blocked = list->blockSignals(true);
        list->clear();
        for (const store::MailRow& row : rows) {
            if (!account_id || row.account_id == *account_id)
                list->addItem(new LegacyMailItem(row));
        }
        list->blockSignals(was_blocked);
    }
};

// One size: the shared fixture, plus the HTML mail (read, newest, in the second root folder), and a
// window built over it with its fetch timer stopped.
struct Setup
{
    bench::StoreFixture* fixture = nullptr;
    qint64 html_mail_id = 0;
    std::unique_ptr<gui::MainWindow> window;
    std::unique_ptr<LegacyList> legacy;
};

// The windows must go before the application object: main() clears this after the run.
std::map<int, Setup>& setups()
{
    static std::map<int, Setup> all;
    return all;
}

Setup& setup(int mails)
{
    Setup& s = setups()[mails];
    s.fixture = &bench::store_fixture(mails);
    if (s.window)
        return s;
    bench::Generator& gen = s.fixture->generator();
    const QString plain = gen.text(3000);
    s.html_mail_id = test_support::insert_mail({
        .account_id = 1,
        .uid = QStringLiteral("html-1"),
        .sender_address = QStringLiteral("user1@partner1.example.co.jp"),
        .sender_name = QStringLiteral("山田 太郎"),
        .subject = QStringLiteral("お見積りのご案内（見積書と図面を添付）"),
        .received_at = QStringLiteral("2025-12-31T23:00:00+09:00"),
        .body = plain,
        .has_attachments = true,
        .raw_bytes = html_mail(gen, plain),
        .is_read = true,
        .folder_id = s.fixture->roots()[1],
        .created_at = QStringLiteral("2025-12-31T23:00:05"),
    });
    s.window = std::make_unique<gui::MainWindow>();
    s.window->fetch_controller()->fetch_timer()->stop();
    s.window->resize(1200, 800);
    s.window->show();
    QApplication::processEvents();
    // The legacy list at the size of the window's list.
    s.legacy = std::make_unique<LegacyList>();
    const QSize list_size = s.window->mail_page()->list_column()->list()->size();
    s.legacy->frame.resize(list_size);
    s.legacy->list->resize(list_size);
    s.legacy->frame.show();
    QApplication::processEvents();
    return s;
}

// The view of the benchmark's second argument: selector and search text for the store, tree row for the
// window.
struct ViewArgs
{
    store::FolderSelector selector;
    QString search;
    gui::MailScope scope;
};

ViewArgs view_args(const Setup& s, int view)
{
    const qint64 root = s.fixture->roots()[1];
    switch (view) {
    case FOLDER:
        return {root, QString(), gui::MailScope::folder(root)};
    case SEARCH:
        return {store::FOLDER_ALL, bench::SEARCH_TEXT, gui::MailScope::all()};
    default:
        return {store::FOLDER_ALL, QString(), gui::MailScope::all()};
    }
}

// Error boxes would block the run: count them instead and fail the benchmark.
int g_prompts = 0;

void BM_StoreGetMails(benchmark::State& state)
{
    Setup& s = setup(static_cast<int>(state.range(0)));
    const ViewArgs v = view_args(s, static_cast<int>(state.range(1)));
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = store::get_mails({v.selector, v.search, {}, {}, {}}).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// Shows the view in the window without refreshing it: the scope and the search text are set with the
// signals of the state and of the search box held back.
void set_view(gui::MainWindow& window, const ViewArgs& v)
{
    {
        const QSignalBlocker quiet(window.app_state());
        window.app_state()->set_scope(v.scope);
    }
    QLineEdit* search = window.mail_page()->list_column()->search_edit();
    const QSignalBlocker quiet(search);
    search->setText(v.search);
}

void BM_RefreshMailList(benchmark::State& state)
{
    Setup& s = setup(static_cast<int>(state.range(0)));
    const ViewArgs v = view_args(s, static_cast<int>(state.range(1)));
    set_view(*s.window, v);
    gui::MailListColumn* view = s.window->mail_page()->list_column();
    // Untimed: the first refresh also clears the rows of the benchmark before.
    view->refresh();
    QApplication::processEvents();
    const int prompts = g_prompts;
    for (auto _ : state) {
        view->refresh();
        QApplication::processEvents();
    }
    if (g_prompts != prompts)
        state.SkipWithError("the window showed an error box");
    state.counters["rows"] = view->model()->rowCount();
}

void BM_RefreshLegacyList(benchmark::State& state)
{
    Setup& s = setup(static_cast<int>(state.range(0)));
    const ViewArgs v = view_args(s, static_cast<int>(state.range(1)));
    s.legacy->refresh(v.selector, v.search, std::nullopt);
    QApplication::processEvents();
    for (auto _ : state) {
        s.legacy->refresh(v.selector, v.search, std::nullopt);
        QApplication::processEvents();
    }
    state.counters["rows"] = s.legacy->list->count();
    s.legacy->list->clear(); // its items would weigh on the next benchmarks
}

// The baseline of the paged refresh: the list as it was filled before, every row of the listing read
// into the window's model at once.
void BM_RefreshMailListEveryRow(benchmark::State& state)
{
    Setup& s = setup(static_cast<int>(state.range(0)));
    const ViewArgs v = view_args(s, static_cast<int>(state.range(1)));
    set_view(*s.window, v);
    gui::MailListColumn* view = s.window->mail_page()->list_column();
    view->model()->set_rows(store::get_mails({v.selector, v.search, {}, {}, {}}));
    QApplication::processEvents();
    for (auto _ : state) {
        view->model()->set_rows(store::get_mails({v.selector, v.search, {}, {}, {}}));
        QApplication::processEvents();
    }
    state.counters["rows"] = view->model()->rowCount();
    view->refresh(); // back to pages for the next benchmarks
    QApplication::processEvents();
}

// A whole start of the real program (tsugumipost --quit-when-shown) on the fixture's data directory, to
// its painted window and its exit: wall time per start, and the child's peak resident memory
// (ru_maxrss). Zero mails is the fixture without mail (the accounts, folders and whitelist only). The
// fixture's files are in the page cache, as after an earlier start.
//
// Linux carries a process's peak over exec, and a child made by fork or posix_spawn starts with its
// parent's: a child of this benchmark (hundreds of MB with its windows and fixtures) would report this
// process's peak. So the program is started by a small spawner, this executable run again with
// SPAWNER_ARG before it builds anything (run_spawner), which forks, execs the program, waits for it and
// writes the start's wall time and peak to a file.
const char* const SPAWNER_ARG = "--spawn-and-measure";

// argv: this executable, SPAWNER_ARG, the result file, the program, its arguments. Never returns.
[[noreturn]] void run_spawner(char** argv)
{
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        _exit(2);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    FILE* out = fopen(argv[2], "w");
    if (out == nullptr)
        _exit(2);
    fprintf(out, "%d %f %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, ms, usage.ru_maxrss);
    fclose(out);
    _exit(0);
}

void BM_ColdStart(benchmark::State& state)
{
    const int mails = static_cast<int>(state.range(0));
    const QString app_data = mails == 0 ? bench::store_fixture(0, "empty").path() : [mails] {
        setup(mails);
        return bench::store_fixture(mails).path();
    }();
    const QString log_path = app_data + QStringLiteral("/ツグミポスト/tsugumipost.log");
    const auto quits_logged = [&log_path] {
        QFile log(log_path);
        return log.open(QIODevice::ReadOnly) ? log.readAll().count("--quit-when-shown") : 0;
    };
    std::vector<QByteArray> env_storage;
    for (const QString& entry : QProcessEnvironment::systemEnvironment().toStringList()) {
        if (!entry.startsWith(QStringLiteral("APPDATA=")) &&
            !entry.startsWith(QStringLiteral("QT_QPA_PLATFORM=")))
            env_storage.push_back(entry.toLocal8Bit());
    }
    env_storage.push_back("APPDATA=" + app_data.toUtf8());
    env_storage.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (QByteArray& entry : env_storage)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    QByteArray self = QCoreApplication::applicationFilePath().toLocal8Bit();
    QByteArray result_path = (app_data + QStringLiteral("/cold_start_result")).toLocal8Bit();
    QByteArray spawner_arg(SPAWNER_ARG);
    QByteArray program(TSUGUMIPOST_EXE);
    QByteArray quit_arg("--quit-when-shown");
    char* argv[] = {self.data(),    spawner_arg.data(), result_path.data(),
                    program.data(), quit_arg.data(),    nullptr};

    long peak_kb = 0;
    for (auto _ : state) {
        const qsizetype quits_before = quits_logged();
        pid_t spawner = 0;
        int status = 0;
        if (posix_spawn(&spawner, self.constData(), nullptr, nullptr, argv, envp.data()) != 0 ||
            waitpid(spawner, &status, 0) != spawner) {
            state.SkipWithError("the spawner did not run");
            return;
        }
        int code = -1;
        double ms = 0;
        long max_kb = 0;
        FILE* in = fopen(result_path.constData(), "r");
        const bool read = in != nullptr && fscanf(in, "%d %lf %ld", &code, &ms, &max_kb) == 3;
        if (in != nullptr)
            fclose(in);
        // A start that handed over to another running instance, or failed, measured nothing.
        if (!read || code != 0 || quits_logged() != quits_before + 1) {
            state.SkipWithError("the start did not reach its painted window");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        peak_kb = std::max(peak_kb, max_kb);
    }
    state.counters["peak_rss_MB"] = static_cast<double>(peak_kb) / 1024.0;
}

// The sidebar's counts as they were read before, two queries per row (the baseline), and in one
// grouped read.
void BM_SidebarCountsPerFolder(benchmark::State& state)
{
    setup(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int sum = store::get_unread_count(store::FOLDER_ALL, true) +
                  store::get_mail_count(store::FOLDER_ALL) + store::get_unread_count(store::FOLDER_NONE) +
                  store::get_mail_count(store::FOLDER_NONE);
        for (const store::Folder& root : store::get_root_folders()) {
            sum += store::get_unread_count(root.id, true) + store::get_mail_count(root.id);
            for (const store::Folder& sub : store::get_subfolders(root.id))
                sum += store::get_unread_count(sub.id) + store::get_mail_count(sub.id);
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_SidebarCountsGrouped(benchmark::State& state)
{
    setup(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(store::get_folder_counts());
}

// The whole sidebar: every row rebuilt with its counts (after mail moved), or the counts of the existing
// rows updated (after a mail was opened and marked read).
void BM_SidebarRefresh(benchmark::State& state)
{
    Setup& s = setup(static_cast<int>(state.range(0)));
    const bool counts_only = state.range(1) != 0;
    gui::FolderSidebar* sidebar = s.window->sidebar();
    const int prompts = g_prompts;
    for (auto _ : state) {
        if (counts_only)
            sidebar->refresh_counts();
        else
            sidebar->refresh();
        QApplication::processEvents();
    }
    if (g_prompts != prompts)
        state.SkipWithError("the window showed an error box");
    int rows = 0;
    for (int i = 0; i < sidebar->tree()->topLevelItemCount(); ++i)
        rows += 1 + sidebar->tree()->topLevelItem(i)->childCount();
    state.counters["rows"] = rows;
}

// Store, then decoding of the HTML part and the attachments: what the reading pane does before widgets.
void BM_StoreGetMailAndDecode(benchmark::State& state)
{
    Setup& s = setup(static_cast<int>(state.range(0)));
    const bool decode = state.range(1) != 0;
    for (auto _ : state) {
        std::optional<store::MailRow> mail = store::get_mail(s.html_mail_id);
        if (decode) {
            benchmark::DoNotOptimize(gui::html_body_of(mail->raw_bytes));
            benchmark::DoNotOptimize(gui::attachments_of(mail->raw_bytes));
        }
        benchmark::DoNotOptimize(mail);
    }
}

void BM_SelectMail(benchmark::State& state)
{
    Setup& s = setup(static_cast<int>(state.range(0)));
    set_view(*s.window, {store::FOLDER_ALL, QString(), gui::MailScope::all()});
    gui::MailListColumn* view = s.window->mail_page()->list_column();
    view->refresh();
    QApplication::processEvents();
    const store::MailRow* first = view->model()->row_at(0);
    if (first == nullptr || first->id != s.html_mail_id) {
        state.SkipWithError("the HTML mail is not the first row");
        return;
    }
    const int prompts = g_prompts;
    gui::ReadingPane* pane = s.window->mail_page()->reading_pane();
    for (auto _ : state) {
        // Another row first, untimed, so that each iteration is a change of the current mail.
        state.PauseTiming();
        view->list()->setCurrentIndex(view->model()->index(1));
        QApplication::processEvents();
        state.ResumeTiming();
        view->list()->setCurrentIndex(view->model()->index(0));
        QApplication::processEvents();
    }
    if (g_prompts != prompts || pane->current_mail() != s.html_mail_id ||
        pane->attachment_list()->count() != 2)
        state.SkipWithError("the reading pane does not show the HTML mail with two attachments");
}

const std::vector<int64_t> SIZES = {10000, 100000};

void register_all()
{
    // Refresh runs of 100,000 mails take seconds: a fixed minimum time keeps the run short.
    benchmark::RegisterBenchmark("BM_StoreGetMails", BM_StoreGetMails)
        ->ArgsProduct({SIZES, {ALL, FOLDER, SEARCH}})
        ->ArgNames({"mails", "view"})
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
    benchmark::RegisterBenchmark("BM_RefreshMailList", BM_RefreshMailList)
        ->ArgsProduct({SIZES, {ALL, FOLDER, SEARCH}})
        ->ArgNames({"mails", "view"})
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
    benchmark::RegisterBenchmark("BM_RefreshMailListEveryRow", BM_RefreshMailListEveryRow)
        ->ArgsProduct({SIZES, {ALL}})
        ->ArgNames({"mails", "view"})
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
    benchmark::RegisterBenchmark("BM_ColdStart", BM_ColdStart)
        ->Arg(0)
        ->Arg(100000)
        ->ArgName("mails")
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark("BM_RefreshLegacyList", BM_RefreshLegacyList)
        ->ArgsProduct({SIZES, {ALL, FOLDER, SEARCH}})
        ->ArgNames({"mails", "view"})
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
    benchmark::RegisterBenchmark("BM_SidebarCountsPerFolder", BM_SidebarCountsPerFolder)
        ->Arg(10000)
        ->Arg(100000)
        ->ArgName("mails")
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SidebarCountsGrouped", BM_SidebarCountsGrouped)
        ->Arg(10000)
        ->Arg(100000)
        ->ArgName("mails")
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SidebarRefresh", BM_SidebarRefresh)
        ->ArgsProduct({SIZES, {0, 1}})
        ->ArgNames({"mails", "counts_only"})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_StoreGetMailAndDecode", BM_StoreGetMailAndDecode)
        ->ArgsProduct({SIZES, {0, 1}})
        ->ArgNames({"mails", "decode"})
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_SelectMail", BM_SelectMail)
        ->Arg(10000)
        ->Arg(100000)
        ->ArgName("mails")
        ->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 3 && strcmp(argv[1], SPAWNER_ARG) == 0)
        run_spawner(argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    gui::set_prompt_handler([](const gui::Prompt& prompt) -> std::optional<QString> {
        ++g_prompts;
        fprintf(stderr, "prompt: %s: %s\n", qUtf8Printable(prompt.title), qUtf8Printable(prompt.text));
        return std::nullopt;
    });
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    setups().clear();
    return 0;
}
