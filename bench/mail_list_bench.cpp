// The main window's mail list and reading pane: refreshing the list (all mail, one folder, a search text)
// and selecting a mail with an HTML part and two attachments, over the shared stored-mail fixture. Each
// widget figure has a store-only baseline measured in the same run, so that the widget cost reads as a
// ratio to it. The window is shown on the offscreen platform and the pending layout and paint events are
// processed inside each measured iteration, as the user would wait for them.

#include "gui/mail_content.h"
#include "gui/mail_list_item.h"
#include "gui/mail_list_widget.h"
#include "gui/main_window.h"
#include "gui/main_window_constants.h"
#include "gui/ui_prompts.h"
#include "store/mails.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "store_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

// Reaches the window's private list refresh, selection and state, as the GUI tests' probe does.
struct MainWindowProbe
{
    static void refresh(MainWindow& w) { w._refresh_mail_list(); }
    static void select(MainWindow& w, QListWidgetItem* item) { w._on_mail_selected(item, nullptr); }
    static MailListWidget* list(MainWindow& w) { return w.m_mail_list; }
    static QListWidget* attachments(MainWindow& w) { return w.m_attachment_list; }
    static std::optional<qint64> current_mail(MainWindow& w) { return w.m_current_mail_id; }
    static void stop_fetch_timer(MainWindow& w) { w.m_fetch_timer->stop(); }
    static void set_view(MainWindow& w, const QString& type, const QVariant& id, const QString& search)
    {
        w.m_selected_tree_type = type;
        w.m_selected_folder_id = id;
        const bool was_blocked = w.m_search_edit->blockSignals(true);
        w.m_search_edit->setText(search);
        w.m_search_edit->blockSignals(was_blocked);
    }
};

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

// One size: the shared fixture, plus the HTML mail (read, newest, in the second root folder), and a
// window built over it with its fetch timer stopped.
struct Setup
{
    bench::StoreFixture* fixture = nullptr;
    qint64 html_mail_id = 0;
    std::unique_ptr<MainWindow> window;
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
    store::Connection db = store::get_connection();
    store::Statement insert(db, "INSERT INTO received_mails (account_id, uid, sender_address, sender_name,"
                                " subject, received_at, body, has_attachments, raw_bytes, is_read, folder_id,"
                                " created_at) VALUES (1, 'html-1', 'user1@partner1.example.co.jp',"
                                " '山田 太郎', ?1, '2025-12-31T23:00:00+09:00', ?2, 1, ?3, 1, ?4,"
                                " '2025-12-31T23:00:05')");
    insert.bind(1, QStringLiteral("お見積りのご案内（見積書と図面を添付）"));
    insert.bind(2, plain);
    insert.bind_blob(3, html_mail(gen, plain));
    insert.bind(4, s.fixture->roots()[1]);
    insert.run();
    s.html_mail_id = db.last_insert_rowid();
    s.window = std::make_unique<MainWindow>();
    MainWindowProbe::stop_fetch_timer(*s.window);
    s.window->resize(1200, 800);
    s.window->show();
    QApplication::processEvents();
    return s;
}

// The view of the benchmark's second argument: selector and search text for the store, tree row for the
// window.
struct ViewArgs
{
    store::FolderSelector selector;
    QString search;
    QString tree_type;
    QVariant tree_id;
};

ViewArgs view_args(const Setup& s, int view)
{
    const qint64 root = s.fixture->roots()[1];
    switch (view) {
    case FOLDER:
        return {root, QString(), TREE_TYPE_FOLDER, QVariant::fromValue(root)};
    case SEARCH:
        return {store::FOLDER_ALL, bench::SEARCH_TEXT, TREE_TYPE_ALL, QVariant()};
    default:
        return {store::FOLDER_ALL, QString(), TREE_TYPE_ALL, QVariant()};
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
        rows = store::get_mails(v.selector, v.search).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_RefreshMailList(benchmark::State& state)
{
    Setup& s = setup(static_cast<int>(state.range(0)));
    const ViewArgs v = view_args(s, static_cast<int>(state.range(1)));
    MainWindowProbe::set_view(*s.window, v.tree_type, v.tree_id, v.search);
    // Untimed: the first refresh also clears the rows of the benchmark before.
    MainWindowProbe::refresh(*s.window);
    QApplication::processEvents();
    const int prompts = g_prompts;
    for (auto _ : state) {
        MainWindowProbe::refresh(*s.window);
        QApplication::processEvents();
    }
    if (g_prompts != prompts)
        state.SkipWithError("the window showed an error box");
    state.counters["rows"] = MainWindowProbe::list(*s.window)->count();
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
    MainWindowProbe::set_view(*s.window, TREE_TYPE_ALL, QVariant(), QString());
    MainWindowProbe::refresh(*s.window);
    QApplication::processEvents();
    QListWidgetItem* item = MainWindowProbe::list(*s.window)->item(0);
    if (as_mail_item(item) == nullptr || as_mail_item(item)->mail_id() != s.html_mail_id) {
        state.SkipWithError("the HTML mail is not the first row");
        return;
    }
    const int prompts = g_prompts;
    for (auto _ : state) {
        MainWindowProbe::select(*s.window, item);
        QApplication::processEvents();
    }
    if (g_prompts != prompts || MainWindowProbe::current_mail(*s.window) != s.html_mail_id ||
        MainWindowProbe::attachments(*s.window)->count() != 2)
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
