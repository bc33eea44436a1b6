// The mail page's list column: search box, year and month filter, the mail list with its context menu,
// moving, deleting, and creating a folder from an unsorted mail.
#include "gui/mail_item_delegate.h"
#include "gui/mail_list_item.h"
#include "gui/mail_list_widget.h"
#include "gui/main_window.h"
#include "gui/main_window_constants.h"
#include "gui/ui_prompts.h"
#include "store/folders.h"
#include "store/mails.h"
#include "store/permissions.h"
#include "store/routing.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

// The rows come from one query in _refresh_mail_list, which combines the selected sidebar row, the
// search text and the year and month range; the filter controls and the actions on mails call it
// after a change instead of editing rows in place. The signals of the list and the year box are
// blocked while they are refilled, so that a refill does not count as a choice by the user. The
// context menu reads its mail afresh from the store and passes ids on to the move and delete
// methods, which also refresh the folder tree.
QWidget* MainWindow::_build_mail_page()
{
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(_build_list_column());
    splitter->addWidget(_build_reading_pane());
    splitter->setSizes({280, 620});
    return splitter;
}

QWidget* MainWindow::_build_list_column()
{
    auto* column = new QWidget(this);
    column->setMinimumWidth(240);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    m_search_edit = new QLineEdit(column);
    m_search_edit->setPlaceholderText(QStringLiteral("件名・送信者・本文を検索..."));
    // Runs at each change of the text, so every keystroke queries the store.
    connect(m_search_edit, &QLineEdit::textChanged, this, &MainWindow::_refresh_mail_list);
    layout->addWidget(m_search_edit);

    auto* date_row = new QHBoxLayout;
    date_row->setSpacing(4);
    date_row->addWidget(new QLabel(QStringLiteral("年:"), column));
    m_year_combo = new QComboBox(column);
    m_year_combo->setFixedWidth(80);
    date_row->addWidget(m_year_combo);
    date_row->addWidget(new QLabel(QStringLiteral("月:"), column));
    m_month_combo = new QComboBox(column);
    m_month_combo->setFixedWidth(88);
    // With this entry at index 0, the index of a month entry equals its number, 3 for March, and
    // _get_date_range relies on that.
    m_month_combo->addItem(QStringLiteral("すべて"));
    for (int month = 1; month <= 12; ++month)
        m_month_combo->addItem(QStringLiteral("%1月").arg(month));
    m_month_combo->setEnabled(false);
    date_row->addWidget(m_month_combo);
    auto* clear = new QPushButton(QStringLiteral("✕"), column);
    clear->setFixedSize(28, 24);
    clear->setToolTip(QStringLiteral("年月フィルタをクリア"));
    date_row->addWidget(clear);
    date_row->addStretch();
    layout->addLayout(date_row);
    _refresh_year_combo();
    connect(m_year_combo, &QComboBox::currentIndexChanged, this, &MainWindow::_on_year_changed);
    connect(m_month_combo, &QComboBox::currentIndexChanged, this, &MainWindow::_refresh_mail_list);
    connect(clear, &QPushButton::clicked, this, &MainWindow::_clear_date_filter);

    m_mail_list = new MailListWidget(column);
    m_mail_list->setSpacing(2);
    // Every row is two lines of the same font: sizing the first row only spares a text layout of every
    // row at each refresh (the cost of a refresh of many thousand mails). Longer texts are elided at the
    // list's width instead of widening the list.
    m_mail_list->setUniformItemSizes(true);
    m_mail_list->setItemDelegate(new MailItemDelegate(m_mail_list));
    m_mail_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_mail_list, &QListWidget::currentItemChanged, this, &MainWindow::_on_mail_selected);
    connect(m_mail_list, &QWidget::customContextMenuRequested, this, &MainWindow::_on_mail_list_context_menu);
    layout->addWidget(m_mail_list, 1);
    return column;
}

// A folder row selects by its id and the unsorted row by FOLDER_NONE. An account row keeps
// FOLDER_ALL and drops the other accounts' mails in the loop, so its query still reads the mail of
// all accounts. A folder row with a null id lists all mail.
void MainWindow::_refresh_mail_list()
{
    // The list is created after the controls that call this method, so an early call has nothing
    // to fill.
    if (m_mail_list == nullptr)
        return;
    store::FolderSelector selector = store::FOLDER_ALL;
    std::optional<qint64> account_id;
    if (m_selected_tree_type == TREE_TYPE_UNCAT)
        selector = store::FOLDER_NONE;
    else if (m_selected_tree_type == TREE_TYPE_ACCOUNT)
        account_id = m_selected_folder_id.toLongLong(); // an account row lists that account's mail
    else if (m_selected_tree_type != TREE_TYPE_ALL && !m_selected_folder_id.isNull())
        selector = m_selected_folder_id.toLongLong();
    const auto [date_from, date_to] = _get_date_range();
    std::vector<store::MailRow> rows;
    try {
        // The query runs before the list is touched, so the old rows stay when it throws.
        rows = store::get_mails(selector, m_search_edit->text().trimmed(), date_from, date_to);
    } catch (const std::exception& e) {
        gui::show_error(this, e);
        return;
    }
    // Clearing changes the current item, which would run _on_mail_selected for a choice the user
    // did not make. The former state is put back afterwards instead of a plain false, so that a
    // block set by a caller survives.
    const bool was_blocked = m_mail_list->blockSignals(true);
    m_mail_list->clear();
    for (const store::MailRow& row : rows) {
        if (!account_id || row.account_id == *account_id)
            m_mail_list->addItem(new MailListItem(row));
    }
    m_mail_list->blockSignals(was_blocked);
}

