#include "gui/sidebar/folder_sidebar.h"

#include "gui/actions/folder_actions.h"
#include "gui/actions/mail_actions.h"
#include "gui/app_state.h"
#include "gui/common/appearance_access.h"
#include "gui/common/guarded.h"
#include "gui/common/icons.h"
#include "gui/common/ui_prompts.h"
#include "gui/sidebar/folder_tree_widget.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/held_back.h"

#include <QFrame>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace gui {
namespace {

const QString ALL_TEXT = QStringLiteral("📥 すべて");
const QString UNSORTED_TEXT = QStringLiteral("📂 未分類");

QTreeWidgetItem* make_row(const QString& text, const MailScope& scope)
{
    auto* row = new QTreeWidgetItem;
    row->setText(0, text);
    FolderTreeWidget::set_scope(row, scope);
    return row;
}

// Shows the counts on a row: the unread number in the second column and the row in bold and the accent
// colour while there is unread mail, the numbers in the tool tip and, for screen readers, in the
// accessible description. Works on a fresh row and on one that showed other counts before.
void apply_counts(QTreeWidgetItem* row, const store::FolderCounts& counts, const QString& accent)
{
    QFont font = row->font(0);
    font.setBold(counts.unread > 0);
    row->setFont(0, font);
    row->setFont(1, font);
    if (counts.unread > 0) {
        row->setForeground(0, QColor(accent));
        row->setText(1, QString::number(counts.unread));
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        row->setForeground(1, QColor(accent));
    } else {
        row->setData(0, Qt::ForegroundRole, QVariant());
        row->setData(1, Qt::ForegroundRole, QVariant());
        row->setText(1, QString());
    }
    const QString summary = QStringLiteral("未読 %1 件 / 合計 %2 件").arg(counts.unread).arg(counts.total);
    row->setToolTip(0, summary);
    row->setData(0, Qt::AccessibleDescriptionRole, summary);
}

// Walks rows depth first in display order; stops when visit returns true.
template <typename Visit> void walk(QTreeWidget* tree, Visit&& visit)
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

// The counts a row shows, or empty for a row without counts (accounts, muted subfolders).
std::optional<store::FolderCounts> counts_for(const QTreeWidgetItem* row, const store::SidebarCounts& counts)
{
    const std::optional<MailScope> scope = FolderTreeWidget::scope_of(row);
    if (!scope || row->data(0, FolderTreeWidget::MutedRole).toBool())
        return std::nullopt;
    switch (scope->kind()) {
    case MailScope::Kind::All:
        return counts.all;
    case MailScope::Kind::Unsorted:
        return counts.unsorted;
    case MailScope::Kind::Folder: {
        const auto found = counts.folders.find(scope->id());
        return found != counts.folders.end() ? found->second : store::FolderCounts{};
    }
    case MailScope::Kind::Account:
        break;
    }
    return std::nullopt;
}

} // namespace

FolderSidebar::FolderSidebar(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("sidebarPanel"));
    setMinimumWidth(190);
    setMaximumWidth(400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(8);

    m_pending_button = new QPushButton(QStringLiteral("許可待ちの差出人"), this);
    m_pending_button->setObjectName(QStringLiteral("pendingTrayBtn"));
    connect(m_pending_button, &QPushButton::clicked, this, [this] { Q_EMIT page_requested(Page::Pending); });
    layout->addWidget(m_pending_button);

    m_tree = new FolderTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("folderSidebar"));
    m_tree->setAccessibleName(QStringLiteral("フォルダ一覧"));
    m_tree->setColumnCount(2);
    m_tree->setHeaderHidden(true);
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { on_current_row_changed(current); });
    // A click on the row that is current already changes no row, but still means "show me this mail"
    // when a management page is in front.
    for (auto chosen : {&QTreeWidget::itemClicked, &QTreeWidget::itemActivated}) {
        connect(m_tree, chosen, this, [this](QTreeWidgetItem* item) {
            if (item == m_tree->currentItem() && FolderTreeWidget::scope_of(item))
                Q_EMIT page_requested(Page::Mail);
        });
    }
    connect(m_tree, &QWidget::customContextMenuRequested, this, &FolderSidebar::on_context_menu);
    connect(m_tree, &FolderTreeWidget::mail_dropped, this, &FolderSidebar::move_dropped_mail);
    layout->addWidget(m_tree, 1);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    build_nav_buttons(this, layout);

    connect(&m_state, &AppState::scope_changed, this, &FolderSidebar::select_scope_row);
    for (auto changed :
         {&AppState::folders_changed, &AppState::accounts_changed, &AppState::appearance_changed})
        connect(&m_state, changed, this, &FolderSidebar::refresh);
    // A fetch ends in mail_changed alone; it may have added pending senders too.
    for (auto changed : {&AppState::mail_changed, &AppState::pending_changed}) {
        connect(&m_state, changed, this, [this] {
            update_pending_badge();
            refresh();
        });
    }
    connect(&m_state, &AppState::unread_changed, this, &FolderSidebar::refresh_counts);
    refresh();
    update_pending_badge();
}

