// Fetch control of the main window: the toolbar with the fetch button and its menu, the progress panel,
// starting and stopping the fetch worker, its progress, errors and outcome, and re-sorting all mail.
#include "fetch/fetch_readiness.h"
#include "fetch/fetch_thread.h"
#include "gui/fetch_worker.h"
#include "gui/icons.h"
#include "gui/main_window.h"
#include "gui/main_window_log.h"
#include "gui/notification_sound.h"
#include "gui/page_placeholder.h"
#include "gui/toast_notification.h"
#include "gui/ui_prompts.h"
#include "shell/appearance.h"
#include "store/accounts.h"
#include "store/mails.h"
#include "store/permissions.h"
#include "store/routing.h"
#include "store/schema.h"
#include "store/text.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A fetch runs as a chain of callbacks in the GUI thread. _fetch_mails turns away a second fetch,
// checks the preconditions, notes the unread count and starts a worker thread, whose signals then
// drive the progress panel, the error box, the refresh of the views and the clean-up in
// _on_fetch_finished. m_fetch_running is true from the worker's start to that clean-up. An attempt
// also takes a serial number, and m_open_fetch_boxes holds the serials of the boxes on screen, so
// that timed fetches do not pile up boxes over one another. The toolbar and the panel have to be
// built before a fetch starts.
const QString NO_ACCOUNT_TITLE = QStringLiteral("アカウント未設定");
const QString NO_ACCOUNT_TEXT = QStringLiteral("設定 > アカウント管理からIMAPアカウントを登録してください。");
const QString NO_PERMISSION_TITLE = QStringLiteral("ホワイトリスト未設定");
const QString NO_PERMISSION_TEXT =
    QStringLiteral("ホワイトリスト > ホワイトリスト管理から受信を許可する送信者を登録してください。");

// Text from the server and the account's address go into rich text: escaped, line feeds kept as breaks.
QString _rich(const QString& text)
{
    // Escaping has to come first: in the other order the inserted break tags would be escaped as
    // well and show up as text.
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

QLabel* _plain_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QProgressBar* _busy_bar(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setFixedSize(160, 10);
    bar->setTextVisible(false);
    // A minimum and maximum of 0 put the bar into its busy state, moving without a percentage,
    // until a real range is set.
    bar->setRange(0, 0);
    return bar;
}

} // namespace

void MainWindow::_build_toolbar()
{
    auto* toolbar = new QToolBar(QStringLiteral("メイン"), this);
    toolbar->setMovable(false);
    addToolBar(toolbar);

    m_fetch_button = new QToolButton(toolbar);
    m_fetch_button->setText(QStringLiteral("メールを受信"));
    m_fetch_button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_fetch_button->setPopupMode(QToolButton::MenuButtonPopup);
    m_fetch_menu = new QMenu(m_fetch_button);
    m_fetch_button->setMenu(m_fetch_menu);
    connect(m_fetch_button, &QToolButton::clicked, this, [this] { _fetch_mails(std::nullopt); });
    // Filling the menu as it opens picks up accounts added, removed or recoloured since, with no
    // signal from the accounts page.
    connect(m_fetch_menu, &QMenu::aboutToShow, this, &MainWindow::_rebuild_fetch_menu);
    toolbar->addWidget(m_fetch_button);

    m_reroute_action = toolbar->addAction(QStringLiteral("振り分け実行"));
    m_reroute_action->setToolTip(QStringLiteral("受信済みメールをすべて振り分けルールに従って再分類します"));
    connect(m_reroute_action, &QAction::triggered, this, &MainWindow::_reroute_mails);

    m_next_fetch_label = _plain_label(QStringLiteral("  次回受信: --"), toolbar);
    m_next_fetch_label->setObjectName(QStringLiteral("nextFetchLabel"));
    toolbar->addWidget(m_next_fetch_label);

    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);

    m_status_pill = _plain_label(QStringLiteral("● 未受信"), toolbar);
    m_status_pill->setObjectName(QStringLiteral("statusPill"));
    toolbar->addWidget(m_status_pill);
    _refresh_status_pill();
}