// The choice is kept by its text, because positions shift when a year is added; a year that is
// gone falls back to the first entry, as does a failed query. The list is not refreshed from here,
// as the signals are blocked: a caller that needs it does so itself, as _on_fetch_done does.
void MainWindow::_refresh_year_combo()
{
    const bool was_blocked = m_year_combo->blockSignals(true);
    const QString remembered = m_year_combo->currentText();
    m_year_combo->clear();
    m_year_combo->addItem(QStringLiteral("すべて"));
    try {
        for (int year : store::get_mail_years())
            m_year_combo->addItem(QString::number(year));
    } catch (const std::exception& e) {
        gui::show_error(this, e);
    }
    const int index = m_year_combo->findText(remembered);
    m_year_combo->setCurrentIndex(index >= 0 ? index : 0);
    m_year_combo->blockSignals(was_blocked);
}

// Returns the first day of the chosen period and the first day of the period after it, or two null
// strings when no year is chosen. March 2024 gives 2024-03-01 and 2024-04-01, December 2024 gives
// 2024-12-01 and 2025-01-01, and 2024 without a month gives 2024-01-01 and 2025-01-01.
std::pair<QString, QString> MainWindow::_get_date_range() const
{
    if (m_year_combo->currentIndex() <= 0)
        return {};
    const int year = m_year_combo->currentText().toInt();
    const int month = m_month_combo->currentIndex();
    const auto day_one = [](int y, int m) {
        // The month is padded to two digits so that the order of the texts is the order of the
        // dates.
        return QStringLiteral("%1-%2-01").arg(y).arg(m, 2, 10, QLatin1Char('0'));
    };
    if (month <= 0)
        return {day_one(year, 1), day_one(year + 1, 1)};
    if (month == 12)
        return {day_one(year, 12), day_one(year + 1, 1)};
    return {day_one(year, month), day_one(year, month + 1)};
}

// _get_date_range ignores the month when no year is chosen, so the month box is reset and locked
// instead of showing a filter without effect.
void MainWindow::_on_year_changed(int index)
{
    if (index == 0)
        m_month_combo->setCurrentIndex(0);
    m_month_combo->setEnabled(index > 0);
    _refresh_mail_list();
}

// Both boxes are blocked so that the list is queried once at the end and not for each box.
// _on_year_changed does not run either, which is why the month box is disabled here.
void MainWindow::_clear_date_filter()
{
    const bool year_blocked = m_year_combo->blockSignals(true);
    const bool month_blocked = m_month_combo->blockSignals(true);
    m_year_combo->setCurrentIndex(0);
    m_month_combo->setCurrentIndex(0);
    m_month_combo->setEnabled(false);
    m_year_combo->blockSignals(year_blocked);
    m_month_combo->blockSignals(month_blocked);
    _refresh_mail_list();
}

// Without a mail under the pointer, or when the store no longer has it, the menu holds the general
// search entry alone. The lambdas copy ids and texts, because a refresh deletes the list items.
// The mail and the folders are read inside one try, so a store failure shows an error and no
// half-built menu.
void MainWindow::_on_mail_list_context_menu(const QPoint& pos)
{
    QMenu menu(this);
    const QString search_text = m_search_edit->text();
    connect(menu.addAction(QStringLiteral("🔍 検索...")), &QAction::triggered, this,
            [this, search_text] { _open_search_dialog(search_text); });
    std::optional<store::MailRow> mail;
    try {
        if (const MailListItem* item = as_mail_item(m_mail_list->itemAt(pos)))
            mail = store::get_mail(item->mail_id());
        if (mail) {
            const QString sender = mail->sender_name && !mail->sender_name->isEmpty() ? *mail->sender_name
                                                                                      : mail->sender_address;
            const QString subject = mail->subject.value_or(QString());
            const qint64 id = mail->id;
            menu.addSeparator();
            connect(menu.addAction(QStringLiteral("🔍 この送信者で検索: %1").arg(sender.left(20))),
                    &QAction::triggered, this, [this, sender] { _open_search_dialog(sender); });
            connect(menu.addAction(QStringLiteral("🔍 この件名で検索")), &QAction::triggered, this,
                    [this, subject] { _open_search_dialog(subject); });
            menu.addSeparator();
            const auto targets = _build_move_to_submenu(&menu);
            for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
                const std::optional<qint64> folder = it.value();
                connect(it.key(), &QAction::triggered, this,
                        [this, id, folder] { _move_mails_to_folder({id}, folder); });
            }
            connect(menu.addAction(QStringLiteral("🗑 削除")), &QAction::triggered, this,
                    [this, id] { _delete_mail(id); });
            if (m_selected_tree_type == TREE_TYPE_UNCAT) {
                menu.addSeparator();
                const store::MailRow row = *mail;
                connect(menu.addAction(QStringLiteral("📁 フォルダを作成して振り分ける")), &QAction::triggered,
                        this, [this, row] { _create_folder_from_uncat_mail(row); });
            }
        }
    } catch (const std::exception& e) {
        gui::show_error(this, e);
        return;
    }
    gui::run_menu(menu, m_mail_list->viewport()->mapToGlobal(pos));
}

