/*
 * Shows the mail fetch and the re-sort to the user and passes their clicks on. Buttons call
 * FetchController and the shared RerouteRunner; these answer with signals, and the slots here turn
 * the signals into texts, bars and enabled states, so the bar does not decide by itself that a
 * fetch has begun or ended. A fetch runs from on_started through the progress slots, perhaps
 * on_stopping, to on_finished. The status pill is computed afresh from the recorded last fetch,
 * the next fetch time and the push state whenever one of them may have changed.
 */
#include "gui/fetch/fetch_bar.h"

#include "fetch/fetch_outcome.h"
#include "gui/app_state.h"
#include "gui/common/appearance_access.h"
#include "gui/common/guarded.h"
#include "gui/common/icons.h"
#include "gui/common/ui_prompts.h"
#include "gui/dialogs/fetch_error_dialog.h"
#include "gui/fetch/fetch_button.h"
#include "gui/fetch/fetch_controller.h"
#include "gui/fetch/reroute_runner.h"
#include "log/log_categories.h"
#include "store/accounts.h"
#include "store/mails.h"
#include "store/schema.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace gui {
namespace {

// Plain text format keeps QLabel from guessing rich text, so an address or other outside text
// containing tags is shown as it is.
QLabel* plain_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A range of 0 to 0 makes QProgressBar show a moving busy indicator; the bar shows a share only
// after setRange gets a real total.
QProgressBar* busy_bar(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setFixedSize(160, 10);
    bar->setTextVisible(false);
    bar->setRange(0, 0);
    return bar;
}

// The pill's colour comes from the style sheet's fetchState rules; a property selector is matched when
// the style polishes the widget. An empty state leaves the pill's own text colour.
void set_fetch_state(QLabel* pill, const char* state)
{
    pill->setProperty("fetchState", QString::fromLatin1(state));
    pill->style()->unpolish(pill);
    pill->style()->polish(pill);
}

} // namespace

// The toolbar and the panel are built before the signals are connected, because the slots use
// their widgets without null checks. The closing update_next_fetch() fills the label and the pill
// once, without waiting for a first signal.
FetchBar::FetchBar(AppState& state, FetchController& controller, QStatusBar* status_bar, QWidget* parent)
    : QToolBar(QStringLiteral("メイン"), parent)
    , m_state(state)
    , m_controller(controller)
    , m_status_bar(status_bar)
{
    setMovable(false);
    build_toolbar();
    // Qt's own button that shows the actions a narrow window cannot fit.
    if (auto* more = findChild<QWidget*>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(QStringLiteral("その他のツール"));
    m_panel = build_panel();

    connect(&m_controller, &FetchController::started, this, &FetchBar::on_started);
    connect(&m_controller, &FetchController::progress, this, &FetchBar::on_progress);
    connect(&m_controller, &FetchController::message_progress, this, &FetchBar::on_message_progress);
    connect(&m_controller, &FetchController::stopping, this, &FetchBar::on_stopping);
    // window() is evaluated when the signal arrives, so the message belongs to the top-level
    // window the bar is in at that moment.
    connect(&m_controller, &FetchController::notice, this,
            [this](const QString& title, const QString& text) { show_information(window(), title, text); });
    connect(&m_controller, &FetchController::account_failed, this,
            [this](const QString& account_email, const QString& message) {
                FetchErrorDialog::run(account_email, message, window());
            });
    connect(&m_controller, &FetchController::failed, this,
            [this](const QString& text) { show_error(window(), text); });
    connect(&m_controller, &FetchController::fetched, this, &FetchBar::on_fetched);
    connect(&m_controller, &FetchController::finished, this, &FetchBar::on_finished);
    connect(&m_controller, &FetchController::next_fetch_changed, this, &FetchBar::update_next_fetch);
    connect(&m_state, &AppState::appearance_changed, this, &FetchBar::refresh_status_pill);
    connect(&m_controller, &FetchController::push_changed, this, &FetchBar::refresh_status_pill);
    connect(&m_state.reroute_runner(), &RerouteRunner::started, this, &FetchBar::on_reroute_started);
    connect(&m_state.reroute_runner(), &RerouteRunner::finished, this, &FetchBar::on_rerouted);
    update_next_fetch();
}

// Widgets appear in the order they are added: fetch button, re-sort action, next fetch time, then
// an expanding spacer that pushes the status pill to the far end.
void FetchBar::build_toolbar()
{
    m_fetch_button = new FetchButton(this);
    m_fetch_button->setText(QStringLiteral("メールを受信"));
    m_fetch_button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The main part of the button fetches from every account at once; only the arrow beside it
    // opens the menu.
    m_fetch_button->setPopupMode(QToolButton::MenuButtonPopup);
    m_fetch_menu = new QMenu(m_fetch_button);
    m_fetch_button->setMenu(m_fetch_menu);
    connect(m_fetch_button, &QToolButton::clicked, this, [this] { m_controller.fetch(std::nullopt); });
    // The menu is filled each time it opens, so accounts added, renamed or removed in between need
    // no signal here.
    connect(m_fetch_menu, &QMenu::aboutToShow, this, &FetchBar::rebuild_fetch_menu);
    addWidget(m_fetch_button);

    m_reroute_action = addAction(QStringLiteral("振り分け実行"));
    m_reroute_action->setToolTip(QStringLiteral("受信済みメールをすべて振り分けルールに従って再分類します"));
    connect(m_reroute_action, &QAction::triggered, this, &FetchBar::reroute_mails);
    // A tool bar's own buttons take no focus; this one is reached with Tab, after the fetch button.
    widgetForAction(m_reroute_action)->setFocusPolicy(Qt::TabFocus);

    m_next_fetch_label = plain_label(QStringLiteral("  次回受信: --"), this);
    m_next_fetch_label->setObjectName(QStringLiteral("nextFetchLabel"));
    addWidget(m_next_fetch_label);

    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);

    m_status_pill = plain_label(QStringLiteral("● 未受信"), this);
    m_status_pill->setObjectName(QStringLiteral("statusPill"));
    // A widget in a QToolBar is shown and hidden through the action that addWidget returns, not by
    // its own setVisible, so the action is kept for the pill.
    m_status_pill_action = addWidget(m_status_pill);
}

