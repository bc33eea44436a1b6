// The reading pane: header and banner, plain text everywhere, mark-read, the HTML toggle, no resource
// loading, the reply URL, saving attachments, printing without a mail, and the detail dialog.
#include "gui/mail/body_view.h"
#include "gui/mail/mail_content.h"
#include "gui/mail/mail_detail_dialog.h"
#include "gui/mail/mail_header_widget.h"
#include "gui/mail/mail_list_view.h"
#include "gui/mail/mail_texts.h"
#include "gui/mail_scope.h"
#include "gui_fixture.h"
#include "shell/appearance.h"
#include "shell/stylesheet.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/mail_batches.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "support/store_rows.h"

#include <QDesktopServices>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using namespace gui_test;

namespace {

// The plain body is fixed to テキスト本文 while the HTML and the attachments come from raw, so a test
// can tell by the text in the pane which of the two views it shows. The result of save_mail is
// dereferenced unchecked, so a call has to store a mail. The default date puts the mail on row 0;
// callers that need a second row pass the day before, as the list shows newer mail first.
qint64 add_raw_mail(qint64 account, const QString& uid, const QByteArray& raw, bool has_attachments,
                    const QString& received_at = QStringLiteral("2024-05-10T09:30:00+09:00"))
{
    return *store::save_mail(account, test_support::uid_for(uid), QStringLiteral("news@shop.example"),
                             QStringLiteral("ショップ"), QStringLiteral("HTML の案内"),
                             timestamp::Timestamp::from_stored(received_at), QStringLiteral("テキスト本文"),
                             has_attachments, raw);
}

} // namespace

// Qt Test runs the private slots as test functions and pairs a slot with the one of the same name
// plus _data, which supplies its rows. A test starts with a new DataDir and puts its own accounts,
// folders and mails into the store before it builds the window that reads them.
class ReadingPaneTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and again before each row of a data-driven one, so rows do
    // not see one another's mail.
    void init() { m_data = std::make_unique<DataDir>(); }
    // The decoder is global to the process, so it is reset here and not at the end of the tests
    // that replace it: a failing QCOMPARE returns from the test at once and would skip a reset
    // further down. Windows and pages are locals of the tests and are gone by the time the data
    // directory is released.
    void cleanup()
    {
        gui::set_mail_content_decoder({});
        m_data.reset();
    }

    void selection_fills_header_and_banner();
    void header_names_the_server_folder_data();
    void header_names_the_server_folder();
    void mail_texts_are_plain_text();
    void selecting_unread_mail_marks_it_read_and_lowers_counts();
    void vanished_mail_gives_the_empty_state();
    void html_toggle_switches_and_resets();
    void html_toggle_on_vanished_mail_shows_empty_state();
    void html_view_loads_no_resource();
    void reply_url_encodes_and_prefixes();
    void reply_button_opens_mailto();
    void attachments_are_listed_and_saved_under_base_name();
    void three_attachment_names_show_before_the_list_scrolls_data();
    void three_attachment_names_show_before_the_list_scrolls();
    void safe_attachment_names();
    void the_core_decoder_shows_html_and_attachments();
    void print_without_mail_asks_for_one();
    void banner_button_opens_rules_on_the_folder();
    void detail_dialog_shows_plain_text_and_deletes_itself();

    void mail_page_marks_one_row_read();
    void pane_follows_a_move_and_empties_on_a_switch_data();
    void pane_follows_a_move_and_empties_on_a_switch();

private:
    // Lives from init() to cleanup(); the store calls in the tests depend on it.
    std::unique_ptr<DataDir> m_data;
};

// The two mails complement each other. Row 0 has a sender name, a subject and a folder but no
// body; row 1 has a body but lacks the other three. Between them the normal text and the fallback
// of the subject, sender, banner and body are checked.
void ReadingPaneTest::selection_fills_header_and_banner()
{
    // The application style sheet paints the badge.
    qApp->setStyleSheet(shell::build_stylesheet(shell::load_appearance_settings()));
    // The style sheet belongs to the application, not to the window, so it would stay for the
    // tests that follow. The guard removes it even when a check fails and returns early.
    const auto unstyle = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    const qint64 account = add_account(QStringLiteral("me@example.jp"), QStringLiteral("#D94A4A"));
    const qint64 folder = store::create_folder(QStringLiteral("仕事"));
    add_mail(account, QStringLiteral("1"), QStringLiteral("yamada@example.jp"), QStringLiteral("山田"),
             QStringLiteral("会議"), QStringLiteral("2024-05-10T09:30:00+09:00"), QString(), false, folder);
    add_mail(account, QStringLiteral("2"), QStringLiteral("suzuki@example.jp"), QString(), std::nullopt,
             QStringLiteral("2024-05-09T08:05:00+09:00"), QStringLiteral("こんにちは"));
    MainWindow w;
    gui::MailHeaderWidget* header = w.mail_page()->reading_pane()->header();

    select_row(w, 0);
    // The window is not shown in this test, so isVisible() would be false for its children
    // whatever the pane did. isHidden() tells whether the widget itself was hidden, which is what
    // the pane controls.
    QVERIFY(!header->isHidden());
    QVERIFY(w.mail_page()->reading_pane()->empty_hint()->isHidden());
    QCOMPARE(header->subject_label()->text(), QStringLiteral("会議"));
    QCOMPARE(header->from_label()->text(), QStringLiteral("From: 山田  <yamada@example.jp>"));
    QCOMPARE(header->date_label()->text(), QStringLiteral("2024-05-10 09:30"));
    QCOMPARE(header->account_badge()->text(), QStringLiteral("me@example.jp"));
    // Filled with the account's colour.
    const QImage badge = header->account_badge()->grab().toImage();
    // The sample lies three pixels from the left edge at half height, to hit the fill and not a
    // letter of the address. QColor::name() gives lower-case hex digits, hence toUpper() before
    // the comparison with #D94A4A.
    QCOMPARE(badge.pixelColor(3, badge.height() / 2).name().toUpper(), QStringLiteral("#D94A4A"));
    QCOMPARE(w.mail_page()->reading_pane()->banner_label()->text(),
             QStringLiteral("許可済みの送信元です。仕事 に振り分けました。"));
    QVERIFY(!w.mail_page()->reading_pane()->banner()->isHidden());
    QCOMPARE(w.mail_page()->reading_pane()->body_view()->toPlainText(), QStringLiteral("（本文なし）"));
    // No stored raw message: neither the HTML button nor attachments.
    QVERIFY(w.mail_page()->reading_pane()->body_toolbar()->isHidden());
    QVERIFY(w.mail_page()->reading_pane()->attachments_panel()->isHidden());

    // The header pointer fetched before the first selection is used again here: a new selection
    // refills the same widgets, so texts left over from row 0 would show up in these checks.
    // Without a name the address stands alone, without angle brackets.
    select_row(w, 1);
    QCOMPARE(header->subject_label()->text(), QStringLiteral("（件名なし）"));
    QCOMPARE(header->from_label()->text(), QStringLiteral("From: suzuki@example.jp"));
    QCOMPARE(w.mail_page()->reading_pane()->banner_label()->text(),
             QStringLiteral("未分類のメールです（振り分けルールに一致しませんでした）。"));
    QCOMPARE(w.mail_page()->reading_pane()->body_view()->toPlainText(), QStringLiteral("こんにちは"));
}