// Returns the folder that each action stands for and leaves the connecting to the caller, which
// also catches what the store throws. A root with subfolders becomes a menu of its own, and its
// first entry is there because the menu's title cannot be picked as a target. The value nullopt
// means unsorted.
QHash<QAction*, std::optional<qint64>> MainWindow::_build_move_to_submenu(QMenu* parent_menu)
{
    QHash<QAction*, std::optional<qint64>> targets;
    QMenu* move_menu = parent_menu->addMenu(QStringLiteral("📂 フォルダへ移動"));
    for (const store::Folder& root : store::get_root_folders()) {
        const auto subfolders = store::get_subfolders(root.id);
        if (subfolders.empty()) {
            targets.insert(move_menu->addAction(QStringLiteral("📁 ") + root.name), root.id);
            continue;
        }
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

// Mails are moved one by one: if the third of five throws, the last two are not tried. The views
// are refreshed after a failure too, so that they show the moves already made.
void MainWindow::_move_mails_to_folder(const QList<qint64>& mail_ids, std::optional<qint64> folder_id)
{
    try {
        for (qint64 id : mail_ids)
            store::update_mail_folder(id, folder_id);
    } catch (const std::exception& e) {
        gui::show_error(this, e);
    }
    _refresh_folder_tree();
    _refresh_mail_list();
}

void MainWindow::_on_mail_dropped(const QList<qint64>& mail_ids, std::optional<qint64> folder_id)
{
    _move_mails_to_folder(mail_ids, folder_id);
}

void MainWindow::_delete_mail(qint64 mail_id)
{
    if (!gui::ask_yes_no(
            this, QStringLiteral("削除確認"),
            QStringLiteral("このメールをローカルから削除しますか？\n（サーバー上のメールは削除されません）")))
        return;
    try {
        store::delete_mail(mail_id);
    } catch (const std::exception& e) {
        gui::show_error(this, e);
        return;
    }
    // The refresh below blocks the list's signals, so _on_mail_selected does not run for the
    // vanished row and the reading pane has to be dealt with here. A refused or failed deletion
    // has returned before this and leaves the display as it was.
    _show_empty();
    _refresh_folder_tree();
    _refresh_mail_list();
    _update_status();
}

// With a known address, the address is tied to the new folder and all mail is sorted again, so the
// sender's other mails are considered too. With an empty address there is nothing to tie, and this
// one mail is moved by its id. Cancelling or entering a blank name changes nothing.
void MainWindow::_create_folder_from_uncat_mail(const store::MailRow& mail)
{
    const QString address = mail.sender_address;
    const QString proposed = mail.sender_name && !mail.sender_name->isEmpty() ? *mail.sender_name : address;
    const auto answer = gui::ask_text(
        this, QStringLiteral("フォルダを作成して振り分ける"),
        QStringLiteral("送信者: %1\n\n作成するフォルダ名を入力してください:").arg(address), proposed);
    if (!answer || answer->trimmed().isEmpty())
        return;
    const QString name = answer->trimmed();
    try {
        const qint64 folder_id = store::create_folder(name);
        if (!address.isEmpty()) {
            // The assignment has to be stored before the re-sorting, which could not take the new
            // folder into account otherwise.
            store::assign_whitelist_to_folder(store::get_or_create_whitelist(address), folder_id);
            store::reroute_all_mails();
            gui::show_information(
                this, QStringLiteral("振り分け完了"),
                QStringLiteral("フォルダ「%1」を作成し、\n%2 のメールを振り分けました。\n"
                               "今後このアドレスからのメールは自動的にこのフォルダへ振り分けられます。")
                    .arg(name, address));
        } else {
            store::update_mail_folder(mail.id, folder_id);
            gui::show_information(
                this, QStringLiteral("作成完了"),
                QStringLiteral("フォルダ「%1」を作成しました。\n"
                               "（送信者アドレスが不明なため、フォルダ管理から手動で設定してください）")
                    .arg(name));
        }
    } catch (const std::exception& e) {
        gui::show_error(this, e);
    }
    // Also reached after an error, since the folder may already exist by then and has to appear in
    // the tree.
    _refresh_folder_tree();
    _refresh_mail_list();
}

void MainWindow::_open_search_dialog(const QString& initial_text, std::optional<qint64>)
{
    // The search dialog is still to come; the opener's contract (views refreshed afterwards) holds already.
    gui::show_information(
        this, QStringLiteral("検索"),
        QStringLiteral("検索ダイアログは今後のバージョンで利用できます。\n検索語: %1").arg(initial_text));
    _refresh_folder_tree();
    _refresh_mail_list();
}
