/*
 * Offers the less common permission tasks: sorting all received mail again and, in a body that
 * stays folded until the toggle is pressed, editing subject keywords and moving permitted
 * addresses in and out as CSV. Each of these tasks takes its input or consent from a prompt and
 * changes nothing if the user cancels. The keyword list is a copy of what the store holds; it is
 * empty after construction and is filled by reload_keywords(), which also runs after a keyword is
 * added or deleted.
 */
#include "gui/pages/permission_settings.h"

#include "gui/actions/mail_actions.h"
#include "gui/actions/sender_actions.h"
#include "gui/app_state.h"
#include "gui/common/guarded.h"
#include "gui/common/named_button.h"
#include "gui/common/ui_prompts.h"
#include "store/permissions.h"
#include "store/text.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace gui {

namespace {

// The item data slot that holds a keyword's store id: reload_keywords() writes it and
// delete_keyword() reads it, so both must use the same role.
constexpr int ID_ROLE = Qt::UserRole;
// Starts with a space because an arrow, ▸ when folded or ▾ when open, is put directly in front of
// it.
const QString TOGGLE_TEXT = QStringLiteral(" その他の許可設定（件名キーワード・CSV入出力）");
const QString CSV_FILTER = QStringLiteral("CSV ファイル (*.csv)");

} // namespace

PermissionSettings::PermissionSettings(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* resort_row = new QHBoxLayout;
    m_resort = named_button(QStringLiteral("受信済みメールをすべて再振り分け"), "secondaryBtn", this);
    m_resort->setToolTip(QStringLiteral("フォルダ設定変更後、過去のメールに新しいルールを適用します"));
    resort_row->addWidget(m_resort);
    resort_row->addStretch();
    layout->addLayout(resort_row);

    auto* toggle_row = new QHBoxLayout;
    m_toggle = named_button(QStringLiteral("▸") + TOGGLE_TEXT, "navLinkBtn", this);
    m_toggle->setCheckable(true);
    toggle_row->addWidget(m_toggle);
    toggle_row->addStretch();
    layout->addLayout(toggle_row);
    m_body = build_body();
    // Set by hand to match the unchecked toggle and its ▸, since toggled fires only when the state
    // changes and so set_expanded() does not run at the start.
    m_body->hide();
    layout->addWidget(m_body);

    connect(m_resort, &QPushButton::clicked, this, &PermissionSettings::resort);
    connect(m_toggle, &QPushButton::toggled, this, &PermissionSettings::set_expanded);
}

QWidget* PermissionSettings::build_body()
{
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 4, 0, 0);

    auto* group = new QGroupBox(QStringLiteral("件名キーワード（送信者不問で許可）"), body);
    auto* group_layout = new QVBoxLayout(group);
    auto* hint = new QLabel(
        QStringLiteral("件名にこのキーワードが含まれていれば、送信者不問で受信します。推測されにくい文字列"
                       "を推奨します（パスワード的な使い方）。"),
        group);
    hint->setObjectName(QStringLiteral("mutedHint"));
    hint->setWordWrap(true);
    group_layout->addWidget(hint);
    m_keywords = new QListWidget(group);
    m_keywords->setMaximumHeight(90);
    m_keywords->setAccessibleName(QStringLiteral("件名キーワード"));
    group_layout->addWidget(m_keywords);
    auto* buttons = new QHBoxLayout;
    m_add_keyword = named_button(QStringLiteral("キーワードを追加"), "primaryBtn", group);
    m_delete_keyword = named_button(QStringLiteral("削除"), "dangerLink", group);
    m_delete_keyword->setAccessibleName(QStringLiteral("件名キーワードを削除"));
    buttons->addWidget(m_add_keyword);
    buttons->addWidget(m_delete_keyword);
    buttons->addStretch();
    group_layout->addLayout(buttons);
    layout->addWidget(group);

    auto* csv_row = new QHBoxLayout;
    m_import = named_button(QStringLiteral("CSVから許可アドレスをインポート"), "secondaryBtn", body);
    m_export = named_button(QStringLiteral("CSVへ許可アドレスをエクスポート"), "secondaryBtn", body);
    csv_row->addWidget(m_import);
    csv_row->addWidget(m_export);
    csv_row->addStretch();
    layout->addLayout(csv_row);

    connect(m_add_keyword, &QPushButton::clicked, this, &PermissionSettings::add_keyword);
    connect(m_delete_keyword, &QPushButton::clicked, this, &PermissionSettings::delete_keyword);
    connect(m_import, &QPushButton::clicked, this, &PermissionSettings::import_csv);
    connect(m_export, &QPushButton::clicked, this, &PermissionSettings::export_csv);
    return body;
}

// Driven by toggled, so the body and the arrow follow the button's checked state however it is
// changed, by a click or by code.
void PermissionSettings::set_expanded(bool expanded)
{
    m_body->setVisible(expanded);
    m_toggle->setText((expanded ? QStringLiteral("▾") : QStringLiteral("▸")) + TOGGLE_TEXT);
}

void PermissionSettings::reload_keywords()
{
    // Deletes the items as well, so an item pointer taken before this call must not be used after
    // it, and the current row is lost.
    m_keywords->clear();
    for (const store::SubjectKeyword& keyword : store::get_all_subject_keywords()) {
        // Passing the list as parent appends the item and gives the list ownership of it.
        auto* item = new QListWidgetItem(keyword.keyword, m_keywords);
        item->setData(ID_ROLE, keyword.id);
    }
}