// The mailbox is the server's raw name for the folder, and the note is what the reader gets. The
// first and last kinds of row show the two ends: INBOX earns no note, while the same Junk mailbox
// gets a different note depending on whether the account's folder list knows its use.
void ReadingPaneTest::header_names_the_server_folder_data()
{
    QTest::addColumn<QString>("mailbox");
    QTest::addColumn<QString>("chosen_use"); // the folder's use as the account's folder list has it
    QTest::addColumn<QString>("note");       // empty: the line is hidden
    QTest::newRow("inbox") << QStringLiteral("INBOX") << QString() << QString();
    QTest::newRow("junk folder") << QStringLiteral("Junk") << QStringLiteral("\\Junk")
                                 << QStringLiteral("サーバーの迷惑メールフォルダにありました");
    // IMAP servers send names outside ASCII in a modified UTF-7 form. The header has to decode
    // that form, so the expected note holds the readable name while the mailbox column keeps the
    // encoded one.
    QTest::newRow("another folder named as a person reads it")
        << QStringLiteral("[Gmail]/&j,dg0TDhMPww6w-") << QString()
        << QStringLiteral("サーバーのフォルダ「[Gmail]/迷惑メール」にありました");
    // No longer chosen: its use is not known any more, so it is named.
    QTest::newRow("junk folder no longer read") << QStringLiteral("Junk") << QStringLiteral("-")
                                                << QStringLiteral("サーバーのフォルダ「Junk」にありました");
}

void ReadingPaneTest::header_names_the_server_folder()
{
    QFETCH(QString, mailbox);
    QFETCH(QString, chosen_use);
    QFETCH(QString, note);
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    // The mail goes in through save_mails because that call takes the mailbox it was found in. The
    // fields are filled by position, so their order has to match the struct.
    store::NewMail mail{1,
                        QStringLiteral("boss@example.jp"),
                        QStringLiteral("上司"),
                        QStringLiteral("会議"),
                        timestamp::Timestamp::from_stored(QStringLiteral("2024-05-10T09:30:00+09:00")),
                        QStringLiteral("本文"),
                        false,
                        {},
                        {}};
    store::save_mails(account, {mail}, 7, mailbox);
    // The folder list is written before the window exists, so the header finds it when the row is
    // selected.
    if (!chosen_use.isEmpty() && chosen_use != QStringLiteral("-"))
        store::set_account_folders(account, {{mailbox, chosen_use}});
    MainWindow w;
    select_row(w, 0);
    gui::MailHeaderWidget* header = w.mail_page()->reading_pane()->header();
    QCOMPARE(header->mailbox_label()->text(), note);
    // An empty note must also hide the label, so that mail from the inbox leaves no blank line in
    // the header. The comparison checks both directions: hidden without a note, shown with one.
    QCOMPARE(header->mailbox_label()->isHidden(), note.isEmpty());
    QCOMPARE(header->mailbox_label()->textFormat(), Qt::PlainText);
}

void ReadingPaneTest::mail_texts_are_plain_text()
{
    // A name written as markup must not hide the real address, and a body that starts with a tag must
    // not be rendered as HTML.
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    // The folder name is markup as well, because the banner quotes it next to its own words.
    const qint64 folder = store::create_folder(QStringLiteral("<i>f</i>"));
    add_mail(account, QStringLiteral("1"), QStringLiteral("evil@attacker.example"),
             QStringLiteral("<b>boss@company.example</b>"), QStringLiteral("<u>至急</u>"),
             QStringLiteral("2024-05-10T09:30:00+09:00"),
             QStringLiteral("<img src=\"http://tracker.example/p.gif\">本文"), false, folder);
    MainWindow w;
    select_row(w, 0);
    gui::MailHeaderWidget* header = w.mail_page()->reading_pane()->header();
    // QLabel defaults to Qt::AutoText, which switches to rich text when the string looks like
    // markup. Text taken from a mail therefore needs the explicit PlainText format; checking the
    // format also covers the date and the account badge, whose texts hold no tags here.
    for (QLabel* label : {header->subject_label(), header->from_label(), header->date_label(),
                          header->account_badge(), w.mail_page()->reading_pane()->banner_label()})
        QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(header->from_label()->text(),
             QStringLiteral("From: <b>boss@company.example</b>  <evil@attacker.example>"));
    QCOMPARE(w.mail_page()->reading_pane()->body_view()->toPlainText(),
             QStringLiteral("<img src=\"http://tracker.example/p.gif\">本文"));
    // As plain text the img tag is mere characters, so the document has no image to ask for and
    // the count stays at 0. html_view_loads_no_resource covers the opposite case, where the markup
    // is parsed and requests are refused.
    QCOMPARE(w.mail_page()->reading_pane()->body_view()->safe_document()->refused_requests(), 0);
}

