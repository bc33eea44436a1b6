// The folder sidebar: accounts, all mail, the folder tree with unread counts, unsorted mail; its
// selection, its context menu with the quick folder operations, and marking read.
#include "gui/appearance_access.h"
#include "gui/folder_tree_widget.h"
#include "gui/icons.h"
#include "gui/mail_list_item.h"
#include "gui/mail_list_widget.h"
#include "gui/main_window.h"
#include "gui/main_window_constants.h"
#include "gui/page_placeholder.h"
#include "gui/ui_prompts.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/mails.h"

#include <QMenu>
#include <QSet>

namespace {

void _apply_counts(QTreeWidgetItem* row, int unread, int total, const QString& accent)
{
    if (unread > 0) {
        QFont bold = row->font(0);
        bold.setBold(true);
        row->setForeground(0, QColor(accent));
        row->setFont(0, bold);
        row->setText(1, QString::number(unread));
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        row->setForeground(1, QColor(accent));
        row->setFont(1, bold);
    }
    row->setToolTip(0, QStringLiteral("未読 %1 件 / 合計 %2 件").arg(unread).arg(total));
}

QTreeWidgetItem* _row(const QString& text, const QString& kind, const QVariant& id)
{
    auto* row = new QTreeWidgetItem;
    row->setText(0, text);
    row->setData(0, TREE_ROLE_TYPE, kind);
    row->setData(0, TREE_ROLE_ID, id);
    return row;
}

// Walks rows depth first in display order; stops when visit returns true.
template <typename Visit> void _walk(QTreeWidget* tree, Visit&& visit)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree->topLevelItem(i);
        if (visit(top))
            return;
        for (int j = 0; j < top->childCount(); ++j) {
            if (visit(top->child(j)))
                return;
        }
    }
}

} // namespace

void MainWindow::_refresh_folder_tree()
{
    const bool was_blocked = m_folder_tree->blockSignals(true);
    m_folder_tree->clear();
    try {
        const QString accent = gui::accent_color();
        const QString muted_grey = gui::muted_grey();
        for (const store::Account& account : store::get_all_accounts_without_passwords())
            m_folder_tree->addTopLevelItem(_add_account_row(account.email, account.id, account.color));
        m_folder_tree->addTopLevelItem(_make_counted_row(QStringLiteral("📥 すべて"), TREE_TYPE_ALL,
                                                         QVariant(),
                                                         store::get_unread_count(store::FOLDER_ALL, true),
                                                         store::get_mail_count(store::FOLDER_ALL), accent));
        _build_folder_rows(accent, muted_grey);
        m_folder_tree->addTopLevelItem(_make_counted_row(
            QStringLiteral("📂 未分類"), TREE_TYPE_UNCAT, QVariant::fromValue(store::FOLDER_NONE),
            store::get_unread_count(store::FOLDER_NONE), store::get_mail_count(store::FOLDER_NONE), accent));
    } catch (const std::exception& e) {
        m_folder_tree->blockSignals(was_blocked);
        gui::show_error(this, e);
        return;
    }
    m_folder_tree->blockSignals(was_blocked);
    m_folder_tree->resizeColumnToContents(1);
    _restore_tree_selection();
}

QTreeWidgetItem* MainWindow::_add_account_row(const QString& email, qint64 account_id, const QString& color)
{
    QTreeWidgetItem* row = _row(email, TREE_TYPE_ACCOUNT, QVariant::fromValue(account_id));
    row->setIcon(0, _color_dot(color, 12));
    row->setForeground(0, QColor(color));
    row->setFlags(Qt::ItemIsEnabled);
    return row;
}

QTreeWidgetItem* MainWindow::_make_counted_row(const QString& text, const QString& kind, const QVariant& id,
                                               int unread, int total, const QString& accent)
{
    QTreeWidgetItem* row = _row(text, kind, id);
    _apply_counts(row, unread, total, accent);
    return row;
}