// clear() deletes the entries the menu owns, and their connections go with them, so reopening does
// not pile up handlers.
void FetchBar::rebuild_fetch_menu()
{
    m_fetch_menu->clear();
    // Added outside the guarded block, so fetching from all accounts stays on offer even when
    // reading the account list fails.
    QAction* all = m_fetch_menu->addAction(QStringLiteral("📥 すべてのアカウントから受信"));
    connect(all, &QAction::triggered, this, [this] { m_controller.fetch(std::nullopt); });
    m_fetch_menu->addSeparator();
    guarded(this, [&] {
        for (const store::Account& account : store::get_all_accounts_without_passwords()) {
            QAction* entry = m_fetch_menu->addAction(color_dot(account.color, 10),
                                                     QStringLiteral("\u3000") + account.email);
            // The lambda runs long after the loop, when the account reference is gone, so it
            // captures a copy of the id.
            const qint64 id = account.id;
            connect(entry, &QAction::triggered, this, [this, id] { m_controller.fetch(QList<qint64>{id}); });
        }
    });
}

// Creates one label, bar and counter group and stores the widgets through the reference parameters
// in the caller's members. m_panel must exist already, as it is their parent.
void FetchBar::add_panel_part(QHBoxLayout* layout, QLabel*& label, QProgressBar*& bar, QLabel*& counter)
{
    label = plain_label(QString(), m_panel);
    bar = busy_bar(m_panel);
    counter = plain_label(QString(), m_panel);
    // A fixed width keeps the neighbours from shifting when the text grows, say from "9/10" to
    // "10/10".
    counter->setFixedWidth(40);
    layout->addWidget(label);
    layout->addWidget(bar);
    layout->addWidget(counter);
}

// Assigns m_panel itself before adding parts, because add_panel_part uses it as parent; the
// constructor's assignment of the returned pointer stores the same value again. The parent is the
// bar's own parent, so the panel is not laid out inside the toolbar.
QFrame* FetchBar::build_panel()
{
    // One row, meant for the status bar: the account being fetched, the mail count of that account, and
    // the stop button at the right end, where it stays while the texts beside it change.
    m_panel = new QFrame(parentWidget());
    m_panel->setObjectName(QStringLiteral("fetchPanel"));
    auto* layout = new QHBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    add_panel_part(layout, m_account_label, m_account_bar, m_account_counter);
    m_account_label->setMaximumWidth(260);
    add_panel_part(layout, m_mail_label, m_mail_bar, m_mail_counter);
    m_mail_label->setObjectName(QStringLiteral("nextFetchLabel"));
    // Reserves room for two five-digit numbers, so a growing count does not push the stop button
    // away under the pointer.
    m_mail_label->setMinimumWidth(
        m_mail_label->fontMetrics().horizontalAdvance(QStringLiteral("受信中 00000/00000")));
    m_mail_counter->setObjectName(QStringLiteral("nextFetchLabel"));
    m_stop_button = new QPushButton(QStringLiteral("停止"), m_panel);
    m_stop_button->setObjectName(QStringLiteral("secondaryBtn"));
    connect(m_stop_button, &QPushButton::clicked, &m_controller, &FetchController::stop);
    layout->addWidget(m_stop_button);

    // Hidden, the panel keeps its place: showing and hiding it at every fetch would move what is around
    // it under the user's pointer.
    QSizePolicy policy = m_panel->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_panel->setSizePolicy(policy);
    reset_panel();
    m_panel->hide();
    return m_panel;
}