// One mail is unsorted and the other lies in a muted folder, and both start unread. The first
// selection has to lower the counts by one; the second has to clear the bold row and leave the
// counts alone.
void ReadingPaneTest::selecting_unread_mail_marks_it_read_and_lowers_counts()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 muted = store::create_folder(QStringLiteral("広告"));
    store::set_folder_muted(muted, true);
    const qint64 plain = add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(),
                                  QStringLiteral("普通"));
    add_mail(account, QStringLiteral("2"), QStringLiteral("a@x.example"), QString(), QStringLiteral("広告"),
             QStringLiteral("2024-05-09T09:30:00+09:00"), QStringLiteral("b"), false, muted);
    MainWindow w;
    // Both mails are unread, but the one in the muted folder is left out of the unread figure
    // while it still counts towards the total: 1 unread of 2.
    QCOMPARE(w.status_summary()->text(), QStringLiteral("未読 1 件 / 全 2 件"));
    QVERIFY(row_bold(w, 0));
    // The spies are created after the window, so its first filling is not counted. Rebuilding the
    // sidebar would have to remove rows first, which makes rowsRemoved a sign of it. A model reset
    // would also drop the list's selection while the user is opening a mail.
    QSignalSpy list_reset(w.mail_page()->list_column()->model(), &QAbstractItemModel::modelReset);
    QSignalSpy tree_rebuilt(w.sidebar()->tree()->model(), &QAbstractItemModel::rowsRemoved);

    select_row(w, 0);
    QCOMPARE(store::get_mail(plain)->is_read, 1);
    QCOMPARE(list_reset.count(), 0);   // the row is updated in place
    QCOMPARE(tree_rebuilt.count(), 0); // and only the sidebar's counts change
    QVERIFY(!row_bold(w, 0));
    // At zero the count column is blank and does not read 0.
    QCOMPARE(tree_row(w.sidebar()->tree(), QStringLiteral("📥 すべて"))->text(1), QString());
    QCOMPARE(w.status_summary()->text(), QStringLiteral("未読 0 件 / 全 2 件"));

    // Mail in a muted folder: marked read, the counts that leave it out stay.
    select_row(w, 1);
    QVERIFY(!row_bold(w, 1));
    // The count was already 0 before this selection, as the muted mail did not enter it. Lowering
    // it once more for a mail it leaves out would make it wrong.
    QCOMPARE(store::get_unread_count(store::FOLDER_ALL), 0);
    QCOMPARE(w.status_summary()->text(), QStringLiteral("未読 0 件 / 全 2 件"));
}

// Row 1 is opened first so that the pane has a mail on display. The empty state then has to
// replace real content and is not just how the pane started.
void ReadingPaneTest::vanished_mail_gives_the_empty_state()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 a =
        add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(), QStringLiteral("a"));
    add_mail(account, QStringLiteral("2"), QStringLiteral("a@x.example"), QString(), QStringLiteral("b"),
             QStringLiteral("2024-05-09T09:30:00+09:00"));
    MainWindow w;
    select_row(w, 1);
    QVERIFY(w.mail_page()->reading_pane()->current_mail());
    // The row goes straight from the store and no change signal is sent, so the list still offers
    // it at row 0. Selecting it makes the pane look up a mail that no longer exists.
    store::delete_mail(a);
    select_row(w, 0);
    QVERIFY(!w.mail_page()->reading_pane()->current_mail());
    QVERIFY(w.mail_page()->reading_pane()->header()->isHidden());
    QVERIFY(w.mail_page()->reading_pane()->body_view()->isHidden());
    QVERIFY(!w.mail_page()->reading_pane()->empty_hint()->isHidden());
}

namespace {

// A decoder that takes the raw bytes as the HTML body when they begin with "<", and lists two attachments
// of the same name for any raw message.
void install_fake_decoder(const QString& attachment_name = QStringLiteral("請求書.pdf"))
{
    // The decoder is a pair of functions, the HTML body first and the attachments second. Raw
    // bytes starting with "<" become the HTML, "BAD" raises the error of an undecodable part, and
    // something like "raw message" has no HTML at all.
    gui::set_mail_content_decoder(
        {[](const QByteArray& raw) -> std::optional<QString> {
             if (raw.startsWith("<"))
                 return QString::fromUtf8(raw);
             if (raw.startsWith("BAD"))
                 throw std::runtime_error("unsupported charset x-bad");
             return std::nullopt;
         },
         [attachment_name](const QByteArray&) {
             return std::vector<gui::ShownAttachment>{
                 {attachment_name, QStringLiteral("application/pdf"), QByteArray("first")},
                 {attachment_name, QStringLiteral("application/pdf"), QByteArray("second")}};
         }});
}

} // namespace