void MainWindow::_build_folder_rows(const QString& accent, const QString& muted_grey)
{
    for (const store::Folder& root : store::get_root_folders()) {
        QTreeWidgetItem* root_row = _make_counted_row(
            QStringLiteral("📁 ") + root.name, TREE_TYPE_FOLDER, QVariant::fromValue(root.id),
            store::get_unread_count(root.id, true), store::get_mail_count(root.id), accent);
        for (const store::Folder& sub : store::get_subfolders(root.id)) {
            if (sub.is_muted != 0) {
                QTreeWidgetItem* row =
                    _row(QStringLiteral("🔇 ") + sub.name, TREE_TYPE_FOLDER, QVariant::fromValue(sub.id));
                row->setForeground(0, QColor(muted_grey));
                root_row->addChild(row);
                continue;
            }
            root_row->addChild(_make_counted_row(QStringLiteral("  ") + sub.name, TREE_TYPE_FOLDER,
                                                 QVariant::fromValue(sub.id), store::get_unread_count(sub.id),
                                                 store::get_mail_count(sub.id), accent));
        }
        m_folder_tree->addTopLevelItem(root_row);
        root_row->setExpanded(true);
    }
}

// Makes the stored selection's row current without running the selection handler: a rebuild must not
// refill the list or bring the mail page forward. When the row is gone, the all-mail row is taken and
// the list is refreshed for it here.
void MainWindow::_restore_tree_selection()
{
    QTreeWidgetItem* match = nullptr;
    QTreeWidgetItem* all_row = nullptr;
    _walk(m_folder_tree, [&](QTreeWidgetItem* row) {
        const QString kind = row->data(0, TREE_ROLE_TYPE).toString();
        if (all_row == nullptr && kind == TREE_TYPE_ALL)
            all_row = row;
        if (kind == m_selected_tree_type && row->data(0, TREE_ROLE_ID) == m_selected_folder_id) {
            match = row;
            return true;
        }
        return false;
    });
    const bool was_blocked = m_folder_tree->blockSignals(true);
    m_folder_tree->setCurrentItem(match != nullptr ? match : all_row);
    m_folder_tree->blockSignals(was_blocked);
    if (match == nullptr) {
        m_selected_tree_type = TREE_TYPE_ALL;
        m_selected_folder_id = QVariant();
        _refresh_mail_list();
    }
}

void MainWindow::_on_folder_selected(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    if (current == nullptr)
        return;
    m_selected_tree_type = current->data(0, TREE_ROLE_TYPE).toString();
    m_selected_folder_id = current->data(0, TREE_ROLE_ID);
    _refresh_mail_list();
    _show_page(QStringLiteral("mail"));
}

void MainWindow::_on_folder_context_menu(const QPoint& pos)
{
    QTreeWidgetItem* item = m_folder_tree->itemAt(pos);
    QMenu menu(this);
    try {
        if (!_fill_folder_context_menu(menu, item))
            return;
    } catch (const std::exception& e) {
        gui::show_error(this, e);
        return;
    }
    // The entries carry out their actions through their triggered signals.
    gui::run_menu(menu, m_folder_tree->viewport()->mapToGlobal(pos));
}

bool MainWindow::_fill_folder_context_menu(QMenu& menu, QTreeWidgetItem* item)
{
    const auto add = [&](const QString& label, auto&& slot) {
        connect(menu.addAction(label), &QAction::triggered, this, slot);
    };
    const QString add_folder = QStringLiteral("📁 フォルダを追加");
    const QString mark_read = QStringLiteral("✓ すべて既読にする");
    if (item == nullptr) {
        add(add_folder, [this] { _quick_add_root_folder(); });
        return true;
    }
    const QString kind = item->data(0, TREE_ROLE_TYPE).toString();
    if (kind == TREE_TYPE_ALL || kind == TREE_TYPE_UNCAT) {
        const store::FolderSelector selector =
            kind == TREE_TYPE_ALL ? store::FOLDER_ALL : store::FolderSelector(store::FOLDER_NONE);
        add(add_folder, [this] { _quick_add_root_folder(); });
        add(mark_read, [this, selector] { _mark_folder_read(selector); });
        return true;
    }
    if (kind != TREE_TYPE_FOLDER)
        return false;
    const std::optional<store::Folder> folder = store::get_folder(item->data(0, TREE_ROLE_ID).toLongLong());
    if (!folder)
        return false;
    const qint64 id = folder->id;
    const QString name = folder->name;
    if (!folder->parent_id) {
        add(QStringLiteral("📁 サブフォルダを追加"), [this, id] { _quick_add_subfolder(id); });
        add(QStringLiteral("🔍 検索してサブフォルダを作成..."),
            [this, id] { _open_search_dialog(QString(), id); });
        menu.addSeparator();
    }
    add(QStringLiteral("⚙ 振り分けルールを編集..."), [this, id] { _open_folder_rules(id); });
    menu.addSeparator();
    add(mark_read, [this, id] { _mark_folder_read(id); });
    menu.addSeparator();
    add(QStringLiteral("名前を変更"), [this, id, name] { _quick_rename_folder(id, name); });
    menu.addSeparator();
    add(QStringLiteral("削除"), [this, id, name] { _quick_delete_folder(id, name); });
    return true;
}