void PermissionSettings::resort()
{
    if (!ask_yes_no(
            this, QStringLiteral("再振り分け確認"),
            QStringLiteral("受信済みのすべてのメールを現在のルールで再振り分けします。よろしいですか？")))
        return;
    // The notice waits for the re-sort, which runs off the GUI thread.
    resort_all_mails(m_state, this, [this](int, const QString& error) {
        // An empty error string means success; the number passed along is not used. The callback
        // can run after resort() has returned, so it captures just this and no locals by
        // reference.
        if (!error.isEmpty()) {
            show_critical(this, QStringLiteral("エラー"),
                          QStringLiteral("振り分けに失敗しました:\n%1").arg(error));
            return;
        }
        show_information(this, QStringLiteral("完了"), QStringLiteral("再振り分けが完了しました。"));
    });
}

void PermissionSettings::add_keyword()
{
    const std::optional<QString> text = ask_text(
        this, QStringLiteral("件名キーワードを追加"),
        QStringLiteral("件名に含める秘密キーワードを入力してください:\n（推測されにくい文字列を推奨）"));
    // Input made up only of blanks is treated like a cancel: no keyword is added and no message
    // appears.
    if (!text || store::trimmed(*text).isEmpty())
        return;
    guarded(this, [&] {
        // A false result is reported as a duplicate, and the list is reloaded either way. An
        // exception skips both the message and the reload, leaving the list as it was.
        if (!add_subject_keyword(m_state, store::trimmed(*text)))
            show_information(this, QStringLiteral("重複"),
                             QStringLiteral("そのキーワードはすでに登録されています。"));
        reload_keywords();
    });
}

void PermissionSettings::delete_keyword()
{
    const QListWidgetItem* item = m_keywords->currentItem();
    // With an empty list, or before a row is picked, there is no current item, so the user is told
    // to choose one first.
    if (item == nullptr) {
        show_information(this, QStringLiteral("選択なし"),
                         QStringLiteral("削除するキーワードを選択してください。"));
        return;
    }
    if (!ask_delete(this, QStringLiteral("削除確認"),
                    QStringLiteral("「%1」を削除しますか？").arg(item->text())))
        return;
    guarded(this, [&] {
        // Deletes by the stored id, not by the text shown. The id has to be read before the
        // reload, which destroys the item.
        delete_subject_keyword(item->data(ID_ROLE).toLongLong());
        reload_keywords();
    });
}

void PermissionSettings::import_csv()
{
    const std::optional<QString> path = ask_open_path(this, QStringLiteral("CSVファイルを選択"), CSV_FILTER);
    if (!path)
        return;
    // Declared outside the try block because the summary below needs it; a failed import returns
    // from the catch and never gets that far.
    store::CsvImportResult result;
    try {
        result = import_whitelist_csv(m_state, *path);
    } catch (const std::exception& e) {
        show_critical(this, QStringLiteral("エラー"),
                      QStringLiteral("インポートに失敗しました:\n%1").arg(error_text(e)));
        return;
    }
    // Sent after every import that did not throw, even if it added 0 entries, and before the
    // summary, so listeners need not wait for the user to read it.
    Q_EMIT whitelist_imported();
    QString text = QStringLiteral("インポート完了: %1 件追加、%2 件スキップ（重複）")
                       .arg(result.added)
                       .arg(result.skipped);
    if (!result.refused.isEmpty()) {
        // The first few are named, so that the user can correct the file: a domain needs its "@".
        constexpr qsizetype NAMED = 5;
        // With 7 refused entries the first 5 are joined and ほか is appended, while the message
        // still gives the full count of 7. With 5 or fewer all are named and nothing is appended.
        QString named = result.refused.mid(0, NAMED).join(QStringLiteral("、"));
        if (result.refused.size() > NAMED)
            named += QStringLiteral(" ほか");
        // The names come from the user's file, so they are inserted last: a later arg() call would
        // replace any "%1" found inside them.
        text +=
            QStringLiteral("\n%1 件はメールアドレスでも「@」から始まるドメインでもないため追加しませんでした"
                           "（%2）")
                .arg(result.refused.size())
                .arg(named);
    }
    show_information(this, QStringLiteral("インポート完了"), text);
}

void PermissionSettings::export_csv()
{
    const std::optional<QString> path =
        ask_save_path(this, QStringLiteral("CSVの保存先を選択"), QStringLiteral("whitelist.csv"), CSV_FILTER);
    // A cancelled dialog ends here, before anything is written.
    if (!path)
        return;
    // Set only when the export returns normally; a failure shows its error and leaves, so the 0 is
    // never reported as a result.
    int count = 0;
    try {
        count = store::export_whitelist_csv(*path);
    } catch (const std::exception& e) {
        show_critical(this, QStringLiteral("エラー"),
                      QStringLiteral("エクスポートに失敗しました:\n%1").arg(error_text(e)));
        return;
    }
    // The path goes in after the count for the same reason as the names in the import summary: a
    // "%1" in a file name stays as it is.
    show_information(this, QStringLiteral("エクスポート完了"),
                     QStringLiteral("%1 件をエクスポートしました。\n%2").arg(count).arg(*path));
}

} // namespace gui