// The first mail decodes to HTML and the second makes the decoder throw, so one window covers the
// switch in both directions and the reset on a new selection.
void ReadingPaneTest::html_toggle_switches_and_resets()
{
    install_fake_decoder();
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    add_raw_mail(account, QStringLiteral("1"), "<p>HTML <b>本文</b></p>", false);
    add_raw_mail(account, QStringLiteral("2"), "BAD charset", false,
                 QStringLiteral("2024-05-09T09:30:00+09:00"));
    MainWindow w;
    QPushButton* toggle = w.mail_page()->reading_pane()->html_toggle();
    select_row(w, 0);
    QVERIFY(!w.mail_page()->reading_pane()->body_toolbar()->isHidden());
    // The button is labelled with the view a click leads to, not the one on display: in text mode
    // it offers the HTML, and after the click it offers the text.
    QCOMPARE(toggle->text(), QStringLiteral("HTML表示"));
    QCOMPARE(w.mail_page()->reading_pane()->body_view()->toPlainText(), QStringLiteral("テキスト本文"));

    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(w.mail_page()->reading_pane()->html_mode());
    QCOMPARE(toggle->text(), QStringLiteral("テキスト表示"));
    // toPlainText() drops the markup once it has been parsed, so the result without tags proves
    // that the HTML was rendered. Shown as plain text, the same part would still have its <p> and
    // <b>.
    QCOMPARE(w.mail_page()->reading_pane()->body_view()->toPlainText(), QStringLiteral("HTML 本文"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!w.mail_page()->reading_pane()->html_mode());
    QCOMPARE(toggle->text(), QStringLiteral("HTML表示"));
    QCOMPARE(w.mail_page()->reading_pane()->body_view()->toPlainText(), QStringLiteral("テキスト本文"));

    // Another selection while the HTML is shown returns to text mode; an HTML part that cannot be decoded
    // counts as none.
    QTest::mouseClick(toggle, Qt::LeftButton);
    select_row(w, 1);
    QVERIFY(!w.mail_page()->reading_pane()->html_mode());
    // The exception from the decoder stays inside the pane. The mail opens as if it had no HTML,
    // with the toolbar hidden and the stored text in place.
    QVERIFY(w.mail_page()->reading_pane()->body_toolbar()->isHidden());
    QCOMPARE(w.mail_page()->reading_pane()->body_view()->toPlainText(), QStringLiteral("テキスト本文"));
}

// The mail disappears while its HTML is on display, and the next toggle is the first thing to find
// out.
void ReadingPaneTest::html_toggle_on_vanished_mail_shows_empty_state()
{
    install_fake_decoder();
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    add_raw_mail(account, QStringLiteral("1"), "<p>HTML</p>", false);
    MainWindow w;
    select_row(w, 0);
    w.mail_page()->reading_pane()->toggle_html_view();
    QVERIFY(w.mail_page()->reading_pane()->html_mode());
    // The deletion bypasses the window, so the pane still believes it shows the mail until the
    // toggle looks it up again.
    store::delete_account(account); // takes its mail along
    // Installed before the toggle to record whatever message it might put up. The list must stay
    // empty: the pane turns to its empty state without telling the user.
    Prompts prompts;
    w.mail_page()->reading_pane()->toggle_html_view();
    QVERIFY(prompts.shown().isEmpty());
    QVERIFY(!w.mail_page()->reading_pane()->current_mail());
    QVERIFY(!w.mail_page()->reading_pane()->empty_hint()->isHidden());
    QVERIFY(w.mail_page()->reading_pane()->body_view()->isHidden());
}

// The HTML names its resources in four ways: a local file, a web address, inline data and a linked
// style sheet. The view stands alone without a window or a stored mail, since the refusal belongs
// to its document.
void ReadingPaneTest::html_view_loads_no_resource()
{
    QTemporaryDir dir;
    const QString image_path = dir.filePath(QStringLiteral("local.png"));
    // The image really exists on disk. A request for it that yields nothing was therefore refused
    // and did not merely fail to find a file. The pixel values do not matter.
    QImage(4, 4, QImage::Format_ARGB32).save(image_path);
    const QString html =
        QStringLiteral("<p>本文</p><img src=\"%1\"><img src=\"http://tracker.example/p.gif\">"
                       "<img src=\"data:image/png;base64,iVBORw0KGgo=\">"
                       "<link rel=\"stylesheet\" href=\"file://%2\">")
            .arg(QUrl::fromLocalFile(image_path).toString(), image_path);
    gui::BodyView view;
    view.resize(400, 300);
    view.setHtml(html);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.grab(); // lays out and paints, which is when images are asked for
    gui::NoResourceDocument* doc = view.safe_document();
    // Checked as more than zero and not as an exact number, since how often a resource is asked
    // for depends on Qt's layout and painting.
    QVERIFY(doc->refused_requests() > 0);
    // Asks the document directly, apart from what painting happened to request. An invalid variant
    // means no image was delivered. The data: URL needs neither network nor disk and is refused
    // all the same.
    QVERIFY(!doc->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(image_path)).isValid());
    QVERIFY(!doc->resource(QTextDocument::ImageResource,
                           QUrl(QStringLiteral("data:image/png;base64,iVBORw0KGgo=")))
                 .isValid());
}

// The address is the same throughout: its dot, hyphen, underscore and tilde stay as they are and
// the @ becomes %40. In the subject a slash stays, while the characters that would end or split
// the query are escaped, so "a&b=c?#" arrives as a%26b%3Dc%3F%23. "Re: " is put in front unless
// the subject already starts with "re:" in some mix of case; "RE:x" shows that no space is needed
// after the colon.
void ReadingPaneTest::reply_url_encodes_and_prefixes()
{
    const std::tuple<const char*, QString, QString> cases[] = {
        {"prefix added", QStringLiteral("会議"),
         QStringLiteral("mailto:a.b-c_d~e%40example.jp?subject=Re%3A%20%E4%BC%9A%E8%AD%B0")},
        {"lower re kept", QStringLiteral("re: x"),
         QStringLiteral("mailto:a.b-c_d~e%40example.jp?subject=re%3A%20x")},
        {"upper RE kept", QStringLiteral("RE:x"),
         QStringLiteral("mailto:a.b-c_d~e%40example.jp?subject=RE%3Ax")},
        {"mixed Re kept", QStringLiteral("rE: a/b"),
         QStringLiteral("mailto:a.b-c_d~e%40example.jp?subject=rE%3A%20a/b")},
        {"empty subject", QString(), QStringLiteral("mailto:a.b-c_d~e%40example.jp?subject=Re%3A%20")},
        {"reserved encoded", QStringLiteral("a&b=c?#"),
         QStringLiteral("mailto:a.b-c_d~e%40example.jp?subject=Re%3A%20a%26b%3Dc%3F%23")},
    };
    // The case name is handed to QVERIFY2 so that a failure tells which row of the table it was.
    for (const auto& [name, subject, url] : cases)
        QVERIFY2(gui::reply_url(QStringLiteral("a.b-c_d~e@example.jp"), subject) == url, name);
}

