// The account fields as each of their callers shows them: the account editor and the wizard's account
// step. What a preset fills in, the rows and their labels in tab order as the keyboard walks them, and
// the lines of the connection test.
#include "fetch/connection_test.h"
#include "gui/common/account_fields.h"
#include "gui/common/appearance_access.h"
#include "gui/common/result_label.h"
#include "gui/dialogs/account_dialog.h"
#include "gui/fetch/connection_test_runner.h"
#include "gui/wizard/setup_wizard.h"
#include "gui/wizard/wizard_account_step.h"
#include "gui_fixture.h"
#include "shell/appearance.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QSpinBox>
#include <QTcpServer>
#include <QTest>

using namespace gui_test;

namespace {

// One caller of the fields, shown as its own window.
struct Caller
{
    // window owns the widget tree and fields only points into it, so fields is valid just as long
    // as window lives. Moving a Caller hands over the pointer without moving the widget, which
    // keeps fields right.
    std::unique_ptr<QWidget> window;
    gui::AccountFields* fields = nullptr;
};

// The window comes back built but not shown. Tests that need focus or a layout show it themselves.
Caller open_caller(const QString& name)
{
    Caller caller;
    // Any name other than "editor" opens the wizard.
    if (name == QLatin1String("editor")) {
        auto dialog = std::make_unique<gui::AccountDialog>(std::nullopt);
        // Fetched before the move, because std::move leaves dialog null and the QWidget pointer it
        // goes into has no fields().
        caller.fields = dialog->fields();
        caller.window = std::move(dialog);
    } else {
        auto wizard = std::make_unique<gui::SetupWizard>();
        wizard->next_button()->click(); // to the account step
        caller.fields = wizard->account_step()->fields();
        caller.window = std::move(wizard);
    }
    return caller;
}

// What a screen reader calls the widget that has the focus: its accessible name, or a button's text.
QString focus_name(QWidget* widget)
{
    // Climbs from the widget towards the window until something has a name, so a nameless inner
    // part is reported under its container's name. At each level the accessible name wins over a
    // button's text.
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (!widget->accessibleName().isEmpty())
            return widget->accessibleName();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            return button->text();
    }
    // Reached when nothing has the focus, or when neither the widget nor a parent of it gives a
    // name.
    return QStringLiteral("<none>");
}

// "name (label)" of the control, with the text of the label that is its buddy, if any.
QString named_with_label(QWidget* focus, const gui::AccountFields* fields)
{
    QString entry = focus_name(focus);
    for (const QLabel* label : fields->findChildren<QLabel*>()) {
        // The null check matters when nothing has the focus: without it a label that has no buddy
        // would equal the null focus and add its text.
        if (label->buddy() != nullptr && label->buddy() == focus)
            entry += QStringLiteral(" (%1)").arg(label->text());
    }
    return entry;
}

// The application's style sheet, as the running program has it, for one test.
class AppStyleSheet
{
public:
    // The old sheet is saved in the initialiser, before the body replaces it.
    AppStyleSheet()
        : m_saved(qApp->styleSheet())
    {
        gui::apply_stylesheet(shell::load_appearance_settings());
    }
    // Restoring in the destructor also covers a failed QCOMPARE or QVERIFY, which returns from the
    // test function at once.
    ~AppStyleSheet() { qApp->setStyleSheet(m_saved); }
    AppStyleSheet(const AppStyleSheet&) = delete;
    AppStyleSheet& operator=(const AppStyleSheet&) = delete;

private:
    QString m_saved;
};

} // namespace

class AccountFieldsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each data row, so no row sees what another one
    // stored.
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup()
    {
        // The limit is set through a free function and would outlast the test that changed it.
        // Resetting it here works even when that test returns early on a failed check.
        gui::set_connection_test_time_limit(0);
        // The windows are locals of the test functions, so they are gone before their data
        // directory is.
        m_data.reset();
    }

    void a_preset_fills_the_server_data();
    void a_preset_fills_the_server();
    void a_host_from_an_input_method_is_width_folded_data();
    void a_host_from_an_input_method_is_width_folded();
    void the_keyboard_walks_the_rows_in_order_data();
    void the_keyboard_walks_the_rows_in_order();
    void the_test_lines_are_the_callers_data();
    void the_test_lines_are_the_callers();
    void every_control_fits_at_the_minimum_size_data();
    void every_control_fits_at_the_minimum_size();
    void the_ssl_note_is_read_whole_at_the_minimum_size_data();
    void the_ssl_note_is_read_whole_at_the_minimum_size();

