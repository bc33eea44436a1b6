/*
 * Builds the sorting-rules page and drives it from the current tree row. on_current_item turns
 * that row into m_selected (a root folder id) or m_unassigned, never both at once; panel
 * visibility, the sender list and the subfolder panel all follow from these two, so they are set
 * before show_panel and reload_senders run. Writes go through the gui action functions with
 * m_state, after which the tree or the sender list is read from the store again. rebuild_tree
 * keeps the tree's signals blocked while it fills the rows, then calls on_current_item itself
 * once.
 */
#include "gui/pages/rules_page.h"

#include "gui/actions/folder_actions.h"
#include "gui/actions/sender_actions.h"
#include "gui/app_state.h"
#include "gui/common/entry_prompts.h"
#include "gui/common/guarded.h"
#include "gui/common/named_button.h"
#include "gui/common/ui_prompts.h"
#include "gui/pages/permission_settings.h"
#include "gui/pages/subfolder_panel.h"
#include "store/folders.h"
#include "store/permissions.h"
#include "store/text.h"

#include <QAction>
#include <QCursor>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace gui {

// This is display text only. The row is recognised by its KIND_ROLE value, so a real folder with
// the same name is not mistaken for it.
const QString RulesPage::UNASSIGNED_ROW = QStringLiteral("フォルダ指定なし");

namespace {

// Holds a folder id in the tree rows but a whitelist entry id in the sender list; the two must not
// be mixed.
constexpr int ID_ROLE = Qt::UserRole;
// Holds a RowKind as int, set on every tree row. The unassigned row carries this role alone and
// has no ID_ROLE value.
constexpr int KIND_ROLE = Qt::UserRole + 1;

QString sender_text(const store::WhitelistEntry& entry)
{
    const QString name = entry.display_name.value_or(QString());
    return name.isEmpty() ? entry.address : QStringLiteral("%1  （%2）").arg(entry.address, name);
}

} // namespace

// build_panel has to finish before the first refresh, because on_current_item uses the name field,
// the sender list and the subfolder panel. The tree has no rows until then, so its signal cannot
// arrive too early.
RulesPage::RulesPage(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* title = new QLabel(QStringLiteral("振り分けルール"), this);
    title->setObjectName(QStringLiteral("cardTitle"));
    layout->addWidget(title);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(build_tree_side());
    auto* scroll = new QScrollArea(splitter);
    // The panel takes the width of the viewport, which lets the word-wrapped hints break to fit;
    // what is too tall scrolls.
    scroll->setWidgetResizable(true);
    scroll->setWidget(build_panel());
    splitter->addWidget(scroll);
    splitter->setSizes({220, 620});
    layout->addWidget(splitter, 1);

    // Puts the page in its empty state first, so the groups are hidden even if the refresh below
    // fails while reading the store.
    show_panel(false);
    guarded(this, [this] { refresh(); });
}

QWidget* RulesPage::build_tree_side()
{
    auto* side = new QWidget(this);
    side->setMaximumWidth(260);
    auto* layout = new QVBoxLayout(side);
    layout->setContentsMargins(0, 8, 4, 0);
    layout->addWidget(new QLabel(QStringLiteral("フォルダ"), side));
    m_tree = new QTreeWidget(side);
    m_tree->setHeaderHidden(true);
    m_tree->setAccessibleName(QStringLiteral("フォルダ"));
    layout->addWidget(m_tree);
    auto* buttons = new QHBoxLayout;
    m_add_folder = named_button(QStringLiteral("＋ フォルダ"), "secondaryBtn", side);
    m_delete_folder = named_button(QStringLiteral("削除"), "dangerLink", side);
    // The visible text is the same as on the sender's delete button, so the accessible names have
    // to tell the two apart.
    m_delete_folder->setAccessibleName(QStringLiteral("フォルダを削除"));
    // Stays disabled until on_current_item meets a folder row; the unassigned row and an empty
    // tree disable it again.
    m_delete_folder->setEnabled(false);
    buttons->addWidget(m_add_folder);
    buttons->addWidget(m_delete_folder);
    layout->addLayout(buttons);

    // Serves changes made by the user. Changes made by rebuild_tree do not come through here,
    // because it blocks the tree's signals.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        guarded(this, [this, current] { on_current_item(current); });
    });
    connect(m_add_folder, &QPushButton::clicked, this, &RulesPage::add_root_folder);
    connect(m_delete_folder, &QPushButton::clicked, this, &RulesPage::delete_root_folder);
    return side;
}