// Checks the whole way from the click to the desktop service; the encoding itself is covered by
// reply_url_encodes_and_prefixes.
void ReadingPaneTest::reply_button_opens_mailto()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    add_mail(account, QStringLiteral("1"), QStringLiteral("boss@company.example"), QString(),
             QStringLiteral("報告"));
    UrlCatcher catcher;
    // Sends mailto links to the catcher's slot, so the click starts no mail program on the machine
    // running the tests.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
    MainWindow w;
    select_row(w, 0);
    QTest::mouseClick(w.mail_page()->reading_pane()->header()->reply_button(), Qt::LeftButton);
    // The handler is taken out before the checks, because a failing one returns at once and would
    // leave the desktop service pointing at a catcher that no longer exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QCOMPARE(catcher.urls.size(), 1);
    // FullyEncoded keeps the percent escapes in the comparison. A friendlier form of the URL could
    // show the subject decoded and hide a difference in the encoding.
    QCOMPARE(catcher.urls[0].toString(QUrl::FullyEncoded),
             QStringLiteral("mailto:boss%40company.example?subject=Re%3A%20%E5%A0%B1%E5%91%8A"));
}

// Goes through the outcomes of saving in turn: nothing selected, an existing file replaced, a
// target that cannot be written, and a cancelled dialog. Each has its own Prompts block, so the
// indexes into the recorded prompts start again at 0.
void ReadingPaneTest::attachments_are_listed_and_saved_under_base_name()
{
    install_fake_decoder(QStringLiteral("../../etc/請求書.pdf"));
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    add_raw_mail(account, QStringLiteral("1"), "raw message", true);
    MainWindow w;
    select_row(w, 0);
    QListWidget* list = w.mail_page()->reading_pane()->attachment_list();
    QVERIFY(!w.mail_page()->reading_pane()->attachments_panel()->isHidden());
    QCOMPARE(list->count(), 2); // two attachments of the same name are both listed
    {
        Prompts prompts;
        // Opening the mail selects no attachment, so the save stops with a hint before it asks for
        // a file name.
        w.mail_page()->reading_pane()->save_attachment();
        QCOMPARE(prompts.lines(),
                 QStringList{QStringLiteral("選択なし: 保存する添付ファイルを選択してください。")});
    }
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("saved.pdf"));
    QFile existing(target);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    // The old content is 26 bytes and the new one is 6. If the file were overwritten without being
    // shortened, the tail of the old text would remain and the comparison with "second" would
    // fail.
    existing.write("old content that is longer");
    existing.close();
    // Picks the second of two equal names, so the bytes read back prove that the save goes by the
    // row and not by the name.
    list->setCurrentRow(1);
    {
        Prompts prompts;
        prompts.answer(target);
        w.mail_page()->reading_pane()->save_attachment();
        QCOMPARE(prompts.shown()[0].title, QStringLiteral("添付ファイルの保存先"));
        QCOMPARE(prompts.shown()[0].text, QStringLiteral("請求書.pdf")); // base name only
        QCOMPARE(prompts.shown()[0].folder, gui::user_folder(gui::FileFolder::Downloads));
        // The file dialog is prompt 0 and the confirmation prompt 1. The confirmation repeats the
        // path the user chose, not the proposed name.
        QCOMPARE(prompts.lines()[1], QStringLiteral("保存完了: 保存しました:\n") + target);
    }
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("second")); // replaced
    {
        Prompts prompts;
        // The parent directories do not exist, so the file cannot be created. The failure has to
        // reach the user as a critical message after the dialog.
        prompts.answer(dir.filePath(QStringLiteral("no/such/dir/x.pdf")));
        w.mail_page()->reading_pane()->save_attachment();
        QCOMPARE(prompts.shown()[1].kind, gui::PromptKind::Critical);
        QVERIFY(prompts.lines()[1].startsWith(QStringLiteral("エラー: 保存に失敗しました:\n")));
    }
    {
        Prompts prompts; // a cancelled dialog writes nothing and says nothing more
        w.mail_page()->reading_pane()->save_attachment();
        QCOMPARE(prompts.shown().size(), 1);
    }
}

// Three is the limit under test, so the rows lie below it, on it and above it, with long names as
// a separate strain on the same limit.
void ReadingPaneTest::three_attachment_names_show_before_the_list_scrolls_data()
{
    QTest::addColumn<int>("attachments");
    QTest::addColumn<QString>("name");
    const QString plain = QStringLiteral("請求書.pdf");
    // Fourteen characters six times over plus the extension give 88 characters, enough to test
    // that an overlong name does not cost the rows height, as wrapping or a horizontal scroll bar
    // would.
    const QString long_name =
        QStringLiteral("とても長い名前の添付ファイル").repeated(6) + QStringLiteral(".pdf");
    QTest::newRow("one") << 1 << plain;
    QTest::newRow("three") << 3 << plain;
    QTest::newRow("three with long names") << 3 << long_name;
    QTest::newRow("six") << 6 << plain;
}

void ReadingPaneTest::three_attachment_names_show_before_the_list_scrolls()
{
    QFETCH(int, attachments);
    QFETCH(QString, name);
    // Offers no HTML and builds as many attachments as the row asks for. The running number makes
    // the names distinct, as in "0 請求書.pdf" and "1 請求書.pdf".
    gui::set_mail_content_decoder({[](const QByteArray&) -> std::optional<QString> { return std::nullopt; },
                                   [attachments, name](const QByteArray&) {
                                       std::vector<gui::ShownAttachment> shown;
                                       for (int i = 0; i < attachments; ++i)
                                           shown.push_back({QStringLiteral("%1 %2").arg(i).arg(name),
                                                            QStringLiteral("application/pdf"),
                                                            QByteArray("x")});
                                       return shown;
                                   }});
    add_raw_mail(add_account(QStringLiteral("me@example.jp")), QStringLiteral("1"), "raw message", true);
    // The program's style sheet, whose item padding makes the rows taller than Qt's own.
    StyledMinimumWindow styled;
    MainWindow& w = styled.window();
    QVERIFY(styled.exposed());
    select_row(w, 0);
    QListWidget* list = w.mail_page()->reading_pane()->attachment_list();
    QCOMPARE(list->count(), attachments);
    // Lets pending layout work finish, as the item rectangles read below are meaningful only once
    // the list has its final size.
    QCoreApplication::processEvents();
    // Every name up to the third lies wholly inside the viewport's height; only a fourth and later need
    // scrolling.
    const int whole = std::min(attachments, 3);
    for (int row = 0; row < whole; ++row) {
        const QRect item = list->visualItemRect(list->item(row));
        // QRect::bottom() is the last row of pixels inside the rectangle, so an item may end
        // exactly on the viewport's bottom and still be whole. The width is not checked: a long
        // name may run past the side.
        QVERIFY2(item.top() >= 0 && item.bottom() <= list->viewport()->rect().bottom(),
                 qPrintable(QStringLiteral("row %1 at %2,%3 %4x%5 in a viewport of height %6")
                                .arg(row)
                                .arg(item.x())
                                .arg(item.y())
                                .arg(item.width())
                                .arg(item.height())
                                .arg(list->viewport()->height())));
    }
    // A maximum of 0 means there is nothing to scroll. The comparison works both ways: up to three
    // attachments must fit without scrolling, and six must need it, so making the list tall enough
    // for everything would fail too.
    QCOMPARE(list->verticalScrollBar()->maximum() > 0, attachments > 3);
}