private:
    // Held by pointer because the test object lives through all rows while the directory is
    // replaced between them.
    std::unique_ptr<DataDir> m_data;
};

void AccountFieldsTest::a_preset_fills_the_server_data()
{
    // Values are streamed into a row in the order of these columns. Qt Test stores a plain literal
    // as a QString, so "editor" fits a QString column.
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("ssl");
    QTest::addColumn<bool>("note_shown");
    // Before the choice the form holds a server of the user's own: custom.example.jp:143 without TLS.
    const QString custom = QStringLiteral("custom.example.jp");
    QTest::newRow("editor, Gmail") << "editor"
                                   << "Gmail"
                                   << "imap.gmail.com" << 993 << true << true;
    QTest::newRow("editor, Outlook") << "editor"
                                     << "Outlook / Hotmail"
                                     << "outlook.office365.com" << 993 << true << false;
    QTest::newRow("editor, Lolipop") << "editor"
                                     << "Lolipop（ロリポップ）"
                                     << "imap.lolipop.jp" << 993 << true << false;
    // The editor keeps what the user typed where a preset knows no host.
    QTest::newRow("editor, さくら") << "editor"
                                    << "さくらインターネット" << custom << 143 << false << false;
    // The row repeats the custom server unchanged: choosing this entry in the editor leaves host,
    // port and TLS as typed.
    QTest::newRow("editor, manual") << "editor"
                                    << "（手動で設定）" << custom << 143 << false << false;
    // The wizard's note is always there; its hostless entries empty the host.
    QTest::newRow("wizard, Gmail") << "wizard"
                                   << "Gmail"
                                   << "imap.gmail.com" << 993 << true << true;
    QTest::newRow("wizard, Yahoo") << "wizard"
                                   << "Yahoo! Mail"
                                   << "imap.mail.yahoo.co.jp" << 993 << true << true;
    // Only the host becomes empty here. Port and TLS still move from the typed 143 and off to 993
    // and on.
    QTest::newRow("wizard, さくら") << "wizard"
                                    << "さくらインターネット" << QString() << 993 << true << true;
    QTest::newRow("wizard, manual") << "wizard"
                                    << "手動で設定" << QString() << 993 << true << true;
}

void AccountFieldsTest::a_preset_fills_the_server()
{
    QFETCH(QString, caller);
    QFETCH(QString, preset);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, ssl);
    QFETCH(bool, note_shown);
    const Caller c = open_caller(caller);
    gui::AccountFields* fields = c.fields;
    // iCloud first, so that every entry of the table is a change of choice.
    fields->preset_box()->setCurrentText(QStringLiteral("iCloud"));
    // Shows that choosing an entry fills the host at all, before the typed values below overwrite
    // it.
    QCOMPARE(fields->host(), QStringLiteral("imap.mail.me.com"));
    // Host, port and TLS all get values that differ from the 993 with TLS of the presets, so a
    // field left alone can be told from one that was filled.
    fields->host_edit()->setText(QStringLiteral("custom.example.jp"));
    fields->port_spin()->setValue(143);
    fields->ssl_check()->setChecked(false);
    fields->preset_box()->setCurrentText(preset);
    // A combo box that is not editable ignores setCurrentText() for a text it does not list. This
    // check stops a misspelt preset from passing as a choice that changed nothing.
    QCOMPARE(fields->preset_box()->currentText(), preset);
    QCOMPARE(fields->host(), host);
    QCOMPARE(fields->port(), port);
    QCOMPARE(fields->ssl(), ssl);
    // isHidden() asks about the note's own flag. isVisible() would be false in all rows, as the
    // window is never shown.
    QCOMPARE(!fields->gmail_note()->isHidden(), note_shown);
}

void AccountFieldsTest::a_host_from_an_input_method_is_width_folded_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("host");
    // The letters and the full stops are both full width, so the dots between the host's parts
    // must be folded too.
    QTest::newRow("editor, full width")
        << "editor" << QStringLiteral("ｉｍａｐ．ｅｘａｍｐｌｅ．ｊｐ") << QStringLiteral("imap.example.jp");
    // U+3000 is the wide space an input method types. Here the letters are plain and only the
    // spaces around them have to go.
    QTest::newRow("wizard, ideographic spaces")
        << "wizard" << QStringLiteral("\u3000imap.example.jp\u3000") << QStringLiteral("imap.example.jp");
}

void AccountFieldsTest::a_host_from_an_input_method_is_width_folded()
{
    QFETCH(QString, caller);
    QFETCH(QString, typed);
    QFETCH(QString, host);
    const Caller c = open_caller(caller);
    c.fields->host_edit()->setText(typed);
    // The folding is checked on what host() returns, not on the text that stays in the edit.
    QCOMPARE(c.fields->host(), host);
}

