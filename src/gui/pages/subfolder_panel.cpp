/*
 * Edits the subfolders of one root folder, their keyword rules and their mute state. The page sets
 * the root through rebuild; m_root and the current row of m_subfolders then decide what each
 * button acts on. rebuild blocks the list's signals, so the rule area does not follow it by itself
 * and is updated through reload_rules, reset_keyword_area or select_subfolder. The page learns of
 * added or deleted subfolders through subfolders_changed, and of a folder found missing before an
 * add through folder_gone.
 */
#include "gui/pages/subfolder_panel.h"

#include "gui/actions/folder_actions.h"
#include "gui/app_state.h"
#include "gui/common/appearance_access.h"
#include "gui/common/guarded.h"
#include "gui/common/named_button.h"
#include "gui/common/ui_prompts.h"
#include "store/folders.h"
#include "store/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace gui {

namespace {

// Holds a folder id in the subfolder list and a rule id in the rule list.
constexpr int ID_ROLE = Qt::UserRole;
const QString NO_SUBFOLDER = QStringLiteral("← サブフォルダを選択");

} // namespace

// The subfolder list gets its first rows in rebuild, after construction, so on_current_subfolder
// cannot run before the rule list and the mute switch it uses exist.
SubfolderPanel::SubfolderPanel(AppState& state, QWidget* parent)
    : QGroupBox(QStringLiteral("さらに細かく分ける（サブフォルダの条件ルール）"), parent)
    , m_state(state)
{
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(
        QStringLiteral("サブフォルダを作成し、振り分け条件を設定します。「件名」「本文」はキーワードを含む"
                       "場合、「差出人（From）」はアドレスが部分一致する場合に振り分けます。複数条件はOR（い"
                       "ずれかに一致）で判定します。"),
        this);
    hint->setObjectName(QStringLiteral("hintBox"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* left = new QWidget(this);
    left->setFixedWidth(200);
    build_subfolder_column(left);
    row->addWidget(left, 0, Qt::AlignTop);
    auto* right = new QVBoxLayout;
    right->setAlignment(Qt::AlignTop);
    build_keyword_column(right);
    row->addLayout(right, 1);
    layout->addLayout(row);
    // The mute switch of the chosen subfolder spans both columns: its long text beside the 200-pixel
    // column would make the panel wider than the page in the window at its minimum size.
    build_mute_row(layout);
}

void SubfolderPanel::build_mute_row(QVBoxLayout* layout)
{
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    m_mute =
        new QCheckBox(QStringLiteral("🔇 このサブフォルダをミュート（未読カウント・通知から除外）"), this);
    // Without a chosen subfolder there is nothing to mute; on_current_subfolder enables the
    // switch.
    m_mute->setEnabled(false);
    layout->addWidget(m_mute);
    // toggled also fires when code changes the check mark, so such changes must block the signal
    // or they would be written to the store.
    connect(m_mute, &QCheckBox::toggled, this, &SubfolderPanel::set_muted);
}

void SubfolderPanel::build_subfolder_column(QWidget* column)
{
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->addWidget(new QLabel(QStringLiteral("サブフォルダ:"), column));
    m_subfolders = new QListWidget(column);
    m_subfolders->setMaximumHeight(100);
    m_subfolders->setAccessibleName(QStringLiteral("サブフォルダ"));
    layout->addWidget(m_subfolders);
    auto* buttons = new QHBoxLayout;
    m_add_subfolder = named_button(QStringLiteral("＋ 追加"), "primaryBtn", column);
    m_add_subfolder->setAccessibleName(QStringLiteral("サブフォルダを追加"));
    m_delete_subfolder = named_button(QStringLiteral("削除"), "dangerLink", column);
    m_delete_subfolder->setAccessibleName(QStringLiteral("サブフォルダを削除"));
    buttons->addWidget(m_add_subfolder);
    buttons->addWidget(m_delete_subfolder);
    layout->addLayout(buttons);

    // Turns the row into an id, or into an empty value when no row is current. No guard is needed
    // around it, as on_current_subfolder guards its own store reads.
    connect(m_subfolders, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        on_current_subfolder(current != nullptr ? std::optional<qint64>(current->data(ID_ROLE).toLongLong())
                                                : std::nullopt);
    });
    connect(m_add_subfolder, &QPushButton::clicked, this, &SubfolderPanel::add_subfolder);
    connect(m_delete_subfolder, &QPushButton::clicked, this, &SubfolderPanel::delete_subfolder);
}

void SubfolderPanel::build_keyword_column(QVBoxLayout* column)
{
    m_keyword_label = new QLabel(NO_SUBFOLDER, this);
    m_keyword_label->setObjectName(QStringLiteral("mutedHint"));
    // The label contains a folder name typed by the user, and markup characters in it have to
    // appear as typed.
    m_keyword_label->setTextFormat(Qt::PlainText);
    m_keyword_label->setWordWrap(true); // it names the subfolder, whose name may be long
    column->addWidget(m_keyword_label);
    m_rules = new QListWidget(this);
    m_rules->setMaximumHeight(80);
    m_rules->setAccessibleName(QStringLiteral("キーワードルール"));
    column->addWidget(m_rules);

    auto* input = new QHBoxLayout;
    m_keyword_edit = new QLineEdit(this);
    m_keyword_edit->setPlaceholderText(QStringLiteral("キーワードを入力"));
    m_keyword_edit->setAccessibleName(QStringLiteral("キーワード"));
    m_field = new QComboBox(this);
    m_field->setAccessibleName(QStringLiteral("照合する項目"));
    // The second argument is the value handed to add_keyword_rule; the first is only what the user
    // sees. rule_text maps the same three values back to labels, so a new field needs a change in
    // both places.
    m_field->addItem(QStringLiteral("件名"), QStringLiteral("subject"));
    m_field->addItem(QStringLiteral("本文"), QStringLiteral("body"));
    m_field->addItem(QStringLiteral("差出人（From）"), QStringLiteral("from"));
    m_add_rule = named_button(QStringLiteral("追加"), "primaryBtn", this);
    m_add_rule->setAccessibleName(QStringLiteral("キーワードルールを追加"));
    // The keyword has a line of its own: beside the field and the button it would be squeezed to a few
    // characters in the window at its minimum size.
    column->addWidget(m_keyword_edit);
    input->addWidget(m_field);
    input->addWidget(m_add_rule);
    input->addStretch();
    column->addLayout(input);

    m_delete_rule = named_button(QStringLiteral("選択中のキーワードを削除"), "dangerLink", this);
    column->addWidget(m_delete_rule);

    connect(m_add_rule, &QPushButton::clicked, this, &SubfolderPanel::add_rule);
    connect(m_keyword_edit, &QLineEdit::returnPressed, this, &SubfolderPanel::add_rule);
    connect(m_delete_rule, &QPushButton::clicked, this, &SubfolderPanel::delete_rule);
}

// A rule on "from" with the keyword taro reads "[差出人] taro". A field not known here is shown by
// its raw value instead of being hidden.
QString SubfolderPanel::rule_text(const QString& match_field, const QString& keyword)
{
    QString label = match_field;
    if (match_field == QStringLiteral("subject"))
        label = QStringLiteral("件名");
    else if (match_field == QStringLiteral("body"))
        label = QStringLiteral("本文");
    else if (match_field == QStringLiteral("from"))
        label = QStringLiteral("差出人");
    return QStringLiteral("[%1] %2").arg(label, keyword);
}

// Reads the selection of this panel's own list, not that of the page's tree; empty when no row is
// current.
std::optional<qint64> SubfolderPanel::current_subfolder() const
{
    const QListWidgetItem* item = m_subfolders->currentItem();
    if (item == nullptr)
        return std::nullopt;
    return item->data(ID_ROLE).toLongLong();
}

// Fills the list for the given root, or empties it when there is none. The same root keeps its
// chosen subfolder, while a new root starts with no row selected.
void SubfolderPanel::rebuild(std::optional<qint64> root_id)
{
    // Has to be read before m_root is replaced and the list is cleared, since both are needed to
    // tell what was selected.
    const std::optional<qint64> kept = root_id == m_root ? current_subfolder() : std::nullopt;
    m_root = root_id;
    {
        // Keeps on_current_subfolder from running for the clearing and for the restored row, so
        // the label and the rules stay as they were until the caller updates them.
        const QSignalBlocker blocker(m_subfolders);
        m_subfolders->clear();
        if (m_root) {
            for (const store::Folder& sub : store::get_subfolders(*m_root)) {
                QString text = (sub.is_muted ? QStringLiteral("🔇 ") : QStringLiteral("📁 ")) + sub.name;
                // A muted subfolder with two rules reads "🔇 name  (2)"; without rules the count is
                // left out. Because the count is part of the text, adding or deleting a rule calls
                // for a rebuild.
                const std::size_t rules = store::get_keyword_rules(sub.id).size();
                if (rules > 0)
                    text += QStringLiteral("  (%1)").arg(rules);
                auto* item = new QListWidgetItem(text, m_subfolders);
                item->setData(ID_ROLE, sub.id);
                if (sub.is_muted)
                    item->setForeground(QColor(muted_grey())); // the theme's readable grey, as in the sidebar
                // An empty kept equals no id, so nothing is selected after a change of root.
                if (kept == sub.id)
                    m_subfolders->setCurrentItem(item);
            }
        }
    }
    // Only switches the control off. Switching it on is left to on_current_subfolder, which also
    // sets the matching check mark.
    if (m_subfolders->currentItem() == nullptr)
        m_mute->setEnabled(false);
}

void SubfolderPanel::reset_keyword_area()
{
    m_keyword_label->setText(NO_SUBFOLDER);
    m_rules->clear();
    // The typed keyword is dropped here, whereas choosing another subfolder keeps it.
    m_keyword_edit->clear();
}

// A move to another row emits currentItemChanged, which loads that subfolder's rules and mute
// state. An id that is not in the list returns false and leaves the selection alone.
bool SubfolderPanel::select_subfolder(qint64 subfolder_id)
{
    for (int row = 0; row < m_subfolders->count(); ++row) {
        if (m_subfolders->item(row)->data(ID_ROLE).toLongLong() == subfolder_id) {
            m_subfolders->setCurrentRow(row);
            return true;
        }
    }
    return false;
}

// Shows the name, rules and mute state of the chosen subfolder, or the empty state when there is
// none.
void SubfolderPanel::on_current_subfolder(std::optional<qint64> subfolder_id)
{
    if (!subfolder_id) {
        m_keyword_label->setText(NO_SUBFOLDER);
        m_rules->clear();
        m_mute->setEnabled(false);
        return;
    }
    guarded(this, [&] {
        const std::optional<store::Folder> folder = store::get_folder(*subfolder_id);
        m_keyword_label->setText(
            QStringLiteral("「%1」のキーワードルール:").arg(folder ? folder->name : QString()));
        reload_rules(*subfolder_id);
        // Showing the stored state must not count as a click: without the blocker, setChecked
        // would reach set_muted, which would write the value back and rebuild the list.
        const QSignalBlocker blocker(m_mute);
        m_mute->setChecked(folder && folder->is_muted);
    });
    m_mute->setEnabled(true);
}

void SubfolderPanel::reload_rules(qint64 subfolder_id)
{
    m_rules->clear();
    for (const store::KeywordRule& rule : store::get_keyword_rules(subfolder_id)) {
        auto* item = new QListWidgetItem(rule_text(rule.match_field, rule.keyword), m_rules);
        item->setData(ID_ROLE, rule.id);
    }
}

// Checks the folder and its place in the tree. For root 3 and subfolder 7, still_there(7) finds
// parent 3 and then asks still_there(3), which holds if 3 has no parent. The recursion ends there,
// since the second call takes the m_root branch. A subfolder moved under another root gives false.
bool SubfolderPanel::still_there(qint64 folder_id) const
{
    const std::optional<store::Folder> folder = store::get_folder(folder_id);
    if (!folder)
        return false;
    if (folder_id == m_root)
        return !folder->parent_id;
    // Two empty optionals compare equal, so m_root is tested as well before it is dereferenced.
    return folder->parent_id == m_root && m_root && still_there(*m_root);
}

void SubfolderPanel::add_subfolder()
{
    if (!m_root)
        return;
    const std::optional<QString> name = ask_text(this, QStringLiteral("サブフォルダ追加"),
                                                 QStringLiteral("サブフォルダ名を入力してください:"));
    if (!name || store::trimmed(*name).isEmpty())
        return;
    // An empty result from guarded counts as not done, so the signal below is sent only after a
    // completed write.
    const bool done = guarded(this, [&] {
                          if (!still_there(*m_root)) {
                              // The page refreshes during this emit and may give the panel another
                              // root, so the method returns without using m_root again.
                              Q_EMIT folder_gone();
                              return false;
                          }
                          create_subfolder(m_state, store::trimmed(*name), *m_root);
                          rebuild(m_root);
                          return true;
                      }).value_or(false);
    // Sent after the guarded block has ended; the page then rebuilds its tree, which in turn
    // rebuilds this panel.
    if (done)
        Q_EMIT subfolders_changed();
}

// A missing folder, a declined question and an empty result from guarded all leave done false, and
// then neither the rule area nor the page is touched.
void SubfolderPanel::delete_subfolder()
{
    const std::optional<qint64> id = current_subfolder();
    if (!id)
        return;
    const bool done =
        guarded(this, [&] {
            const std::optional<store::Folder> folder = store::get_folder(*id);
            if (!folder)
                return false;
            // Deleting a subfolder works as it does from the sidebar: rules and assignments go, and its
            // mail becomes unsorted.
            if (!ask_delete(
                    this, QStringLiteral("削除確認"),
                    QStringLiteral(
                        "サブフォルダ「%1」を削除しますか？\nキーワードルールも削除され、メールは「未分類」に"
                        "移動します。")
                        .arg(folder->name)))
                return false;
            delete_folder(m_state, *id);
            // The deleted id is still the remembered selection but matches no new row, so no
            // subfolder is current and the mute switch is disabled.
            rebuild(m_root);
            return true;
        }).value_or(false);
    if (!done)
        return;
    // The rebuild was silent, so the label and the rule list still belong to the deleted subfolder
    // until they are cleared here.
    reset_keyword_area();
    Q_EMIT subfolders_changed();
}

// Runs for the button and for the return key. A missing selection is answered with a message, a
// blank keyword is ignored.
void SubfolderPanel::add_rule()
{
    const std::optional<qint64> id = current_subfolder();
    if (!id) {
        show_information(this, QStringLiteral("未選択"),
                         QStringLiteral("キーワードを追加するサブフォルダを選択してください。"));
        return;
    }
    const QString keyword = store::trimmed(m_keyword_edit->text());
    if (keyword.isEmpty())
        return;
    guarded(this, [&] {
        if (!still_there(*id)) {
            Q_EMIT folder_gone();
            return;
        }
        add_keyword_rule(m_state, *id, keyword, m_field->currentData().toString());
        // Comes after the write, so a keyword that could not be saved stays in the field for
        // another try.
        m_keyword_edit->clear();
        reload_rules(*id);
        // Updates the rule count in the subfolder's row; the row stays selected because the root
        // is the same.
        rebuild(m_root);
    });
}

void SubfolderPanel::delete_rule()
{
    const QListWidgetItem* item = m_rules->currentItem();
    if (item == nullptr)
        return;
    guarded(this, [&] {
        // The rule id is read from the row before reload_rules clears the list and destroys the
        // item.
        delete_keyword_rule(m_state, item->data(ID_ROLE).toLongLong());
        if (const std::optional<qint64> id = current_subfolder()) {
            reload_rules(*id);
            rebuild(m_root);
        }
    });
}

// Reached when the user clicks the switch, since on_current_subfolder blocks the signal while it
// sets the mark.
void SubfolderPanel::set_muted(bool muted)
{
    const std::optional<qint64> id = current_subfolder();
    if (!id)
        return;
    guarded(this, [&] {
        set_folder_muted(m_state, *id, muted);
        // Redraws the row with the icon and colour of the new state and keeps it selected, so the
        // switch stays enabled.
        rebuild(m_root);
    });
}

} // namespace gui