// Covers the name proposed in the save dialog. Forward and backward slashes both separate
// directories, whatever the platform, and the part after the last one is kept. A ".." within that
// part is dropped, which turns "a..b.txt" into "ab.txt". Where nothing usable remains, as with
// "dir/", ".." or ".", the name falls back to "attachment".
void ReadingPaneTest::safe_attachment_names()
{
    const std::pair<const char*, const char*> cases[] = {
        {"請求書.pdf", "請求書.pdf"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\win.ini", "win.ini"},
        {"a..b.txt", "ab.txt"},
        {"dir/", "attachment"},
        {"..", "attachment"},
        {"", "attachment"},
        {".", "attachment"},
    };
    for (const auto& [given, proposed] : cases)
        QCOMPARE(gui::safe_attachment_name(QString::fromUtf8(given)), QString::fromUtf8(proposed));
}

// The pane can be without a mail in two ways: nothing was selected yet, or the mail on display was
// deleted. Both must end in the same hint.
void ReadingPaneTest::print_without_mail_asks_for_one()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(), QStringLiteral("a"));
    MainWindow w;
    {
        Prompts prompts;
        w.mail_page()->reading_pane()->print_mail();
        QCOMPARE(prompts.lines(),
                 QStringList{QStringLiteral("印刷: メールを選択してから印刷してください。")});
    }
    // After the mail on display was deleted.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    select_row(w, 0);
    Prompts prompts;
    // The answer and the menu choice are both set up before the menu opens, because the menu and
    // the question that follows are handled while list_context_menu is still running. The "yes"
    // confirms the deletion.
    prompts.answer(QStringLiteral("yes"));
    MenuChoice menu(QStringLiteral("🗑 削除"));
    list_context_menu(w, 0);
    w.mail_page()->reading_pane()->print_mail();
    // Looks at the last prompt, since the question about the deletion was recorded before it.
    QCOMPARE(prompts.lines().last(), QStringLiteral("印刷: メールを選択してから印刷してください。"));
}

// The mail has to lie in a folder for the rules page to have something to select. The checks
// follow the jump through: the page is on top, the folder is selected, and its name and sender
// rules are filled in.
void ReadingPaneTest::banner_button_opens_rules_on_the_folder()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 folder = store::create_folder(QStringLiteral("仕事"));
    add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(), QStringLiteral("a"),
             QStringLiteral("2024-05-10T09:30:00+09:00"), QStringLiteral("b"), false, folder);
    MainWindow w;
    select_row(w, 0);
    gui::RulesPage* rules = MainWindowProbe::rules_page(w);
    w.mail_page()->reading_pane()->open_rules_for_current_mail();
    QCOMPARE(MainWindowProbe::stack(w)->currentWidget(), rules);
    QCOMPARE(rules->selected_folder(), std::optional<qint64>(folder));
    QCOMPARE(rules->name_edit()->text(), QStringLiteral("仕事"));
    QVERIFY(!rules->sender_group()->isHidden());
}

// The dialog takes a MailRow directly, so nothing has to be stored. Name and body are markup and
// the subject is empty, which brings in the title's fallback.
void ReadingPaneTest::detail_dialog_shows_plain_text_and_deletes_itself()
{
    store::MailRow mail;
    mail.sender_address = QStringLiteral("evil@attacker.example");
    mail.sender_name = QStringLiteral("<b>boss@company.example</b>");
    mail.subject = QString();
    mail.received_at = timestamp::Timestamp::from_stored(QStringLiteral("2024-05-10T09:30:00+09:00"));
    mail.body = QStringLiteral("<h1>本文</h1>");
    // Made with new because the dialog deletes itself; a local would be destroyed twice. QPointer
    // turns null when the object goes, which is what the last check relies on.
    QPointer<gui::MailDetailDialog> dialog = new gui::MailDetailDialog(mail);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("（件名なし）"));
    QVERIFY(dialog->minimumWidth() >= 660 && dialog->minimumHeight() >= 520);
    QStringList texts;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        QCOMPARE(label->textFormat(), Qt::PlainText);
        texts.append(label->text());
    }
    QVERIFY(texts.contains(QStringLiteral("From: <b>boss@company.example</b>  <evil@attacker.example>")));
    QVERIFY(texts.contains(QStringLiteral("Date: 2024-05-10 09:30")));
    QCOMPARE(dialog->findChild<QTextEdit*>()->toPlainText(), QStringLiteral("<h1>本文</h1>"));

    // exec() blocks, so the click is queued beforehand and runs inside the dialog's own event
    // loop. The dialog is also the timer's context object, so the call is dropped if the dialog is
    // gone before it is due.
    QTimer::singleShot(0, dialog, [dialog] {
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("閉じる"))
                button->click();
    });
    dialog->exec(); // not touched afterwards: it deletes itself on close
    // A deferred deletion is a posted event and waits for an event loop that may not run again
    // before the check. Sending it here makes the dialog's end observable at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog.isNull());
}

