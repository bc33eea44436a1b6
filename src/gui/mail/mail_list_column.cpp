/*
 * Keeps a mail list in step with the application state, the search box and the year and month
 * boxes. Most triggers end in refresh(), which builds one filter from all of these, hands it to
 * the model and then restores the current and selected mails by id, because row numbers do not
 * survive a new filter. m_keeping_current mutes current_mail_changed while the code itself moves
 * the current row. Menu entries and the Delete key act on lists of mail ids collected before the
 * action runs.
 */
#include "gui/mail/mail_list_column.h"

#include "gui/actions/folder_actions.h"
#include "gui/actions/mail_actions.h"
#include "gui/app_state.h"
#include "gui/common/guarded.h"
#include "gui/common/ui_prompts.h"
#include "gui/mail/mail_item_delegate.h"
#include "gui/mail/mail_list_model.h"
#include "gui/mail/mail_list_view.h"
#include "log/log_categories.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/permissions.h"
#include "store/routing.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace gui {

MailListColumn::MailListColumn(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    setMinimumWidth(240);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    m_search_edit = new QLineEdit(this);
    m_search_edit->setPlaceholderText(QStringLiteral("件名・送信者・本文を検索..."));
    m_search_edit->setAccessibleName(QStringLiteral("メールを検索"));
    // A search runs once typing pauses, not at every keystroke; Enter runs it at once.
    m_search_timer = new QTimer(this);
    m_search_timer->setSingleShot(true);
    m_search_timer->setInterval(SEARCH_PAUSE_MS);
    // Starting a running timer restarts it, so the pause is counted from the last keystroke.
    connect(m_search_edit, &QLineEdit::textChanged, m_search_timer, qOverload<>(&QTimer::start));
    connect(m_search_timer, &QTimer::timeout, this, &MailListColumn::refresh);
    connect(m_search_edit, &QLineEdit::returnPressed, this, [this] {
        // Without this the pending timer would run the same search a second time.
        m_search_timer->stop();
        refresh();
    });
    layout->addWidget(m_search_edit);
    build_date_row(layout);

    m_model = new MailListModel(this);
    m_list = new MailListView(this);
    m_list->setAccessibleName(QStringLiteral("メール一覧"));
    m_list->setSpacing(2);
    // Every row is two lines of the same font: sizing the first row only spares a text layout of every
    // row at each refresh (the cost of a refresh of many thousand mails). Longer texts are elided at the
    // list's width instead of widening the list.
    m_list->setUniformItemSizes(true);
    // The view does not take ownership of a delegate, so the list is given as its parent.
    m_list->setItemDelegate(new MailItemDelegate(m_list));
    m_list->setModel(m_model);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // setModel creates the selection model, so this connection must come after it; another
    // setModel call would leave it attached to the old one.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (m_keeping_current)
                    return;
                // An invalid index is looked up as row -1, and a null row is announced as no
                // current mail.
                const store::MailRow* mail = m_model->row_at(current.isValid() ? current.row() : -1);
                Q_EMIT current_mail_changed(mail != nullptr ? std::optional<qint64>(mail->id) : std::nullopt);
            });
    m_model->set_error_handler([this](const std::exception& e) { show_error(this, e); });
    connect(m_list, &QWidget::customContextMenuRequested, this, &MailListColumn::on_context_menu);
    // Hovering the sidebar switches the list; a drop shows the target, where the dragged mail now lies,
    // and it stays chosen there.
    connect(m_list, &MailListView::drag_started, this, [this] {
        // Remembered at the start, because a scope switch during the drag clears the selection and
        // the current row.
        m_dragged = chosen_mail_ids();
        m_dragged_current = current_mail_id();
    });
    connect(m_list, &MailListView::drag_ended, this, [this](bool dropped) {
        // Without a drop the remembered ids are only forgotten and the list stays as it is.
        if (dropped)
            keep_current(m_dragged_current, m_dragged);
        m_dragged.clear();
        m_dragged_current.reset();
    });
    // Delete while the list has the focus; a key typed in the search box stays the box's.
    auto* delete_key = new QAction(QStringLiteral("削除"), m_list);
    delete_key->setShortcut(QKeySequence::Delete);
    delete_key->setShortcutContext(Qt::WidgetShortcut);
    connect(delete_key, &QAction::triggered, this, [this] { delete_mails(chosen_mail_ids()); });
    m_list->addAction(delete_key);
    layout->addWidget(m_list, 1);

    // Another scope is another list: nothing of the old one stays current (the pane is emptied by its page).
    connect(&m_state, &AppState::scope_changed, this, [this] {
        // Clearing also drops the current index, so the refresh() below finds nothing to restore.
        // The flag keeps that from being announced as a change of mail.
        m_keeping_current = true;
        m_list->selectionModel()->clear();
        m_keeping_current = false;
        refresh();
    });
    for (auto changed : {&AppState::folders_changed, &AppState::accounts_changed, &AppState::pending_changed})
        connect(&m_state, changed, this, &MailListColumn::refresh);
    connect(&m_state, &AppState::mail_changed, this, [this] {
        // refresh() takes its date range from the year box, so the box is brought up to date
        // first.
        refresh_years();
        refresh();
    });
    connect(&m_state, &AppState::unread_changed, this, &MailListColumn::refresh_read_states);
    // The first fill comes last, since refresh() uses the search box, the date boxes, the model
    // and the list.
    refresh();
}