void AccountFieldsTest::the_keyboard_walks_the_rows_in_order_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QStringList>("stops");
    // Each stop has the form named_with_label() builds. The check box and the button are the buddy
    // of no label, so they appear by their text alone.
    QTest::newRow("editor") << "editor"
                            << QStringList{"メールサービス (メールサービス:)",
                                           "メールアドレス (メールアドレス:)",
                                           "パスワード (パスワード:)",
                                           "IMAPサーバー (IMAPサーバー:)",
                                           "ポート番号 (ポート番号:)",
                                           "SSL/TLS を使用",
                                           "識別カラー (識別カラー:)",
                                           "受信チェック間隔 (受信チェック間隔:)",
                                           "接続テスト"};
    // The wizard has no rows for colour and check interval, so Tab goes from the connection test
    // straight to the button that adds the account.
    QTest::newRow("wizard") << "wizard"
                            << QStringList{"メールサービス (メールサービス:)",
                                           "メールアドレス (メールアドレス:)",
                                           "パスワード (パスワード:)",
                                           "IMAPホスト (IMAPホスト:)",
                                           "ポート (ポート:)",
                                           "SSL/TLS を使用",
                                           "接続テスト",
                                           "このアカウントを追加して続けて次を設定 →"};
}

void AccountFieldsTest::the_keyboard_walks_the_rows_in_order()
{
    QFETCH(QString, caller);
    QFETCH(QStringList, stops);
    const Caller c = open_caller(caller);
    c.window->show();
    c.window->activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, so the walk
    // can't start before this.
    QVERIFY(QTest::qWaitForWindowActive(c.window.get()));
    c.fields->preset_box()->setFocus(Qt::TabFocusReason);
    // Focus may arrive only after further events, hence the retrying check.
    QTRY_VERIFY(c.fields->preset_box()->hasFocus());
    // The starting control counts as the first stop, so the editor's 9 stops take 8 presses of Tab
    // and the wizard's 8 take 7.
    QStringList walked{named_with_label(QApplication::focusWidget(), c.fields)};
    while (walked.size() < stops.size()) {
        // The focus widget is looked up again for each press, because the key has to go to the
        // control the last press reached.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << named_with_label(QApplication::focusWidget(), c.fields);
    }
    QCOMPARE(walked, stops);
}

void AccountFieldsTest::the_test_lines_are_the_callers_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("missing");
    // The state of the line while a test runs, which differs between the two callers. The states
    // for missing input and for failure are the same in both and are checked without a column.
    QTest::addColumn<gui::ResultState>("running");
    QTest::addColumn<QString>("object_name"); // the style sheet colours the line by it
    QTest::newRow("editor") << "editor"
                            << "⚠ メールアドレス・パスワード・サーバーを入力してください"
                            << gui::ResultState::Neutral << "resultCount";
    QTest::newRow("wizard") << "wizard"
                            << "⚠ メールアドレス・パスワード・ホストを入力してください"
                            << gui::ResultState::Running << "wizardTestResult";
}

void AccountFieldsTest::the_test_lines_are_the_callers()
{
    QFETCH(QString, caller);
    QFETCH(QString, missing);
    QFETCH(gui::ResultState, running);
    QFETCH(QString, object_name);
    // The server listens but nothing here writes to a connection, so the client waits for a
    // greeting that never comes and the time limit has to end the test.
    QTcpServer silent;
    // Without a port argument the system picks a free one, which is passed on below through
    // serverPort().
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // Set before the click that starts a test; cleanup() takes it back.
    gui::set_connection_test_time_limit(300);
    const Caller c = open_caller(caller);
    gui::AccountFields* fields = c.fields;
    QLabel* line = fields->result_label();
    QCOMPARE(line->objectName(), object_name);

    // Address, host and port are given and only the password is empty, so one missing value is
    // enough for the warning.
    fields->set_login(QStringLiteral("a@example.jp"), QString(), QStringLiteral("127.0.0.1"),
                      silent.serverPort(), false);
    fields->test_button()->click();
    QCOMPARE(line->text(), missing);
    QCOMPARE(gui::result_state(line), gui::ResultState::Missing);
    // A null running test shows that the click stopped at the warning and no connection was begun.
    QVERIFY(fields->running_test().isNull());

    fields->password_edit()->setText(QStringLiteral("pw"));
    fields->test_button()->click();
    // Read right after the click, before the event loop runs again, so the attempt can't have
    // ended yet.
    QCOMPARE(line->text(), QStringLiteral("接続中..."));
    QCOMPARE(gui::result_state(line), running);
    QVERIFY(!fields->test_button()->isEnabled());
    // The button coming back is the sign that the test is over. The wait runs the event loop,
    // which the connection needs, and gives up after 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(fields->test_button()->isEnabled(), 30000);
    // The expected text comes from the same function as the program's time-out message, so a
    // change of wording there doesn't break this check.
    QCOMPARE(line->text(),
             QStringLiteral("❌ ") + fetch::ConnectionTest::time_out_text(QStringLiteral("127.0.0.1"), 1));
    QCOMPARE(gui::result_state(line), gui::ResultState::Failed);
}