// Without a replacement the pane uses the core's decoder on the stored raw message.
void ReadingPaneTest::the_core_decoder_shows_html_and_attachments()
{
    // An outer multipart/mixed holds an inner multipart/alternative, with the same text as plain
    // and as HTML, and then a base64 attachment. The decoder has to go down two levels to reach
    // the HTML. The Subject header plays no part in the checks, as add_raw_mail stores a subject
    // of its own.
    const QByteArray raw = "From: news@shop.example\r\n"
                           "Subject: =?UTF-8?B?5qGI5YaF?=\r\n"
                           "MIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
                           "\r\n"
                           "--outer\r\n"
                           "Content-Type: multipart/alternative; boundary=\"inner\"\r\n"
                           "\r\n"
                           "--inner\r\n"
                           "Content-Type: text/plain; charset=utf-8\r\n"
                           "\r\n"
                           "テキスト本文\r\n"
                           "--inner\r\n"
                           "Content-Type: text/html; charset=utf-8\r\n"
                           "\r\n"
                           "<p>HTML <b>本文</b><script>alert(1)</script></p>\r\n"
                           "--inner--\r\n"
                           "--outer\r\n"
                           "Content-Type: application/pdf; name=\"report.pdf\"\r\n"
                           "Content-Disposition: attachment; filename=\"report.pdf\"\r\n"
                           "Content-Transfer-Encoding: base64\r\n"
                           "\r\n"
                           "JVBERi0xLjQ=\r\n"
                           "--outer--\r\n";
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    add_raw_mail(account, QStringLiteral("1"), raw, true);
    MainWindow w;
    select_row(w, 0);
    QListWidget* list = w.mail_page()->reading_pane()->attachment_list();
    QVERIFY(!w.mail_page()->reading_pane()->attachments_panel()->isHidden());
    // The two text parts are the body and must not be listed, so of the three leaf parts only the
    // PDF remains.
    QCOMPARE(list->count(), 1);
    QVERIFY(list->item(0)->text().contains(QStringLiteral("report.pdf")));
    QVERIFY(!w.mail_page()->reading_pane()->body_toolbar()->isHidden());
    w.mail_page()->reading_pane()->toggle_html_view();
    QVERIFY(w.mail_page()->reading_pane()->html_mode());
    // The script element leaves no trace in the text. The white space around the block is trimmed,
    // as it comes from the message's line ends and not from its content.
    QCOMPARE(w.mail_page()->reading_pane()->body_view()->toPlainText().trimmed(),
             QStringLiteral("HTML 本文"));

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("report.pdf"));
    list->setCurrentRow(0);
    Prompts prompts;
    prompts.answer(target);
    w.mail_page()->reading_pane()->save_attachment();
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The file must hold the decoded bytes, not the base64 text of the message.
    QCOMPARE(saved.readAll(), QByteArray("%PDF-1.4"));
}

// Uses a MailPage and an AppState without the main window, so the signals counted below come from
// the page itself and not from other parts of the window. The page refers to the state and is
// declared after it, so it is destroyed first.
void ReadingPaneTest::mail_page_marks_one_row_read()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 a =
        add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(), QStringLiteral("a"));
    add_mail(account, QStringLiteral("2"), QStringLiteral("a@x.example"), QString(), QStringLiteral("b"),
             QStringLiteral("2024-05-09T09:30:00+09:00"));
    gui::AppState state;
    gui::MailPage page(state);
    gui::MailListModel* model = page.list_column()->model();
    QSignalSpy unread(&state, &gui::AppState::unread_changed);
    QSignalSpy mail(&state, &gui::AppState::mail_changed);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);

    page.list_column()->list()->setCurrentIndex(model->index(*model->row_of(a)));
    QCOMPARE(page.reading_pane()->current_mail(), std::optional<qint64>(a));
    QCOMPARE(store::get_mail(a)->is_read, 1);
    QVERIFY(model->row_at(*model->row_of(a))->is_read != 0);
    // Opening an unread mail announces a change of the unread count and nothing more. A
    // mail_changed or a model reset here would mean a reload where a single row needed an update.
    QCOMPARE(unread.count(), 1);
    QCOMPARE(mail.count(), 0);
    QCOMPARE(reset.count(), 0);

    // Opening it again changes nothing.
    page.list_column()->list()->setCurrentIndex(model->index(1 - *model->row_of(a)));
    page.list_column()->list()->setCurrentIndex(model->index(*model->row_of(a)));
    QCOMPARE(unread.count(), 2); // only the other mail's opening
}

namespace {

// What happens to the shown mail in a row of the test below. The values pass through the data
// table as int and are cast back in the switch.
enum class PaneEvent {
    MenuMoveToFolder,
    MenuMoveToUnsorted,
    MenuBackToRules,
    Drop,
    DragHoverThenDrop,
    DragHoverThenCancel,
    FolderRenamed,
    FolderSwitch,
    UnrelatedChange,
};

} // namespace