void MailListColumn::build_date_row(QVBoxLayout* layout)
{
    auto* date_row = new QHBoxLayout;
    date_row->setSpacing(4);
    auto* year_label = new QLabel(QStringLiteral("年:"), this);
    date_row->addWidget(year_label);
    m_year_combo = new QComboBox(this);
    m_year_combo->setFixedWidth(80);
    // Tied to its label: a combo box is otherwise announced by its current entry alone ("すべて").
    year_label->setBuddy(m_year_combo);
    m_year_combo->setAccessibleName(QStringLiteral("年"));
    date_row->addWidget(m_year_combo);
    auto* month_label = new QLabel(QStringLiteral("月:"), this);
    date_row->addWidget(month_label);
    m_month_combo = new QComboBox(this);
    m_month_combo->setFixedWidth(88);
    month_label->setBuddy(m_month_combo);
    m_month_combo->setAccessibleName(QStringLiteral("月"));
    // The index of an entry is its month number, with 0 for all; date_range() relies on this
    // order.
    m_month_combo->addItem(QStringLiteral("すべて"));
    for (int month = 1; month <= 12; ++month)
        m_month_combo->addItem(QStringLiteral("%1月").arg(month));
    // A month counts only together with a year, so the box stays disabled until on_year_changed
    // sees one.
    m_month_combo->setEnabled(false);
    date_row->addWidget(m_month_combo);
    auto* clear = new QPushButton(QStringLiteral("✕"), this);
    clear->setObjectName(QStringLiteral("clearFilterBtn"));
    clear->setFixedSize(28, 24);
    clear->setToolTip(QStringLiteral("年月フィルタをクリア"));
    clear->setAccessibleName(QStringLiteral("年月フィルタをクリア"));
    date_row->addWidget(clear);
    date_row->addStretch();
    layout->addLayout(date_row);
    refresh_years();
    // Connected after the boxes are filled: the first entry added becomes current, and that signal
    // would call refresh() before the model and the list are created.
    connect(m_year_combo, &QComboBox::currentIndexChanged, this, &MailListColumn::on_year_changed);
    connect(m_month_combo, &QComboBox::currentIndexChanged, this, &MailListColumn::refresh);
    connect(clear, &QPushButton::clicked, this, &MailListColumn::clear_date_filter);
}