void MainWindow::_quick_add_root_folder()
{
    const auto name =
        gui::ask_text(this, QStringLiteral("フォルダ追加"), QStringLiteral("フォルダ名を入力してください:"));
    if (!name || name->trimmed().isEmpty())
        return;
    try {
        store::create_folder(name->trimmed());
    } catch (const std::exception& e) {
        gui::show_error(this, e);
    }
    _refresh_folder_tree();
    _refresh_mail_list();
}

void MainWindow::_quick_add_subfolder(qint64 parent_id)
{
    const auto name = gui::ask_text(this, QStringLiteral("サブフォルダ追加"),
                                    QStringLiteral("サブフォルダ名を入力してください:"));
    if (!name || name->trimmed().isEmpty())
        return;
    try {
        store::create_folder(name->trimmed(), parent_id);
    } catch (const std::exception& e) {
        gui::show_error(this, e);
    }
    _refresh_folder_tree();
}

void MainWindow::_quick_rename_folder(qint64 folder_id, const QString& current_name)
{
    const auto name = gui::ask_text(this, QStringLiteral("名前を変更"),
                                    QStringLiteral("新しいフォルダ名を入力してください:"), current_name);
    if (!name || name->trimmed().isEmpty())
        return;
    try {
        store::rename_folder(folder_id, name->trimmed());
    } catch (const std::exception& e) {
        gui::show_error(this, e);
    }
    _refresh_folder_tree();
}

void MainWindow::_quick_delete_folder(qint64 folder_id, const QString& folder_name)
{
    try {
        const auto subfolders = store::get_subfolders(folder_id);
        QString question = QStringLiteral("フォルダ「%1」を削除しますか？").arg(folder_name);
        if (!subfolders.empty())
            question += QStringLiteral("\nサブフォルダ %1 件も合わせて削除されます。").arg(subfolders.size());
        question += QStringLiteral("\n振り分け済みのメールは「未分類」に移動します。");
        if (!gui::ask_yes_no(this, QStringLiteral("削除確認"), question))
            return;
        store::delete_folder(folder_id);
    } catch (const std::exception& e) {
        gui::show_error(this, e);
        return;
    }
    m_selected_tree_type = TREE_TYPE_ALL;
    m_selected_folder_id = QVariant();
    _refresh_folder_tree();
    _refresh_mail_list();
}

void MainWindow::_open_folder_rules(qint64 folder_id)
{
    _show_page(QStringLiteral("rules"));
    try {
        m_rules_page->select_folder(folder_id);
    } catch (const std::exception& e) {
        gui::show_error(this, e);
    }
}

void MainWindow::_mark_folder_read(store::FolderSelector folder_id)
{
    // The rows of the list that the selector covers: all, the unsorted ones, or those of the folder and
    // its subfolders. Rows of other folders keep their state.
    QSet<qint64> covered;
    const bool unsorted = folder_id == store::FOLDER_NONE;
    try {
        store::mark_folder_read(folder_id);
        if (folder_id && !unsorted) {
            covered.insert(*folder_id);
            for (const store::Folder& sub : store::get_subfolders(*folder_id))
                covered.insert(sub.id);
        }
    } catch (const std::exception& e) {
        gui::show_error(this, e);
        return;
    }
    for (int i = 0; i < m_mail_list->count(); ++i) {
        MailListItem* mail = as_mail_item(m_mail_list->item(i));
        if (mail == nullptr)
            continue;
        const std::optional<qint64> row_folder = mail->folder_id();
        if (!folder_id || (unsorted && !row_folder) || (row_folder && covered.contains(*row_folder)))
            mail->mark_read();
    }
    _refresh_folder_tree();
    _update_status();
}