// The banner column decides which set of checks runs: a text means the pane must still show the
// mail, an empty one that it must have let go of it. The mail starts in 仕事 where the event needs
// it there, that is for moving it out and for the rename.
void ReadingPaneTest::pane_follows_a_move_and_empties_on_a_switch_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<bool>("starts_sorted"); // the shown mail lies in 仕事 at first (else unsorted)
    QTest::addColumn<QString>("banner");     // empty: the pane is empty afterwards
    // A move by hand is no rule's doing, and the banner says so.
    const QString work = QStringLiteral("手動で 仕事 に移動したメールです（再振り分けでは移動しません）。");
    const QString unsorted = QStringLiteral("未分類のメールです（振り分けルールに一致しませんでした）。");
    QTest::newRow("moved to a folder by the menu") << int(PaneEvent::MenuMoveToFolder) << false << work;
    QTest::newRow("moved to unsorted by the menu")
        << int(PaneEvent::MenuMoveToUnsorted) << true
        << QStringLiteral("手動で 未分類 に移動したメールです（再振り分けでは移動しません）。");
    // Ends with the same banner the mail started with, so the test body checks the banner in
    // between as well.
    QTest::newRow("moved, then handed back to the rules")
        << int(PaneEvent::MenuBackToRules) << false << unsorted;
    QTest::newRow("dropped on a folder") << int(PaneEvent::Drop) << false << work;
    QTest::newRow("dragged over the sidebar and dropped")
        << int(PaneEvent::DragHoverThenDrop) << false << work;
    // After the cancel the sidebar stays on the folder last hovered over, which does not hold the
    // mail, so the pane empties as it does on a plain switch.
    QTest::newRow("dragged over the sidebar, cancelled")
        << int(PaneEvent::DragHoverThenCancel) << false << QString();
    // A rename does not count as a move by hand: the banner keeps the wording for sorted mail and
    // just takes up the new name.
    QTest::newRow("its folder renamed") << int(PaneEvent::FolderRenamed) << true
                                        << QStringLiteral("許可済みの送信元です。案件 に振り分けました。");
    QTest::newRow("another folder chosen") << int(PaneEvent::FolderSwitch) << false << QString();
    QTest::newRow("a change elsewhere") << int(PaneEvent::UnrelatedChange) << false << unsorted;
}

void ReadingPaneTest::pane_follows_a_move_and_empties_on_a_switch()
{
    QFETCH(int, event);
    QFETCH(bool, starts_sorted);
    QFETCH(QString, banner);
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 folder = store::create_folder(QStringLiteral("仕事"));
    // An empty second folder, used as the place to hover over or switch to.
    store::create_folder(QStringLiteral("趣味"));
    const qint64 mail =
        add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(),
                 QStringLiteral("件名"), QStringLiteral("2024-05-10T09:30:00+09:00"), QStringLiteral("本文"),
                 false, starts_sorted ? std::optional<qint64>(folder) : std::nullopt);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    gui::ReadingPane* pane = w.mail_page()->reading_pane();
    gui::FolderTreeWidget* tree = w.sidebar()->tree();
    gui::MailListView* list = w.mail_page()->list_column()->list();
    select_row(w, 0);
    // Makes sure the mail is on display before the event, so that an empty pane afterwards is the
    // event's doing.
    QCOMPARE(pane->current_mail(), std::optional<qint64>(mail));
    switch (PaneEvent(event)) {
    case PaneEvent::MenuMoveToFolder: {
        // The choice must exist before the menu opens, since the menu takes over until an entry is
        // picked.
        MenuChoice menu(QStringLiteral("📁 仕事"));
        list_context_menu(w, 0);
        break;
    }
    case PaneEvent::MenuMoveToUnsorted: {
        MenuChoice menu(QStringLiteral("📂 未分類"));
        list_context_menu(w, 0);
        break;
    }
    case PaneEvent::MenuBackToRules: {
        {
            // The inner block ends the first choice before the second is set up for the next menu.
            MenuChoice menu(QStringLiteral("📁 仕事"));
            list_context_menu(w, 0);
        }
        // Proves that the first move took effect. Without this check a menu that did nothing at
        // all would pass, as the mail ends as unsorted as it began.
        QVERIFY(pane->banner_label()->text().startsWith(QStringLiteral("手動で 仕事 に")));
        MenuChoice menu(QStringLiteral("ルールに従って振り分け直す"));
        list_context_menu(w, 0);
        break;
    }
    case PaneEvent::Drop:
        // The tree's signal is emitted directly in place of a real drag, so the test starts where
        // the window reacts to the drop.
        Q_EMIT tree->mail_dropped({mail}, folder);
        break;
    case PaneEvent::DragHoverThenDrop:
        // Hovering makes each target current, which switches the list on the way.
        Q_EMIT list->drag_started();
        tree->setCurrentItem(tree_row(tree, QStringLiteral("📁 趣味")));
        tree->setCurrentItem(tree_row(tree, QStringLiteral("📁 仕事")));
        Q_EMIT tree->mail_dropped({mail}, folder);
        Q_EMIT list->drag_ended(true);
        break;
    case PaneEvent::DragHoverThenCancel:
        Q_EMIT list->drag_started();
        tree->setCurrentItem(tree_row(tree, QStringLiteral("📁 趣味")));
        Q_EMIT list->drag_ended(false);
        break;
    case PaneEvent::FolderRenamed: {
        Prompts prompts;
        prompts.answer(QStringLiteral("案件"));
        // The new name comes from the answer set above; the second argument is the name the folder
        // has now.
        w.sidebar()->quick_rename_folder(folder, QStringLiteral("仕事"));
        break;
    }
    case PaneEvent::FolderSwitch:
        tree->setCurrentItem(tree_row(tree, QStringLiteral("📁 趣味")));
        break;
    case PaneEvent::UnrelatedChange:
        Q_EMIT w.app_state()->mail_changed(); // as after a fetch that brought nothing for this mail
        break;
    }
    if (banner.isEmpty()) {
        QCOMPARE(pane->current_mail(), std::nullopt);
        QVERIFY(pane->header()->isHidden());
        QVERIFY(pane->banner()->isHidden());
        QVERIFY(pane->body_view()->isHidden());
        // Hiding the body is not enough: its text has to be cleared too, so nothing of the old
        // mail remains in the widget.
        QCOMPARE(pane->body_view()->toPlainText(), QString());
        QVERIFY(pane->attachments_panel()->isHidden());
        QVERIFY(!pane->empty_hint()->isHidden());
        return;
    }
    // The same mail is still open after the event, and its body is checked along with the banner,
    // so a pane that refreshed the banner but lost the text would fail.
    QCOMPARE(pane->current_mail(), std::optional<qint64>(mail));
    QVERIFY(!pane->banner()->isHidden());
    QCOMPARE(pane->banner_label()->text(), banner);
    QCOMPARE(pane->body_view()->toPlainText(), QStringLiteral("本文"));
}

QTEST_MAIN(ReadingPaneTest)
#include "reading_pane_test.moc"