void MailListColumn::refresh()
{
    const auto [date_from, date_to] = date_range();
    const store::MailFilter filter{m_state.scope().selector(), m_search_edit->text().trimmed(), date_from,
                                   date_to, m_state.scope().account_filter()};
    // Both are read before set_filter, while the rows still belong to the old content.
    const std::optional<qint64> current_id = current_mail_id();
    // chosen_mail_ids() falls back to the current row when nothing is selected. Asking first keeps
    // the list empty in that case, and keep_current then selects the current mail by itself.
    const QList<qint64> selected_ids =
        m_list->selectionModel()->hasSelection() ? chosen_mail_ids() : QList<qint64>();
    // When the filter fails, the selection is left alone and no empty text is set.
    if (!guarded(this, [&] { m_model->set_filter(filter); }))
        return;
    // The text is worked out only for an empty list, as empty_text() reads the accounts from the
    // store.
    if (m_model->rowCount() == 0)
        m_list->set_empty_text(empty_text());
    keep_current(current_id, selected_ids);
}

std::optional<qint64> MailListColumn::current_mail_id() const
{
    const QModelIndex current = m_list->currentIndex();
    const store::MailRow* mail = m_model->row_at(current.isValid() ? current.row() : -1);
    return mail != nullptr ? std::optional<qint64>(mail->id) : std::nullopt;
}

// The ids of the selected mails in list order, whatever order they were clicked in: choosing row 5
// and then row 2 gives the ids of rows 2 and 5. With no selection the current row stands in, and
// without that the result is empty.
QList<qint64> MailListColumn::chosen_mail_ids() const
{
    QList<int> rows;
    for (const QModelIndex& index : m_list->selectionModel()->selectedIndexes())
        rows.append(index.row());
    if (rows.isEmpty() && m_list->currentIndex().isValid())
        rows.append(m_list->currentIndex().row());
    std::sort(rows.begin(), rows.end());
    QList<qint64> ids;
    for (int row : std::as_const(rows)) {
        if (const store::MailRow* mail = m_model->row_at(row))
            ids.append(mail->id);
    }
    return ids;
}

// Decides what a context menu acts on. A click inside the selection means the whole selection; a
// click outside it means that one mail, and the selection is not changed. A row without a mail
// gives an empty list.
QList<qint64> MailListColumn::targets_at(int row) const
{
    const store::MailRow* mail = m_model->row_at(row);
    if (mail == nullptr)
        return {};
    if (m_list->selectionModel()->isSelected(m_model->index(row)))
        return chosen_mail_ids();
    return {mail->id};
}

// Picks the message by the first cause that applies: no account at all, then an active search or
// year, then the kind of scope.
QString MailListColumn::empty_text() const
{
    try {
        if (store::get_all_accounts_without_passwords().empty())
            return QStringLiteral("アカウントが登録されていません。\n"
                                  "左の「アカウント」から追加してください。");
    } catch (const std::exception& e) {
        // A failed account lookup costs only the hint about adding one; the checks below still
        // find a text.
        qCWarning(lc_main_window).noquote() << log_text(e);
    }
    // The month needs no test of its own, because date_range() ignores it without a year.
    if (!m_search_edit->text().trimmed().isEmpty() || m_year_combo->currentIndex() > 0)
        return QStringLiteral("一致するメールはありません");
    switch (m_state.scope().kind()) {
    case MailScope::Kind::All:
        return QStringLiteral("メールはありません");
    case MailScope::Kind::Account:
        return QStringLiteral("このアカウントのメールはありません");
    case MailScope::Kind::Folder:
    case MailScope::Kind::Unsorted:
        break;
    }
    return QStringLiteral("このフォルダにメールはありません");
}

// Selects the given mails again and makes mail_id current, without announcing it. Ids that have no
// row in the model are skipped, so if none is found the selection ends up empty. An empty
// selected_ids means that there was no selection to keep, and the current mail is then selected
// alone.
void MailListColumn::keep_current(std::optional<qint64> mail_id, const QList<qint64>& selected_ids)
{
    QItemSelection selection;
    for (qint64 id : selected_ids) {
        if (const std::optional<int> row = m_model->row_of(id))
            selection.select(m_model->index(*row), m_model->index(*row));
    }
    const std::optional<int> row = mail_id ? m_model->row_of(*mail_id) : std::nullopt;
    // The mail is shown already: making its row current again is not a change of the current mail.
    m_keeping_current = true;
    QItemSelectionModel* model = m_list->selectionModel();
    // The selection is replaced first; setCurrentIndex below then only adds its row or leaves the
    // selection untouched, so the other rows stay selected.
    model->select(selection, QItemSelectionModel::ClearAndSelect);
    if (row) {
        // A current row that was not selected (Ctrl+click took it out) stays out of the selection.
        const bool was_selected = selected_ids.isEmpty() || selected_ids.contains(*mail_id);
        model->setCurrentIndex(m_model->index(*row),
                               was_selected ? QItemSelectionModel::Select : QItemSelectionModel::NoUpdate);
    }
    m_keeping_current = false;
}