void FolderSidebar::build_nav_buttons(QWidget* panel, QVBoxLayout* layout)
{
    const std::pair<Page, QString> nav[] = {{Page::Rules, QStringLiteral("振り分けルール")},
                                            {Page::Accounts, QStringLiteral("アカウント")},
                                            {Page::Appearance, QStringLiteral("外観")}};
    for (const auto& [page, label] : nav) {
        auto* button = new QPushButton(label, panel);
        button->setObjectName(QStringLiteral("navLinkBtn"));
        button->setCheckable(true);
        // toggled, not clicked: a screen reader's toggle action changes the state without a click.
        connect(button, &QPushButton::toggled, this,
                [this, target = page] { Q_EMIT page_requested(target); });
        m_nav_buttons.insert(page, button);
        layout->addWidget(button);
    }
}

void FolderSidebar::set_current_page(Page page)
{
    for (auto it = m_nav_buttons.cbegin(); it != m_nav_buttons.cend(); ++it) {
        const bool was_blocked = it.value()->blockSignals(true);
        it.value()->setChecked(it.key() == page);
        it.value()->blockSignals(was_blocked);
    }
}

void FolderSidebar::refresh()
{
    const bool was_blocked = m_tree->blockSignals(true);
    m_tree->clear();
    try {
        const QString accent = accent_text_color();
        for (const store::Account& account : store::get_all_accounts_without_passwords()) {
            QTreeWidgetItem* row = make_row(account.email, MailScope::account(account.id));
            row->setIcon(0, color_dot(account.color, 12));
            row->setForeground(0, QColor(account.color));
            row->setFlags(Qt::ItemIsEnabled);
            m_tree->addTopLevelItem(row);
        }
        m_tree->addTopLevelItem(make_row(ALL_TEXT, MailScope::all()));
        build_folder_rows(muted_grey());
        m_tree->addTopLevelItem(make_row(UNSORTED_TEXT, MailScope::unsorted()));
        const store::SidebarCounts counts = store::get_folder_counts();
        walk(m_tree, [&](QTreeWidgetItem* row) {
            if (const auto shown = counts_for(row, counts))
                apply_counts(row, *shown, accent);
            return false;
        });
    } catch (const std::exception& e) {
        m_tree->blockSignals(was_blocked);
        show_error(this, e);
        return;
    }
    m_tree->blockSignals(was_blocked);
    m_tree->resizeColumnToContents(1);
    m_tree->update_density();
    select_scope_row();
}

void FolderSidebar::build_folder_rows(const QString& muted_grey)
{
    for (const store::Folder& root : store::get_root_folders()) {
        // A muted root keeps its counts: they are those of its subfolders that are not muted.
        const QString mark = root.is_muted ? QStringLiteral("🔇 ") : QStringLiteral("📁 ");
        QTreeWidgetItem* root_row = make_row(mark + root.name, MailScope::folder(root.id));
        for (const store::Folder& sub : store::get_subfolders(root.id)) {
            if (sub.is_muted) {
                // A muted subfolder shows no counts at all.
                QTreeWidgetItem* row = make_row(QStringLiteral("🔇 ") + sub.name, MailScope::folder(sub.id));
                row->setData(0, FolderTreeWidget::MutedRole, true);
                row->setForeground(0, QColor(muted_grey));
                root_row->addChild(row);
                continue;
            }
            root_row->addChild(make_row(QStringLiteral("  ") + sub.name, MailScope::folder(sub.id)));
        }
        m_tree->addTopLevelItem(root_row);
        root_row->setExpanded(true);
    }
}

void FolderSidebar::refresh_counts()
{
    try {
        const store::SidebarCounts counts = store::get_folder_counts();
        const QString accent = accent_text_color();
        walk(m_tree, [&](QTreeWidgetItem* row) {
            if (const auto shown = counts_for(row, counts))
                apply_counts(row, *shown, accent);
            return false;
        });
    } catch (const std::exception& e) {
        show_error(this, e);
        return;
    }
    m_tree->resizeColumnToContents(1);
}

// Makes the scope's row current without running the selection handler: a rebuild must not bring the mail
// page forward. When the row is gone, the all-mail row is taken and all mail becomes the scope.
void FolderSidebar::select_scope_row()
{
    QTreeWidgetItem* match = nullptr;
    QTreeWidgetItem* all_row = nullptr;
    walk(m_tree, [&](QTreeWidgetItem* row) {
        const std::optional<MailScope> scope = FolderTreeWidget::scope_of(row);
        if (all_row == nullptr && scope == MailScope::all())
            all_row = row;
        if (scope == m_state.scope()) {
            match = row;
            return true;
        }
        return false;
    });
    const bool was_blocked = m_tree->blockSignals(true);
    m_tree->setCurrentItem(match != nullptr ? match : all_row);
    m_tree->blockSignals(was_blocked);
    if (match == nullptr)
        m_state.set_scope(MailScope::all());
}

void FolderSidebar::on_current_row_changed(QTreeWidgetItem* current)
{
    const std::optional<MailScope> scope = FolderTreeWidget::scope_of(current);
    if (!scope)
        return;
    m_state.set_scope(*scope);
    Q_EMIT page_requested(Page::Mail);
}