// Returns the panel to its state before the first progress signal. It also undoes on_stopping,
// which leaves the stop button disabled; without this the next fetch could not be stopped.
void FetchBar::reset_panel()
{
    m_account_label->setText(QStringLiteral("接続中..."));
    m_account_bar->setRange(0, 0);
    m_account_counter->clear();
    m_mail_label->setText(QStringLiteral("待機中..."));
    m_mail_bar->setRange(0, 0);
    m_mail_counter->clear();
    m_stop_button->setEnabled(true);
    m_stop_button->setText(QStringLiteral("⏹ 停止"));
}

void FetchBar::on_started()
{
    m_fetch_button->setEnabled(false);
    reset_panel();
    m_panel->show();
    m_status_bar->showMessage(QStringLiteral("受信中..."));
}

// Marks the move to another account: the upper group shows its position, "2/3" for the second of
// three, and the mail group goes back to busy because this account's mail count is not known yet.
void FetchBar::on_progress(const QString& account_email, int current, int total)
{
    m_account_label->setText(QStringLiteral("受信中: %1").arg(account_email));
    m_account_bar->setRange(0, total);
    m_account_bar->setValue(current);
    m_account_counter->setText(QStringLiteral("%1/%2").arg(current).arg(total));
    m_mail_label->setText(QStringLiteral("メールを取得中..."));
    m_mail_bar->setRange(0, 0);
    m_mail_counter->clear();
}

// The address is ignored, since on_progress has already put it in the account label.
void FetchBar::on_message_progress(const QString&, int done, int total)
{
    if (m_controller.worker() != nullptr && m_controller.worker()->stop_requested())
        return; // "停止中..." stays until the worker ends
    // Without a known total only the running count is shown and the bar stays busy.
    if (total <= 0) {
        m_mail_label->setText(QStringLiteral("メールを取得中... %1件").arg(done));
        m_mail_bar->setRange(0, 0);
        return;
    }
    m_mail_label->setText(QStringLiteral("受信中 %1/%2").arg(done).arg(total));
    m_mail_bar->setRange(0, total);
    // QProgressBar ignores a value outside its range, so an excess is clamped: with done 12 and
    // total 10 the bar stands full while the text still reads 12/10.
    m_mail_bar->setValue(std::clamp(done, 0, total));
}

// Stopping is only requested here. The panel stays visible until on_finished, and the disabled
// button prevents a second request.
void FetchBar::on_stopping()
{
    m_stop_button->setEnabled(false);
    m_account_label->setText(QStringLiteral("停止中..."));
    m_mail_label->clear();
}

void FetchBar::on_fetched(int count)
{
    m_status_bar->showMessage(count > 0 ? QStringLiteral("新着 %1 件を受信しました。").arg(count)
                                        : QStringLiteral("新着メールはありませんでした。"));
    refresh_status_pill();
}

// Hides the panel and allows the next fetch; the status bar keeps the result message that
// on_fetched left there.
void FetchBar::on_finished()
{
    m_panel->hide();
    m_fetch_button->setEnabled(true);
}

// With no next time set, the label keeps its text, at first the "--" placeholder. The pill is
// refreshed in either case because its text contains the next time too.
void FetchBar::update_next_fetch()
{
    if (m_controller.next_fetch_at())
        m_next_fetch_label->setText(QStringLiteral("  次回受信: %1").arg(m_controller.next_fetch_text()));
    refresh_status_pill();
}