// Fetches just the ids of unread mails and passes them to the model, so a change of read state
// does not run the filter again.
void MailListColumn::refresh_read_states()
{
    guarded(this, [&] { m_model->apply_unread(store::get_unread_mail_ids()); });
}

void MailListColumn::refresh_years()
{
    // clear() and addItem() move the current index, and each move would start a refresh of the
    // list. Callers refresh afterwards themselves, and the earlier blocking state is put back at
    // the end.
    const bool was_blocked = m_year_combo->blockSignals(true);
    const QString remembered = m_year_combo->currentText();
    m_year_combo->clear();
    m_year_combo->addItem(QStringLiteral("すべて"));
    guarded(this, [&] {
        for (int year : store::get_mail_years())
            m_year_combo->addItem(QString::number(year));
    });
    // Found again by its text, because the position of a year shifts when years come or go; a year
    // that is gone falls back to the first entry, all years.
    const int index = m_year_combo->findText(remembered);
    m_year_combo->setCurrentIndex(index >= 0 ? index : 0);
    m_year_combo->blockSignals(was_blocked);
}

// The first day of the chosen period and the first day after it, or two empty strings when no year
// is chosen. For 2024 alone this is 2024-01-01 and 2025-01-01; with month 3 it is 2024-03-01 and
// 2024-04-01; with month 12 the end moves into the next year, 2025-01-01.
std::pair<QString, QString> MailListColumn::date_range() const
{
    if (m_year_combo->currentIndex() <= 0)
        return {};
    const int year = m_year_combo->currentText().toInt();
    const int month = m_month_combo->currentIndex();
    const auto day_one = [](int y, int m) {
        // The month is padded to two digits, so 3 becomes "03" and the dates compare correctly as
        // text.
        return QStringLiteral("%1-%2-01").arg(y).arg(m, 2, 10, QLatin1Char('0'));
    };
    if (month <= 0)
        return {day_one(year, 1), day_one(year + 1, 1)};
    if (month == 12)
        return {day_one(year, 12), day_one(year + 1, 1)};
    return {day_one(year, month), day_one(year, month + 1)};
}

void MailListColumn::on_year_changed(int index)
{
    // Going back to all years also drops the month, which would mean nothing without a year.
    if (index == 0)
        m_month_combo->setCurrentIndex(0);
    m_month_combo->setEnabled(index > 0);
    refresh();
}

void MailListColumn::clear_date_filter()
{
    // Both boxes are silenced so that the reset leads to a single refresh at the end.
    // on_year_changed does not run then, so the month box is disabled here by hand.
    const bool year_blocked = m_year_combo->blockSignals(true);
    const bool month_blocked = m_month_combo->blockSignals(true);
    m_year_combo->setCurrentIndex(0);
    m_month_combo->setCurrentIndex(0);
    m_month_combo->setEnabled(false);
    m_year_combo->blockSignals(year_blocked);
    m_month_combo->blockSignals(month_blocked);
    refresh();
}