void FolderSidebar::update_pending_badge()
{
    guarded(this, [&] {
        const int count = store::get_pending_count() + store::get_held_back_count();
        m_pending_button->setText(count != 0 ? QStringLiteral("許可待ちの差出人  (%1)").arg(count)
                                             : QStringLiteral("許可待ちの差出人"));
    });
}

void FolderSidebar::on_context_menu(const QPoint& pos)
{
    QTreeWidgetItem* item = m_tree->itemAt(pos);
    QMenu menu(this);
    try {
        if (!fill_context_menu(menu, item))
            return;
    } catch (const std::exception& e) {
        show_error(this, e);
        return;
    }
    // The entries carry out their actions through their triggered signals.
    run_menu(menu, m_tree->viewport()->mapToGlobal(pos));
}

bool FolderSidebar::fill_context_menu(QMenu& menu, QTreeWidgetItem* item)
{
    const auto add = [&](const QString& label, auto&& slot) {
        connect(menu.addAction(label), &QAction::triggered, this, slot);
    };
    const QString add_folder = QStringLiteral("📁 フォルダを追加");
    const QString mark_read = QStringLiteral("✓ すべて既読にする");
    if (item == nullptr) {
        add(add_folder, [this] { quick_add_root_folder(); });
        return true;
    }
    const std::optional<MailScope> scope = FolderTreeWidget::scope_of(item);
    if (!scope || scope->kind() == MailScope::Kind::Account)
        return false;
    if (scope->kind() != MailScope::Kind::Folder) {
        const store::FolderSelector selector = scope->selector();
        add(add_folder, [this] { quick_add_root_folder(); });
        add(mark_read, [this, selector] { mark_folder_read(selector); });
        return true;
    }
    const std::optional<store::Folder> folder = store::get_folder(scope->id());
    if (!folder)
        return false;
    const qint64 id = folder->id;
    const QString name = folder->name;
    if (!folder->parent_id) {
        add(QStringLiteral("📁 サブフォルダを追加"), [this, id] { quick_add_subfolder(id); });
        add(QStringLiteral("🔍 検索してサブフォルダを作成..."),
            [this, id] { Q_EMIT search_requested(QString(), id); });
        menu.addSeparator();
    }
    add(QStringLiteral("⚙ 振り分けルールを編集..."), [this, id] { Q_EMIT folder_rules_requested(id); });
    menu.addSeparator();
    add(mark_read, [this, id] { mark_folder_read(id); });
    menu.addSeparator();
    add(QStringLiteral("名前を変更"), [this, id, name] { quick_rename_folder(id, name); });
    menu.addSeparator();
    add(QStringLiteral("削除"), [this, id, name] { quick_delete_folder(id, name); });
    return true;
}

void FolderSidebar::quick_add_root_folder()
{
    const auto name =
        ask_text(this, QStringLiteral("フォルダ追加"), QStringLiteral("フォルダ名を入力してください:"));
    if (!name || name->trimmed().isEmpty())
        return;
    guarded(this, [&] { create_root_folder(m_state, name->trimmed()); });
}

void FolderSidebar::quick_add_subfolder(qint64 parent_id)
{
    const auto name = ask_text(this, QStringLiteral("サブフォルダ追加"),
                               QStringLiteral("サブフォルダ名を入力してください:"));
    if (!name || name->trimmed().isEmpty())
        return;
    guarded(this, [&] { create_subfolder(m_state, name->trimmed(), parent_id); });
}

void FolderSidebar::quick_rename_folder(qint64 folder_id, const QString& current_name)
{
    const auto name = ask_text(this, QStringLiteral("名前を変更"),
                               QStringLiteral("新しいフォルダ名を入力してください:"), current_name);
    if (!name || name->trimmed().isEmpty())
        return;
    guarded(this, [&] { rename_folder(m_state, folder_id, name->trimmed()); });
}

void FolderSidebar::quick_delete_folder(qint64 folder_id, const QString& folder_name)
{
    guarded(this, [&] {
        const auto subfolders = store::get_subfolders(folder_id);
        QString question = QStringLiteral("フォルダ「%1」を削除しますか？").arg(folder_name);
        if (!subfolders.empty())
            question += QStringLiteral("\nサブフォルダ %1 件も合わせて削除されます。").arg(subfolders.size());
        question += QStringLiteral("\n振り分け済みのメールは「未分類」に移動します。");
        if (!ask_delete(this, QStringLiteral("削除確認"), question))
            return;
        delete_folder(m_state, folder_id, ScopeAfterDelete::ShowAll);
    });
}

void FolderSidebar::mark_folder_read(store::FolderSelector folder_id)
{
    guarded(this, [&] { gui::mark_folder_read(m_state, folder_id); });
}

void FolderSidebar::move_dropped_mail(const QList<qint64>& mail_ids, std::optional<qint64> folder_id)
{
    move_mails_to_folder(this, m_state, mail_ids, folder_id);
}

} // namespace gui