// Works in two steps whose order matters: show_status_pill writes the base text, then the push
// summary is appended to what the label holds. Appending without rewriting first would repeat the
// summary at each refresh.
void FetchBar::refresh_status_pill()
{
    show_status_pill();
    // How new mail reaches the window, after the last fetch's words.
    const QString push = m_controller.push_summary();
    if (!push.isEmpty()) {
        // show_status_pill may have hidden the pill for want of anything to say; a push summary is
        // reason enough to show it, then alone after the dot.
        m_status_pill_action->setVisible(true);
        const QString text = m_status_pill->text();
        m_status_pill->setText(text.isEmpty() ? QStringLiteral("●  %1").arg(push)
                                              : QStringLiteral("%1 ・ %2").arg(text, push));
    }
    m_status_pill->setToolTip(m_controller.push_details());
}

// Chooses the pill's text, colour state and visibility from the recorded last fetch. The queries
// can throw, and an exception must not leave a slot into Qt's event loop, so it is logged and the
// pill keeps whatever was set so far.
void FetchBar::show_status_pill()
{
    try {
        const QString next = m_controller.next_fetch_text();
        const std::optional<fetch::LastFetch> last = fetch::last_fetch();
        if (!last) {
            // Mail stored without a recorded fetch (an older command-line client, an import) means the
            // store has been fetched into: the pill claims nothing rather than "never".
            const bool has_mail = store::get_mail_count(store::FOLDER_ALL) > 0;
            m_status_pill->setText(has_mail ? QString() : QStringLiteral("●  まだ受信していません"));
            set_fetch_state(m_status_pill, "");
            m_status_pill_action->setVisible(!has_mail);
            return;
        }
        m_status_pill_action->setVisible(true);
        // Cuts the clock time out of a text laid out as YYYY-MM-DDTHH:MM:SS: five characters from
        // index 11 give HH:MM. A text under 16 characters is too short for that and shows "--".
        const QString time = last->at.size() >= 16 ? last->at.mid(11, 5) : QStringLiteral("--");
        // A failure of accounts deleted since says nothing about the accounts there are.
        const fetch::FetchEnd end = last->end == fetch::FetchEnd::Failed && !fetch::failure_stands(*last)
                                        ? fetch::FetchEnd::Completed
                                        : last->end;
        switch (end) {
        case fetch::FetchEnd::Completed:
            // The two-string arg fills %1 and %2 in one pass, then the count takes the remaining
            // %3; a fetch recorded without a count shows 0.
            m_status_pill->setText(QStringLiteral("●  受信できています\u3000最終 %1 ・ 次回 %2 ・ 取得 %3件")
                                       .arg(time, next)
                                       .arg(last->count.value_or(0)));
            set_fetch_state(m_status_pill, "ok");
            break;
        case fetch::FetchEnd::Stopped:
            m_status_pill->setText(
                QStringLiteral("●  受信を停止しました\u3000最終 %1 ・ 次回 %2 ・ 取得 %3件")
                    .arg(time, next)
                    .arg(last->count.value_or(0)));
            set_fetch_state(m_status_pill, "stopped");
            break;
        case fetch::FetchEnd::Failed:
            // After a failure the pill names only the time of the next attempt, with no last time
            // or count.
            m_status_pill->setText(QStringLiteral("●  受信エラー\u3000次回 %1 に再試行").arg(next));
            set_fetch_state(m_status_pill, "failed");
            break;
        }
    } catch (const std::exception& e) {
        qCCritical(lc_main_window).noquote() << log_text(e);
    }
}

const RerouteRunner& FetchBar::reroute_runner() const
{
    return m_state.reroute_runner();
}

// A click during a running re-sort does nothing. The callback handles failure alone, since the
// button and the status text follow the runner's started and finished signals.
void FetchBar::reroute_mails()
{
    RerouteRunner& runner = m_state.reroute_runner();
    if (runner.is_running())
        return;
    runner.request(this, [this](int, const QString& error) {
        if (!error.isEmpty())
            show_error(this, QStringLiteral("振り分けに失敗しました:\n%1").arg(error));
    });
}

// The runner belongs to AppState, so this also runs for re-sorts requested elsewhere, and the
// button is blocked for those too.
void FetchBar::on_reroute_started()
{
    m_reroute_action->setEnabled(false);
    m_reroute_action->setText(QStringLiteral("振り分け中..."));
    m_status_bar->showMessage(QStringLiteral("振り分け中..."));
}

// The state has announced the new placement already (mail_changed), so the views show it.
void FetchBar::on_rerouted()
{
    m_reroute_action->setEnabled(true);
    m_reroute_action->setText(QStringLiteral("振り分け実行"));
    // Replaces the progress message, which has no timeout and would otherwise stay; this one
    // clears itself after three seconds.
    m_status_bar->showMessage(QStringLiteral("振り分け完了"), 3000);
}

} // namespace gui