void MailListColumn::on_context_menu(const QPoint& pos)
{
    QMenu menu(this);
    const QString search_text = m_search_edit->text();
    // Added before the lookup of a mail, so the menu has this entry even over an empty part of the
    // list.
    connect(menu.addAction(QStringLiteral("🔍 検索...")), &QAction::triggered, this,
            [this, search_text] { Q_EMIT search_requested(search_text, std::nullopt); });
    if (!guarded(this, [&] {
            const QModelIndex index = m_list->indexAt(pos);
            const int row = index.isValid() ? index.row() : -1;
            const store::MailRow* listed = m_model->row_at(row);
            // Read again from the store by id; if the mail is no longer there, the menu keeps only
            // the general search entry.
            const std::optional<store::MailRow> mail =
                listed != nullptr ? store::get_mail(listed->id) : std::nullopt;
            if (mail)
                fill_mail_entries(menu, *mail, targets_at(row));
        }))
        return;
    // The position is in viewport coordinates, as it is for indexAt above, so the viewport maps it
    // and not the list.
    run_menu(menu, m_list->viewport()->mapToGlobal(pos));
}

// The search entries are about the mail under the pointer; the others act on all of targets.
void MailListColumn::fill_mail_entries(QMenu& menu, const store::MailRow& mail, const QList<qint64>& targets)
{
    // The address stands in for a missing or empty name. The menu shows at most 20 characters, but
    // the search gets the full text.
    const QString sender =
        mail.sender_name && !mail.sender_name->isEmpty() ? *mail.sender_name : mail.sender_address;
    const QString subject = mail.subject.value_or(QString());
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("🔍 この送信者で検索: %1").arg(sender.left(20))),
            &QAction::triggered, this, [this, sender] { Q_EMIT search_requested(sender, std::nullopt); });
    connect(menu.addAction(QStringLiteral("🔍 この件名で検索")), &QAction::triggered, this,
            [this, subject] { Q_EMIT search_requested(subject, std::nullopt); });
    menu.addSeparator();
    const auto folders = build_move_to_submenu(&menu);
    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        const std::optional<qint64> folder = it.value();
        // targets is captured by copy, so the entry acts on the mails chosen when the menu was
        // built, even if a refresh changes the selection meanwhile.
        connect(it.key(), &QAction::triggered, this,
                [this, targets, folder] { move_mails_to_folder(this, m_state, targets, folder); });
    }
    connect(menu.addAction(QStringLiteral("ルールに従って振り分け直す")), &QAction::triggered, this,
            [this, targets] { guarded(this, [&] { route_mails_by_rules(m_state, targets); }); });
    add_read_entries(menu, targets);
    connect(menu.addAction(QStringLiteral("🗑 削除")), &QAction::triggered, this,
            [this, targets] { delete_mails(targets); });
    // Offered only in the unsorted scope, and for the clicked mail alone, not for all targets. The
    // mail is copied into the handler because the parameter refers to a local of on_context_menu.
    if (m_state.scope().kind() == MailScope::Kind::Unsorted) {
        menu.addSeparator();
        connect(menu.addAction(QStringLiteral("📁 フォルダを作成して振り分ける")), &QAction::triggered, this,
                [this, mail] { create_folder_from_uncat_mail(mail); });
    }
}

// 既読にする while one of the mails is unread, 未読にする while one is read.
void MailListColumn::add_read_entries(QMenu& menu, const QList<qint64>& targets)
{
    bool any_read = false;
    bool any_unread = false;
    for (qint64 id : targets) {
        const std::optional<int> row = m_model->row_of(id);
        const store::MailRow* mail = row ? m_model->row_at(*row) : nullptr;
        // The conditional selects which flag to set. One read and one unread mail set both flags,
        // and the menu then offers both entries; ids without a row count for neither.
        if (mail != nullptr)
            (mail->is_read ? any_read : any_unread) = true;
    }
    const auto mark = [this, targets](bool read) {
        guarded(this, [&] { mark_mails_read(m_state, targets, read); });
    };
    if (any_unread)
        connect(menu.addAction(QStringLiteral("既読にする")), &QAction::triggered, this,
                [mark] { mark(true); });
    if (any_read)
        connect(menu.addAction(QStringLiteral("未読にする")), &QAction::triggered, this,
                [mark] { mark(false); });
}