void AccountFieldsTest::every_control_fits_at_the_minimum_size_data()
{
    QTest::addColumn<QString>("caller");
    QTest::newRow("editor") << "editor";
    QTest::newRow("wizard") << "wizard";
}

// With the application's style sheet and the window at its minimum size, no control is squeezed below
// the height it needs, and none reaches past the window.
void AccountFieldsTest::every_control_fits_at_the_minimum_size()
{
    QFETCH(QString, caller);
    // Declared before the window so that the window is built under this sheet and, locals being
    // destroyed in reverse order, is gone before the old sheet returns.
    const AppStyleSheet sheet;
    const Caller c = open_caller(caller);
    c.window->show();
    // Read after show(), since a layout may set its window's minimum size only once it is
    // activated.
    c.window->resize(c.window->minimumSize());
    QVERIFY(QTest::qWaitForWindowExposed(c.window.get()));
    // Collected over the whole window and compared once, so one bad control doesn't end the check
    // of the others.
    QStringList squeezed;
    const QRect window(QPoint(0, 0), c.window->size());
    for (QWidget* w : c.window->findChildren<QWidget*>()) {
        // Leaves out hidden widgets, whose geometry may never have been laid out, and plain
        // containers, which are neither labels nor able to take the focus.
        if (!w->isVisible() || (qobject_cast<QLabel*>(w) == nullptr && w->focusPolicy() == Qt::NoFocus))
            continue;
        const QRect place(w->mapTo(c.window.get(), QPoint(0, 0)), w->size());
        // Either fault lists the control, but the entry prints heights only. "20 < 24" is a
        // squeezed control, while "30 < 24" is one tall enough that reaches outside the window.
        if (w->height() < w->minimumSizeHint().height() || !window.contains(place))
            squeezed << QStringLiteral("%1 %2: %3 < %4")
                            .arg(QLatin1String(w->metaObject()->className()), focus_name(w))
                            .arg(w->height())
                            .arg(w->minimumSizeHint().height());
    }
    QCOMPARE(squeezed, QStringList());
}

void AccountFieldsTest::the_ssl_note_is_read_whole_at_the_minimum_size_data()
{
    // Called from here, the other data function adds its column and rows to this test's table.
    every_control_fits_at_the_minimum_size_data();
}

// The note under SSL/TLS says what turning it off still does; at the minimum size both of its lines
// are shown whole, below the box and inside the window.
void AccountFieldsTest::the_ssl_note_is_read_whole_at_the_minimum_size()
{
    QFETCH(QString, caller);
    const AppStyleSheet sheet;
    const Caller c = open_caller(caller);
    c.window->show();
    c.window->resize(c.window->minimumSize());
    QVERIFY(QTest::qWaitForWindowExposed(c.window.get()));
    QLabel* note = c.fields->ssl_note();
    QCOMPARE(note->text(), QStringLiteral("SSL/TLS をオフにしても、サーバーが STARTTLS に対応していれば\n"
                                          "暗号化して接続します（暗号化に失敗した場合は接続しません）。"));
    QVERIFY(note->isVisible());
    // Both lines, neither cut short.
    QVERIFY(note->width() >= note->sizeHint().width());
    // sizeHint() is the room the label asks for its text, so a smaller label would cut into it.
    QVERIFY(note->height() >= note->sizeHint().height());
    const QRect place(note->mapTo(c.window.get(), QPoint(0, 0)), note->size());
    QVERIFY(QRect(QPoint(0, 0), c.window->size()).contains(place));
    QCheckBox* ssl = c.fields->ssl_check();
    // The point (0, height) is the first row under the check box. With the box at 100 and 20 high,
    // a note starting at 120 just passes and one at 119 overlaps.
    QVERIFY(place.top() >= ssl->mapTo(c.window.get(), QPoint(0, ssl->height())).y());
}

QTEST_MAIN(AccountFieldsTest)
#include "account_fields_test.moc"