// The entry for all accounts is added before the store is read, so it stays usable when the
// account query throws. The entries below it pass a list with one account id, where nullopt means
// all accounts.
void MainWindow::_rebuild_fetch_menu()
{
    m_fetch_menu->clear();
    QAction* all = m_fetch_menu->addAction(QStringLiteral("📥 すべてのアカウントから受信"));
    connect(all, &QAction::triggered, this, [this] { _fetch_mails(std::nullopt); });
    m_fetch_menu->addSeparator();
    try {
        for (const store::Account& account : store::get_all_accounts_without_passwords()) {
            QAction* entry = m_fetch_menu->addAction(_color_dot(account.color, 10),
                                                     QStringLiteral("\u3000") + account.email);
            const qint64 id = account.id;
            connect(entry, &QAction::triggered, this, [this, id] { _fetch_mails(QList<qint64>{id}); });
        }
    } catch (const std::exception& e) {
        gui::show_error(this, e);
    }
}

// Hands the new widgets back through the reference parameters, which the caller binds to members,
// so one method builds both the account row and the mail row. m_fetch_panel must already exist, as
// it is the row's parent.
QWidget* MainWindow::_build_fetch_row(QLabel*& label, QProgressBar*& bar, QLabel*& counter)
{
    auto* row = new QWidget(m_fetch_panel);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    label = _plain_label(QString(), row);
    bar = _busy_bar(row);
    counter = _plain_label(QString(), row);
    counter->setFixedWidth(40);
    layout->addWidget(label, 1);
    layout->addWidget(bar);
    layout->addWidget(counter);
    return row;
}

QFrame* MainWindow::_build_fetch_panel()
{
    m_fetch_panel = new QFrame(this);
    m_fetch_panel->setObjectName(QStringLiteral("fetchPanel"));
    m_fetch_panel->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(m_fetch_panel);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);

    QWidget* account_row =
        _build_fetch_row(m_fetch_account_label, m_fetch_account_bar, m_fetch_counter_label);
    m_stop_button = new QPushButton(QStringLiteral("停止"), account_row);
    m_stop_button->setObjectName(QStringLiteral("secondaryBtn"));
    connect(m_stop_button, &QPushButton::clicked, this, &MainWindow::_stop_fetch);
    account_row->layout()->addWidget(m_stop_button);
    layout->addWidget(account_row);

    layout->addWidget(_build_fetch_row(m_fetch_mail_label, m_fetch_mail_bar, m_fetch_mail_counter));
    m_fetch_mail_label->setObjectName(QStringLiteral("nextFetchLabel"));
    m_fetch_mail_counter->setObjectName(QStringLiteral("nextFetchLabel"));

    // The reset writes to both rows and to the stop button, so it has to wait until they exist.
    _reset_fetch_panel();
    m_fetch_panel->hide();
    return m_fetch_panel;
}

// Returns the panel to its state before the first progress signal. It also undoes what _stop_fetch
// leaves behind, a disabled button and the stopping text, which would otherwise carry over into
// the next fetch.
void MainWindow::_reset_fetch_panel()
{
    m_fetch_account_label->setText(QStringLiteral("接続中..."));
    m_fetch_account_bar->setRange(0, 0);
    m_fetch_counter_label->clear();
    m_fetch_mail_label->setText(QStringLiteral("待機中..."));
    m_fetch_mail_bar->setRange(0, 0);
    m_fetch_mail_counter->clear();
    m_stop_button->setEnabled(true);
    m_stop_button->setText(QStringLiteral("⏹ 停止"));
}