// Builds the folder menu from two levels, root folders and their subfolders, and returns which
// folder each action stands for. No value stands for the unsorted entry. Nothing is connected
// here; the caller links each action to the move.
QHash<QAction*, std::optional<qint64>> MailListColumn::build_move_to_submenu(QMenu* parent_menu)
{
    QHash<QAction*, std::optional<qint64>> targets;
    QMenu* move_menu = parent_menu->addMenu(QStringLiteral("📂 フォルダへ移動"));
    for (const store::Folder& root : store::get_root_folders()) {
        const auto subfolders = store::get_subfolders(root.id);
        if (subfolders.empty()) {
            targets.insert(move_menu->addAction(QStringLiteral("📁 ") + root.name), root.id);
            continue;
        }
        // A root with subfolders becomes a submenu, whose title cannot be chosen as a target, so
        // the root gets an entry of its own inside it.
        QMenu* nested = move_menu->addMenu(QStringLiteral("📁 ") + root.name);
        targets.insert(nested->addAction(QStringLiteral("📁 %1（直接）").arg(root.name)), root.id);
        nested->addSeparator();
        for (const store::Folder& sub : subfolders)
            targets.insert(nested->addAction(QStringLiteral("\u3000📁 ") + sub.name), sub.id);
    }
    move_menu->addSeparator();
    targets.insert(move_menu->addAction(QStringLiteral("📂 未分類")), std::nullopt);
    return targets;
}

void MailListColumn::delete_mails(const QList<qint64>& mail_ids)
{
    // The Delete key can be pressed with neither a selection nor a current row; no question is
    // asked then.
    if (mail_ids.isEmpty())
        return;
    const QString which = mail_ids.size() == 1 ? QStringLiteral("このメール")
                                               : QStringLiteral("選択した%1件のメール").arg(mail_ids.size());
    if (!ask_delete(this, QStringLiteral("削除確認"),
                    QStringLiteral("%1をローカルから削除しますか？\n（サーバー上のメールは削除されません）")
                        .arg(which)))
        return;
    // The reading pane lets go of the mail before the views refresh.
    guarded(this, [&] { gui::delete_mails(m_state, mail_ids, [&] { Q_EMIT mails_deleted(mail_ids); }); });
}

// Asks for a folder name, proposing the sender's name or else the address, and has
// create_folder_for_sender do the rest. The result is reported in two places: the sorted callback
// reports success or an error of the re-sort, and the check at the end reports a folder made
// without an address to sort by.
void MailListColumn::create_folder_from_uncat_mail(const store::MailRow& mail)
{
    const QString address = mail.sender_address;
    const QString proposed = mail.sender_name && !mail.sender_name->isEmpty() ? *mail.sender_name : address;
    const auto answer = ask_text(
        this, QStringLiteral("フォルダを作成して振り分ける"),
        QStringLiteral("送信者: %1\n\n作成するフォルダ名を入力してください:").arg(address), proposed);
    // A cancelled prompt and a blank name both end here, before anything is created.
    if (!answer || answer->trimmed().isEmpty())
        return;
    const QString name = answer->trimmed();
    // The notice waits for the re-sort, which runs off the GUI thread.
    const auto sorted = [this, name, address](int, const QString& error) {
        if (!error.isEmpty()) {
            show_error(this, QStringLiteral("振り分けに失敗しました:\n%1").arg(error));
            return;
        }
        show_information(
            this, QStringLiteral("振り分け完了"),
            QStringLiteral("フォルダ「%1」を作成し、\n%2 のメールを振り分けました。\n"
                           "今後このアドレスからのメールは自動的にこのフォルダへ振り分けられます。")
                .arg(name, address));
    };
    // Three outcomes: no value when the call failed, false when the folder got no sender address,
    // and true when the notice is left to sorted.
    const std::optional<bool> assigned = guarded(
        this, [&] { return create_folder_for_sender(m_state, name, address, mail.id, this, sorted); });
    if (assigned && !*assigned)
        show_information(
            this, QStringLiteral("作成完了"),
            QStringLiteral("フォルダ「%1」を作成しました。\n"
                           "（送信者アドレスが不明なため、フォルダ管理から手動で設定してください）")
                .arg(name));
}

} // namespace gui