QWidget* RulesPage::build_panel()
{
    auto* panel = new QWidget(this);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(8, 8, 12, 12);
    layout->setSpacing(10);
    m_placeholder = new QLabel(QStringLiteral("フォルダを選択してください"), panel);
    m_placeholder->setObjectName(QStringLiteral("mutedHint"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_placeholder);

    m_name_group = new QGroupBox(QStringLiteral("フォルダ名"), panel);
    auto* name_row = new QHBoxLayout(m_name_group);
    m_name_edit = new QLineEdit(m_name_group);
    m_name_edit->setAccessibleName(QStringLiteral("フォルダ名"));
    m_rename = named_button(QStringLiteral("変更"), "primaryBtn", m_name_group);
    name_row->addWidget(m_name_edit);
    name_row->addWidget(m_rename);
    layout->addWidget(m_name_group);
    connect(m_rename, &QPushButton::clicked, this, &RulesPage::rename);

    m_sender_group = build_sender_group(panel);
    layout->addWidget(m_sender_group);
    m_subfolder_panel = new SubfolderPanel(m_state, panel);
    layout->addWidget(m_subfolder_panel);
    // The signal is delivered directly, while the panel's own method is still running, so the
    // refresh may give the panel another root before that method returns.
    connect(m_subfolder_panel, &SubfolderPanel::folder_gone, this,
            [this] { guarded(this, [this] { refresh(); }); });
    // A changed set of subfolders affects the tree but not the subject keywords, so the full
    // refresh is not needed.
    connect(m_subfolder_panel, &SubfolderPanel::subfolders_changed, this,
            [this] { guarded(this, [this] { rebuild_tree(); }); });

    // Everything from here down is left out of show_panel and stays usable when no folder is
    // selected.
    auto* line = new QFrame(panel);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    m_settings = new PermissionSettings(m_state, panel);
    layout->addWidget(m_settings);
    connect(m_settings, &PermissionSettings::whitelist_imported, this,
            [this] { guarded(this, [this] { reload_senders(); }); });
    layout->addStretch();
    return panel;
}

// Serves both the folder view and the unassigned view. Both hints and all four buttons are created
// here, and show_panel chooses which of them fit the current view.
QGroupBox* RulesPage::build_sender_group(QWidget* parent)
{
    auto* group = new QGroupBox(QStringLiteral("許可する送信元"), parent);
    auto* layout = new QVBoxLayout(group);
    m_sender_hint = new QLabel(
        QStringLiteral("ここに登録した送信元だけがこのフォルダに入ります。追加すると同時に受信も許可されま"
                       "す（ホワイトリストと同じ1つのリストです）。"),
        group);
    m_sender_hint->setObjectName(QStringLiteral("mutedHint"));
    m_sender_hint->setWordWrap(true);
    layout->addWidget(m_sender_hint);
    m_unassigned_hint =
        new QLabel(QStringLiteral("受信は許可されていますが、どのフォルダにも割り当てられていない送信元です（"
                                  "サブフォルダへの直接の割り当てを含みます）。「フォルダへ移動」で振り分け"
                                  "先を決められます。"),
                   group);
    m_unassigned_hint->setObjectName(QStringLiteral("mutedHint"));
    m_unassigned_hint->setWordWrap(true);
    layout->addWidget(m_unassigned_hint);
    m_senders = new QListWidget(group);
    m_senders->setMaximumHeight(110);
    m_senders->setAccessibleName(QStringLiteral("許可する送信元"));
    layout->addWidget(m_senders);
    auto* buttons = new QHBoxLayout;
    m_add_address = named_button(QStringLiteral("＋ アドレスを追加"), "primaryBtn", group);
    m_add_domain = named_button(QStringLiteral("＋ ドメインを追加"), "primaryBtn", group);
    m_move_sender = named_button(QStringLiteral("📁 フォルダへ移動..."), "primaryBtn", group);
    m_delete_sender = named_button(QStringLiteral("削除"), "dangerLink", group);
    m_delete_sender->setAccessibleName(QStringLiteral("送信元を削除"));
    for (QPushButton* button : {m_add_address, m_add_domain, m_move_sender, m_delete_sender})
        buttons->addWidget(button);
    buttons->addStretch();
    layout->addLayout(buttons);

    // The lambdas also drop the checked flag that clicked carries; connected directly, it would
    // arrive as the domain argument.
    connect(m_add_address, &QPushButton::clicked, this, [this] { add_sender(false); });
    connect(m_add_domain, &QPushButton::clicked, this, [this] { add_sender(true); });
    connect(m_delete_sender, &QPushButton::clicked, this, &RulesPage::delete_sender);
    connect(m_move_sender, &QPushButton::clicked, this, &RulesPage::move_sender);
    return group;
}

// Does not catch errors itself: the constructor, the signal handlers and the write methods call it
// inside guarded.
void RulesPage::refresh()
{
    rebuild_tree();
    m_settings->reload_keywords();
}

void RulesPage::select_folder(qint64 folder_id)
{
    rebuild_tree(folder_id);
}

// Picks the row in this order: the wanted id, the unassigned row if it was shown, m_selected, the
// first root. Take root 3 with subfolder 7: clicking 7 leaves m_selected at 3, so a later call
// without an id lands on row 3, while rebuild_tree(7) lands on row 7.
void RulesPage::rebuild_tree(std::optional<qint64> wanted)
{
    // An id passed in wins over the unassigned row, so select_folder can leave that view.
    const bool want_unassigned = !wanted && m_unassigned;
    if (!wanted)
        wanted = m_selected;
    QTreeWidgetItem* remembered = nullptr;
    QTreeWidgetItem* first_root = nullptr;
    {
        // Without the blocker, clearing and selecting could run on_current_item on a half-built
        // tree. Only the tree's own signals are blocked; its model still updates the view.
        const QSignalBlocker blocker(m_tree);
        m_tree->clear();
        for (const store::Folder& root : store::get_root_folders()) {
            auto* item = new QTreeWidgetItem(m_tree, {QStringLiteral("📁 ") + root.name});
            item->setData(0, ID_ROLE, root.id);
            item->setData(0, KIND_ROLE, static_cast<int>(RowKind::Root));
            if (first_root == nullptr)
                first_root = item;
            // wanted may be empty here; an empty optional equals no id, so no row matches.
            if (root.id == wanted)
                remembered = item;
            for (const store::Folder& sub : store::get_subfolders(root.id)) {
                auto* child = new QTreeWidgetItem(item, {QStringLiteral("  ") + sub.name});
                child->setData(0, ID_ROLE, sub.id);
                child->setData(0, KIND_ROLE, static_cast<int>(RowKind::Subfolder));
                if (sub.id == wanted)
                    remembered = child;
            }
            item->setExpanded(true);
        }
        auto* unassigned = new QTreeWidgetItem(m_tree, {UNASSIGNED_ROW});
        unassigned->setData(0, KIND_ROLE, static_cast<int>(RowKind::Unassigned));
        if (want_unassigned)
            remembered = unassigned;
        // With no root folder both pointers are null. No row becomes current and the page shows
        // its placeholder, not the unassigned row.
        QTreeWidgetItem* chosen = remembered != nullptr ? remembered : first_root;
        m_tree->setCurrentItem(chosen);
    }
    // Called by hand because the signal was blocked, and also needed when the same folder is
    // selected again, since its name and senders may have changed.
    on_current_item(m_tree->currentItem());
}

// Brings the whole right side in line with the row. The state members are set first, because
// show_panel reads m_unassigned and reload_senders reads both.
void RulesPage::on_current_item(QTreeWidgetItem* item)
{
    if (item == nullptr) {
        m_selected.reset();
        m_unassigned = false;
        show_panel(false);
        m_delete_folder->setEnabled(false);
        return;
    }
    const auto kind = static_cast<RowKind>(item->data(0, KIND_ROLE).toInt());
    // Handled before any id is read, since this row has none.
    if (kind == RowKind::Unassigned) {
        m_selected.reset();
        m_unassigned = true;
        show_panel(false);
        m_delete_folder->setEnabled(false);
        reload_senders();
        return;
    }
    m_unassigned = false;
    const qint64 id = item->data(0, ID_ROLE).toLongLong();
    m_selected = id;
    const std::optional<store::Folder> folder = store::get_folder(id);
    if (!folder)
        return;
    m_name_edit->setText(folder->name);
    if (kind == RowKind::Root) {
        show_panel(true);
        reload_senders();
        m_subfolder_panel->rebuild(id);
        m_subfolder_panel->reset_keyword_area();
    } else {
        // From here on the root counts, not the clicked row. For subfolder 7 under root 3,
        // m_selected becomes 3, the name field and senders are those of 3, and 7 is only selected
        // inside the subfolder panel.
        m_selected = folder->parent_id;
        if (folder->parent_id) {
            if (const std::optional<store::Folder> parent = store::get_folder(*folder->parent_id))
                m_name_edit->setText(parent->name);
        }
        show_panel(true);
        reload_senders();
        // The subfolder list must hold this root's rows before select_subfolder can find the id in
        // it.
        m_subfolder_panel->rebuild(m_selected);
        m_subfolder_panel->select_subfolder(id);
    }
    m_delete_folder->setEnabled(true);
}

// Yields three views from root_shown and m_unassigned. A root shows everything except the move
// button and the unassigned hint; the unassigned row shows only the sender group, with that hint
// and the move button; neither leaves just the placeholder.
void RulesPage::show_panel(bool root_shown)
{
    m_placeholder->setVisible(!root_shown && !m_unassigned);
    m_name_group->setVisible(root_shown);
    m_sender_group->setVisible(root_shown || m_unassigned);
    m_subfolder_panel->setVisible(root_shown);
    m_sender_hint->setVisible(!m_unassigned);
    m_unassigned_hint->setVisible(m_unassigned);
    m_add_address->setVisible(!m_unassigned);
    m_add_domain->setVisible(!m_unassigned);
    m_move_sender->setVisible(m_unassigned);
}

// Fills the list for the current view; with neither a folder nor the unassigned row selected it
// stays empty.
void RulesPage::reload_senders()
{
    m_senders->clear();
    std::vector<store::WhitelistEntry> entries;
    if (m_unassigned) {
        QSet<qint64> roots;
        for (const store::Folder& root : store::get_root_folders())
            roots.insert(root.id);
        for (store::WhitelistEntry& entry : store::get_all_whitelist()) {
            // Keeps entries whose folder is absent or not a root. With roots 1 and 2, an entry
            // without a folder and one in subfolder 7 are listed, while one in folder 2 is not.
            if (!entry.folder_id || !roots.contains(*entry.folder_id))
                entries.push_back(std::move(entry));
        }
    } else if (m_selected) {
        entries = store::get_whitelist_for_folder(*m_selected);
    }
    for (const store::WhitelistEntry& entry : entries) {
        auto* item = new QListWidgetItem(sender_text(entry), m_senders);
        item->setData(ID_ROLE, entry.id);
    }
}

bool RulesPage::selected_root_still_there()
{
    const std::optional<store::Folder> folder = m_selected ? store::get_folder(*m_selected) : std::nullopt;
    if (folder && !folder->parent_id)
        return true;
    // The refresh may move m_selected to another folder, so a caller that gets false has to stop;
    // going on would write to a folder the user did not choose.
    refresh();
    return false;
}

// A cancelled prompt and a name of blanks alone both end without a write.
void RulesPage::add_root_folder()
{
    const std::optional<QString> name =
        ask_text(this, QStringLiteral("フォルダ追加"), QStringLiteral("フォルダ名を入力してください:"));
    if (!name || store::trimmed(*name).isEmpty())
        return;
    guarded(this, [&] {
        create_root_folder(m_state, store::trimmed(*name));
        // Keeps the former selection, so the new folder becomes current only if nothing was
        // selected and it comes first.
        rebuild_tree();
    });
}

// m_selected is the root even while a subfolder row is current, so the button deletes the root,
// and the question shows its name.
void RulesPage::delete_root_folder()
{
    if (!m_selected)
        return;
    guarded(this, [this] {
        const std::optional<store::Folder> folder = store::get_folder(*m_selected);
        if (!folder)
            return;
        QString text = QStringLiteral("フォルダ「%1」を削除しますか？").arg(folder->name);
        const std::size_t subfolders = store::get_subfolders(folder->id).size();
        if (subfolders > 0)
            text += QStringLiteral("\nサブフォルダ %1 件も合わせて削除されます。").arg(subfolders);
        text += QStringLiteral("\n振り分け済みのメールは「未分類」に移動します。");
        if (!ask_delete(this, QStringLiteral("削除確認"), text))
            return;
        delete_folder(m_state, folder->id);
        // The state is cleared before the rebuild, so an error while reading the store does not
        // leave the deleted id selected. rebuild_tree then falls back to the first root.
        m_selected.reset();
        show_panel(false);
        m_delete_folder->setEnabled(false);
        rebuild_tree();
    });
}

// Acts on the root folder also when a subfolder row is current, as the name field shows the root's
// name in both cases.
void RulesPage::rename()
{
    const QString name = store::trimmed(m_name_edit->text());
    if (!m_selected || name.isEmpty())
        return;
    guarded(this, [&] {
        if (!selected_root_still_there())
            return;
        rename_folder(m_state, *m_selected, name);
        rebuild_tree();
    });
}

// Asks for the entry, has it checked, then asks for a name. Cancelling any step ends the method
// before anything is written.
void RulesPage::add_sender(bool domain)
{
    if (!m_selected)
        return;
    const std::optional<QString> typed =
        domain
            ? ask_text(
                  this, QStringLiteral("ドメインを追加"),
                  QStringLiteral("許可するドメインを「@」から始めて入力してください:\n例: @example.co.jp"))
            : ask_text(this, QStringLiteral("アドレスを追加"),
                       QStringLiteral("許可するメールアドレスを入力してください:\n例: taro@example.co.jp"));
    if (!typed)
        return;
    const std::optional<QString> address =
        ask_typed_entry(this, *typed, domain ? TypedEntry::Domain : TypedEntry::AddressOrDomain);
    if (!address)
        return;
    const std::optional<QString> name = ask_text(this, QStringLiteral("表示名（任意）"),
                                                 QStringLiteral("表示名を入力してください（空欄でもOK）:"));
    // Only a cancelled prompt stops here. An empty name goes on and is passed as empty text, which
    // sender_text shows as the bare address.
    if (!name)
        return;
    guarded(this, [&] {
        // Checked after the prompts, right before the write, because the folder may have been
        // deleted while they were open.
        if (!selected_root_still_there())
            return;
        const std::optional<store::Folder> folder = store::get_folder(*m_selected);
        if (!confirm_entry_over_domain(this, *address, folder ? folder->name : QString()))
            return;
        add_sender_to_folder(m_state, *address, store::trimmed(*name), m_selected);
        reload_senders();
    });
}

void RulesPage::delete_sender()
{
    const QListWidgetItem* item = m_senders->currentItem();
    if (item == nullptr)
        return;
    if (!ask_delete(
            this, QStringLiteral("削除確認"),
            QStringLiteral("この送信元を削除しますか？\n以後このアドレスからのメールは受信しなくなります。")))
        return;
    const qint64 id = item->data(ID_ROLE).toLongLong();
    guarded(this, [&] {
        // The gui:: prefix is required: inside the class the member delete_sender hides the free
        // function of that name.
        gui::delete_sender(m_state, id);
        reload_senders();
    });
}

// Reachable only in the unassigned view, where show_panel makes its button visible.
void RulesPage::move_sender()
{
    const QListWidgetItem* item = m_senders->currentItem();
    if (item == nullptr)
        return;
    const qint64 entry_id = item->data(ID_ROLE).toLongLong();
    guarded(this, [&] {
        QMenu menu(this);
        // Each action carries the folder id, so root folders with equal names remain distinct
        // choices.
        for (const store::Folder& root : store::get_root_folders())
            menu.addAction(QStringLiteral("📁 ") + root.name)->setData(root.id);
        if (menu.isEmpty())
            return;
        QAction* chosen = run_menu(menu, QCursor::pos());
        if (chosen == nullptr)
            return;
        // The action belongs to the menu, so its data is read while the menu still exists.
        const qint64 folder_id = chosen->data().toLongLong();
        const std::optional<store::Folder> folder = store::get_folder(folder_id);
        // The menu was filled before the user chose. A folder that has since gone, or is no longer
        // a root, leads to a refresh and no write.
        if (!folder || folder->parent_id) {
            refresh();
            return;
        }
        assign_sender(m_state, entry_id, folder_id);
        // The entry now belongs to a root folder, so it drops out of the unassigned list.
        reload_senders();
    });
}

} // namespace gui