// The order matters: the guard, the preconditions and the unread count come before the panel
// appears and the worker starts, so a refused fetch leaves the toolbar and the panel as they were.
// When these checks throw, a timed fetch logs the error and a fetch started by the user shows it.
void MainWindow::_fetch_mails(const std::optional<QList<qint64>>& account_ids, bool timed)
{
    if (m_fetch_running || m_quitting)
        return;
    const int serial = ++m_fetch_serial;
    try {
        if (!_fetch_preconditions_met(serial, timed))
            return;
        // Must be read before the worker stores new mail, because _announce_new_mail subtracts it
        // from the count afterwards.
        m_pre_fetch_non_muted_unread = store::get_unread_count(store::FOLDER_ALL, true);
    } catch (const std::exception& e) {
        if (timed)
            qCCritical(lc_main_window).noquote() << gui::error_text(e);
        else
            gui::show_error(this, e);
        return;
    }
    m_fetch_had_error = false;
    m_fetch_timed = timed;

    m_fetch_button->setEnabled(false);
    _reset_fetch_panel();
    m_fetch_panel->show();
    statusBar()->showMessage(QStringLiteral("受信中..."));
    _start_fetch_worker(account_ids);

    // The worker is already running here, so a failure to restart the timer does not end the fetch
    // and is logged, even when the user started it.
    try {
        _restart_fetch_timer();
    } catch (const std::exception& e) {
        qCCritical(lc_main_window).noquote() << gui::error_text(e);
    }
    _update_next_fetch_label();
}

// Returns false whether or not the notice could be shown, since a timed fetch may have to hold it
// back. The log line comes first and records the reason in either case.
bool MainWindow::_fetch_preconditions_met(int serial, bool timed)
{
    const fetch::FetchReadiness readiness = fetch::check_fetch_readiness();
    if (readiness == fetch::FetchReadiness::NoAccount) {
        qCInfo(lc_main_window).noquote() << QStringLiteral("受信を開始しません: %1").arg(NO_ACCOUNT_TITLE);
        _show_fetch_notice(serial, timed, NO_ACCOUNT_TITLE, NO_ACCOUNT_TEXT);
        return false;
    }
    if (readiness == fetch::FetchReadiness::NoPermission) {
        qCInfo(lc_main_window).noquote() << QStringLiteral("受信を開始しません: %1").arg(NO_PERMISSION_TITLE);
        _show_fetch_notice(serial, timed, NO_PERMISSION_TITLE, NO_PERMISSION_TEXT);
        return false;
    }
    return true;
}

void MainWindow::_start_fetch_worker(const std::optional<QList<qint64>>& account_ids)
{
    // The previous worker has finished (its finish cleared m_fetch_running), so it may go now.
    if (m_fetch_thread)
        m_fetch_thread->deleteLater();
    fetch::FetchThread* worker = gui::make_fetch_worker(this, account_ids);
    m_fetch_thread = worker;
    m_fetch_running = true;
    // The signals are connected before start(), so none is missed. Those emitted in the worker
    // thread are queued to the window's thread, where the handlers may touch widgets.
    connect(worker, &fetch::FetchThread::new_mails, this, &MainWindow::_on_fetch_done);
    connect(worker, &fetch::FetchThread::account_error, this, &MainWindow::_on_fetch_error);
    connect(worker, &fetch::FetchThread::progress, this, &MainWindow::_on_fetch_progress);
    connect(worker, &QThread::finished, this, &MainWindow::_on_fetch_finished);
    worker->start();
}

// A fetch started by the user may show its box regardless of others. A timed one may do so if the
// open boxes, possibly none, belong to the same fetch: with a box of fetch 4 open, another error
// of fetch 4 gets its own box, while timed fetch 5 gets none.
bool MainWindow::_fetch_box_allowed(int serial, bool timed) const
{
    if (!timed)
        return true;
    return std::all_of(m_open_fetch_boxes.cbegin(), m_open_fetch_boxes.cend(),
                       [serial](int open) { return open == serial; });
}

bool MainWindow::_show_fetch_notice(int serial, bool timed, const QString& title, const QString& text)
{
    if (!_fetch_box_allowed(serial, timed))
        return false;
    m_open_fetch_boxes.append(serial);
    // The guard removes the serial when the box closes or when showing it throws; a serial left
    // behind would silence later timed fetches. removeOne takes out a single entry, because a
    // fetch with two open boxes is listed twice.
    const auto closed = qScopeGuard([this, serial] { m_open_fetch_boxes.removeOne(serial); });
    gui::show_information(this, title, text);
    return true;
}

// This is a request, not an end: m_fetch_running stays true and the panel visible until the thread
// has ended and _on_fetch_finished runs, so no new fetch can start in between.
void MainWindow::_stop_fetch()
{
    if (!m_fetch_running || !m_fetch_thread)
        return;
    m_fetch_thread->request_stop();
    m_stop_button->setEnabled(false);
    m_fetch_account_label->setText(QStringLiteral("停止中..."));
    m_fetch_mail_label->clear();
}

void MainWindow::_on_fetch_progress(const QString& account_email, int current, int total)
{
    m_fetch_account_label->setText(QStringLiteral("受信中: %1").arg(account_email));
    // The range goes before the value, because QProgressBar ignores a value outside its range.
    // With current 2 and total 5 the bar stands at two fifths and the counter reads "2/5"; a total
    // of 0 would leave the bar busy.
    m_fetch_account_bar->setRange(0, total);
    m_fetch_account_bar->setValue(current);
    m_fetch_counter_label->setText(QStringLiteral("%1/%2").arg(current).arg(total));
    m_fetch_mail_label->setText(QStringLiteral("メールを取得中..."));
    m_fetch_mail_bar->setRange(0, 0);
}

// The flag and the log line come before the checks that can hold the box back, so an error that is
// not shown still makes _record_fetch_outcome store the fetch as failed.
void MainWindow::_on_fetch_error(const QString& account_email, const QString& error_msg)
{
    m_fetch_had_error = true;
    qCCritical(lc_main_window).noquote()
        << QStringLiteral("受信エラー [%1]: %2").arg(account_email, error_msg);
    if (shell::bool_setting(shell::load(), "suppress_fetch_error"))
        return;
    // A local copy, because a later fetch can raise m_fetch_serial while the box is open, and the
    // guard has to remove the number that was added.
    const int serial = m_fetch_serial;
    if (!_fetch_box_allowed(serial, m_fetch_timed))
        return;
    m_open_fetch_boxes.append(serial);
    const auto closed = qScopeGuard([this, serial] { m_open_fetch_boxes.removeOne(serial); });
    _show_fetch_error_dialog(account_email, error_msg);
}

// Blocks until the box is closed, then reads the check box. Address and message go in through one
// two-argument arg() call, so a "%2" inside the address is not taken for a placeholder.
void MainWindow::_show_fetch_error_dialog(const QString& account_email, const QString& error_msg)
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("受信エラー"));
    dialog.setMinimumWidth(420);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(14);

    auto* text = new QLabel(&dialog);
    text->setObjectName(QStringLiteral("hintBox"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::RichText);
    // An empty address means the fetch could not begin at all (the store could not be read): there is no
    // account to name, only the reason.
    if (account_email.isEmpty())
        text->setText(_rich(error_msg));
    else
        text->setText(QStringLiteral("<b>%1</b> でエラーが発生しました。<br><br>%2")
                          .arg(_rich(account_email), _rich(error_msg)));
    layout->addWidget(text);

    auto* suppress =
        new QCheckBox(QStringLiteral("次回から表示しない（設定 → 通知の設定で元に戻せます）"), &dialog);
    layout->addWidget(suppress);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);

    gui::run_dialog(dialog);
    if (!suppress->isChecked())
        return;
    // The settings are loaded after the box has closed, so that changes saved while it was open
    // survive when the whole set is written back.
    try {
        shell::Settings settings = shell::load();
        settings["suppress_fetch_error"] = true;
        shell::save(settings);
    } catch (const std::exception& e) {
        gui::show_error(this, e);
    }
}

// The views are refreshed before the announcement, so a click on the toast leads to a list that
// already holds the new mail. A count of 0 goes the same way up to the announcement, since its
// outcome is recorded too.
void MainWindow::_on_fetch_done(int count)
{
    // After a timed fetch a broken store is only logged: nobody is waiting for this refresh.
    const gui::QuietErrors quiet(m_fetch_timed);
    _refresh_folder_tree();
    _refresh_year_combo();
    _refresh_mail_list();
    _update_pending_badge();
    statusBar()->showMessage(count > 0 ? QStringLiteral("新着 %1 件を受信しました。").arg(count)
                                       : QStringLiteral("新着メールはありませんでした。"));
    qCInfo(lc_main_window).noquote() << QStringLiteral("メール受信完了: 新着 %1 件").arg(count);
    _record_fetch_outcome(count);
    _refresh_status_pill();
    try {
        m_accounts_page->refresh();
    } catch (const std::exception& e) {
        qCCritical(lc_main_window).noquote() << gui::error_text(e);
    }
    if (count > 0)
        _announce_new_mail();
}

// The writes share one try: when one throws, those after it are skipped and keep their earlier
// values. The error stays in here, so the caller still goes on to announce the mail.
void MainWindow::_record_fetch_outcome(int count)
{
    try {
        store::set_setting(QStringLiteral("last_fetch_at"), store::local_timestamp());
        store::set_setting(QStringLiteral("last_fetch_count"), QString::number(count));
        store::set_setting(QStringLiteral("last_fetch_ok"),
                           m_fetch_had_error ? QStringLiteral("0") : QStringLiteral("1"));
    } catch (const std::exception& e) {
        qCCritical(lc_main_window).noquote() << gui::error_text(e);
    }
}

void MainWindow::_announce_new_mail()
{
    int grown = 0;
    try {
        // The arguments match those of the earlier count, which makes the two comparable. With 12
        // before and 15 now the toast reports 3, even if the worker received five mails and two of
        // them are not counted here.
        grown = store::get_unread_count(store::FOLDER_ALL, true) - m_pre_fetch_non_muted_unread;
    } catch (const std::exception& e) {
        qCCritical(lc_main_window).noquote() << gui::error_text(e);
        return;
    }
    if (grown <= 0)
        return;
    const shell::Settings settings = shell::load();
    if (shell::bool_setting(settings, "notify_sound"))
        gui::_play_notification_sound();
    if (!shell::bool_setting(settings, "notify_tray"))
        return;
    if (m_toast)
        m_toast->close();
    // The toast is given no parent and may outlive the window, so its callback holds a QPointer,
    // which becomes null when the window is destroyed.
    QPointer<MainWindow> window(this);
    m_toast = new ToastNotification(QStringLiteral("新着メール"),
                                    QStringLiteral("%1 件の新着メールがあります。").arg(grown), [window] {
                                        if (window)
                                            window->_show_and_raise();
                                    });
}

// Clearing m_fetch_running is what lets the next fetch start, so this has to run after a failed or
// stopped fetch as well.
void MainWindow::_on_fetch_finished()
{
    // A finish still queued from an earlier worker must not end the current fetch. A direct call,
    // where sender() is null, is let through.
    if (sender() != nullptr && sender() != m_fetch_thread.data())
        return;
    m_fetch_running = false;
    m_fetch_panel->hide();
    m_fetch_button->setEnabled(true);
    _update_status();
}

// Sorts in the GUI thread, which is blocked until the store call returns. The exception is caught
// here so that the action gets its text back and can be used again after a failure.
void MainWindow::_reroute_mails()
{
    m_reroute_action->setEnabled(false);
    m_reroute_action->setText(QStringLiteral("振り分け中..."));
    statusBar()->showMessage(QStringLiteral("振り分け中..."));
    try {
        store::reroute_all_mails();
    } catch (const std::exception& e) {
        qCCritical(lc_main_window).noquote() << gui::error_text(e);
        gui::show_critical(this, QStringLiteral("エラー"),
                           QStringLiteral("振り分けに失敗しました:\n%1").arg(gui::error_text(e)));
    }
    m_reroute_action->setEnabled(true);
    m_reroute_action->setText(QStringLiteral("振り分け実行"));
    _refresh_folder_tree();
    _refresh_mail_list();
    statusBar()->showMessage(QStringLiteral("振り分け完了"), 3000);
}
