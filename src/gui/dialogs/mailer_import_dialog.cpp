/*
 * Reads contacts from a CSV export, shows which are new to the whitelist and adds the ticked ones.
 * Control runs from choose_file() through load_file() and show_contacts() to import_ticked(). The
 * list widget is the only place the contacts are kept between these steps: address and name sit in
 * item data, and the enabled flag separates new rows from registered ones. The bulk tick buttons
 * and the import both rely on that flag.
 */
#include "gui/dialogs/mailer_import_dialog.h"

#include "gui/actions/sender_actions.h"
#include "gui/app_state.h"
#include "gui/common/guarded.h"
#include "gui/common/ui_prompts.h"
#include "shell/appearance.h"
#include "store/permissions.h"
#include "store/sender_entry.h"
#include "store/text.h"

#include <QColor>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <exception>
#include <optional>

namespace gui {

namespace {

// The values the import reads back; the row's label carries extra marks and is never parsed.
constexpr int ADDRESS_ROLE = Qt::UserRole;
constexpr int NAME_ROLE = Qt::UserRole + 1;

// `registered_by`: empty for a new contact, the entry that lists it already otherwise: the address
// itself (letter case ignored) or the "@domain" that permits it.
QListWidgetItem* contact_item(const store::Contact& contact, const std::optional<QString>& registered_by)
{
    const bool registered = registered_by.has_value();
    QString text = contact.address;
    if (!contact.name.isEmpty())
        text += QStringLiteral("  （%1）").arg(contact.name);
    // A leading "@" tells a domain entry from an address: "@example.com" is named in the mark,
    // while an exact entry gets the short mark, since the row shows that address already.
    if (registered && registered_by->startsWith(u'@'))
        text += QStringLiteral("  ※登録済み（ドメイン %1）").arg(*registered_by);
    else if (registered)
        text += QStringLiteral("  ※登録済み");
    // Created without a list; the caller's addItem() hands ownership to the list widget.
    auto* item = new QListWidgetItem(text);
    item->setData(ADDRESS_ROLE, contact.address);
    item->setData(NAME_ROLE, contact.name);
    if (registered) {
        // Neither tickable nor selectable: the address is on the whitelist already.
        item->setFlags(Qt::ItemNeverHasChildren);
        // Setting a state at all gives the row a check box, so registered rows line up with the
        // new ones.
        item->setCheckState(Qt::Unchecked);
        item->setForeground(QColor(0x99, 0x99, 0x99));
    } else {
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // New contacts start ticked, so importing straight after loading takes all of them.
        item->setCheckState(Qt::Checked);
    }
    return item;
}

} // namespace

MailerImportDialog::MailerImportDialog(AppState& state, QWidget* parent)
    : QDialog(parent)
    , m_state(state)
{
    setWindowTitle(QStringLiteral("メーラーからホワイトリストをインポート"));
    setMinimumSize(520, 480);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(20, 20, 20, 16);

    auto* intro = new QLabel(QStringLiteral("各種メーラーからエクスポートしたCSVファイルを読み込み、\n"
                                            "メールアドレスをホワイトリストに一括登録します。"),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* format_row = new QHBoxLayout;
    auto* format_label = new QLabel(QStringLiteral("メーラー形式:"), this);
    m_format = new QComboBox(this);
    // The format travels as an int in the item data, and choose_file() casts it back. The row's
    // position carries no meaning.
    for (store::MailerFormat format : store::MAILER_FORMATS)
        m_format->addItem(store::mailer_format_name(format), int(format));
    m_format->setAccessibleName(QStringLiteral("メーラー形式"));
    format_label->setBuddy(m_format);
    format_row->addWidget(format_label);
    format_row->addWidget(m_format, 1);
    layout->addLayout(format_row);

    // Both helpers create buttons that the connections below use, so they have to run before those
    // connections.
    build_file_row(layout);
    build_count_row(layout);

    m_list = new QListWidget(this);
    m_list->setAlternatingRowColors(true);
    // The style sheet paints the list's background but not its alternate rows, which would stay the
    // platform's light colour in the dark theme.
    QPalette colours; // only this role is set; the others stay resolved from the list's own palette
    colours.setColor(QPalette::AlternateBase, QColor::fromString(shell::palette(shell::is_dark()).hover));
    m_list->setPalette(colours);
    // The application's item rule sets one text colour for every row; registered rows are disabled and
    // must read as grey.
    m_list->setObjectName(QStringLiteral("importList"));
    m_list->setAccessibleName(QStringLiteral("検出したアドレス"));
    layout->addWidget(m_list, 1);

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("importNote"));
    layout->addWidget(m_note);

    m_import = new QPushButton(QStringLiteral("選択したアドレスをホワイトリストに追加"), this);
    m_import->setObjectName(QStringLiteral("primaryBtn"));
    // Stays disabled until show_contacts() has found at least one new address.
    m_import->setEnabled(false);
    layout->addWidget(m_import);
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    close->setObjectName(QStringLiteral("secondaryBtn"));
    layout->addWidget(close);

    connect(m_choose, &QPushButton::clicked, this, &MailerImportDialog::choose_file);
    connect(m_select_all, &QPushButton::clicked, this, [this] { set_all_ticked(true); });
    connect(m_clear_all, &QPushButton::clicked, this, [this] { set_all_ticked(false); });
    connect(m_import, &QPushButton::clicked, this, &MailerImportDialog::import_ticked);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void MailerImportDialog::build_file_row(QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    m_file_label = new QLabel(QStringLiteral("ファイルが選択されていません"), this);
    // A file name may hold characters that a label would otherwise take for markup.
    m_file_label->setTextFormat(Qt::PlainText);
    m_file_label->setObjectName(QStringLiteral("importFile"));
    m_file_label->setProperty("chosen", false); // grey until a file is chosen
    m_file_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_choose = new QPushButton(QStringLiteral("CSVを選択…"), this);
    m_choose->setObjectName(QStringLiteral("secondaryBtn"));
    row->addWidget(m_file_label, 1);
    row->addWidget(m_choose);
    layout->addLayout(row);
}

void MailerImportDialog::build_count_row(QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    m_count = new QLabel(QStringLiteral("検出: 0 件"), this);
    m_count->setObjectName(QStringLiteral("importCount"));
    m_select_all = new QPushButton(QStringLiteral("すべて選択"), this);
    m_clear_all = new QPushButton(QStringLiteral("すべて解除"), this);
    for (QPushButton* button : {m_select_all, m_clear_all}) {
        button->setObjectName(QStringLiteral("secondaryBtn"));
        button->setFixedWidth(90);
    }
    row->addWidget(m_count);
    row->addStretch();
    row->addWidget(m_select_all);
    row->addWidget(m_clear_all);
    layout->addLayout(row);
}

void MailerImportDialog::choose_file()
{
    const std::optional<QString> path =
        ask_open_path(this, QStringLiteral("CSVファイルを選択"),
                      QStringLiteral("CSV ファイル (*.csv);;すべてのファイル (*)"));
    // A cancelled file prompt changes nothing: label and list keep what they showed.
    if (!path)
        return;
    m_file_label->setText(QFileInfo(*path).fileName());
    m_file_label->setProperty("chosen", true);
    // Style rules that depend on a property are not evaluated again when the property changes;
    // unpolish and polish make the label take up its "chosen" look.
    m_file_label->style()->unpolish(m_file_label);
    m_file_label->style()->polish(m_file_label);
    // The format of this moment: choosing another one later does not reload the file.
    load_file(*path, store::MailerFormat(m_format->currentData().toInt()));
}

void MailerImportDialog::load_file(const QString& path, store::MailerFormat format)
{
    std::vector<store::Contact> contacts;
    try {
        contacts = store::parse_csv(path, format);
    } catch (const std::exception& e) {
        show_warning(this, QStringLiteral("読み込みエラー"),
                     QStringLiteral("CSVの読み込みに失敗しました:\n%1").arg(error_text(e)));
        return;
    }
    // A file that parses but yields no address is not an error. The hint names the format because
    // that is what the user can change here.
    if (contacts.empty()) {
        show_information(this, QStringLiteral("結果"),
                         QStringLiteral("メールアドレスが見つかりませんでした。\n"
                                        "フォーマットを変えて再度お試しください。"));
        return;
    }
    show_contacts(contacts);
}

void MailerImportDialog::show_contacts(const std::vector<store::Contact>& contacts)
{
    std::vector<store::WhitelistEntry> whitelist;
    // The whitelist is read before the list is cleared, so a failed read leaves the earlier rows
    // in place.
    if (!guarded(this, [&] { whitelist = store::get_all_whitelist(); }))
        return;
    QSet<QString> listed;
    for (const store::WhitelistEntry& entry : whitelist)
        listed.insert(store::folded(store::normalized_input(entry.address)));
    // An address that a domain entry permits is left to the domain: an exact entry of its own would
    // outrank the domain's folder and take the sender's mail out of it.
    const auto registered_by = [&](const store::Contact& contact) -> std::optional<QString> {
        // The exact entry is tried first, so an address that is both listed itself and covered by
        // a domain gets the short mark without the domain.
        if (listed.contains(store::folded(contact.address)))
            return contact.address;
        if (const std::optional<store::WhitelistEntry> domain =
                store::covering_domain_entry(contact.address, whitelist))
            return store::normalized_input(domain->address);
        return std::nullopt;
    };
    m_list->clear();
    int registered = 0;
    // Two passes put the new contacts first and the registered ones after them, each group in the
    // file's order: a new, b registered, c new is shown as a, c, b.
    for (const bool pass_registered : {false, true}) {
        for (const store::Contact& contact : contacts) {
            const std::optional<QString> by = registered_by(contact);
            if (by.has_value() != pass_registered)
                continue;
            m_list->addItem(contact_item(contact, by));
            registered += by ? 1 : 0;
        }
    }
    // Every contact gets exactly one row, so the rest are new: 5 contacts with 2 registered give
    // 3, and the label reads 5 detected, 3 new.
    const int fresh = int(contacts.size()) - registered;
    m_count->setText(QStringLiteral("検出: %1 件（新規: %2 件）").arg(contacts.size()).arg(fresh));
    // An empty text clears the note left by an earlier file.
    m_note->setText(
        registered > 0
            ? QStringLiteral("※ %1 件は既にホワイトリストに登録済みのためグレー表示").arg(registered)
            : QString());
    m_import->setEnabled(fresh > 0);
}

void MailerImportDialog::set_all_ticked(bool ticked)
{
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        // Registered rows are disabled and keep their empty box; without this test, ticking all
        // would show them as chosen.
        if (item->flags().testFlag(Qt::ItemIsEnabled))
            item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
}

void MailerImportDialog::import_ticked()
{
    std::vector<store::Contact> chosen;
    for (int i = 0; i < m_list->count(); ++i) {
        // The flag is tested along with the tick, so a registered row cannot be imported whatever
        // its check state.
        const QListWidgetItem* item = m_list->item(i);
        if (item->flags().testFlag(Qt::ItemIsEnabled) && item->checkState() == Qt::Checked)
            chosen.push_back({item->data(ADDRESS_ROLE).toString(), item->data(NAME_ROLE).toString()});
    }
    if (chosen.empty()) {
        show_information(this, QStringLiteral("確認"),
                         QStringLiteral("インポートするアドレスが選択されていません。"));
        return;
    }
    // Both counters are filled in by add_contacts(). They are declared outside the try block so
    // that the handler can still read how many were added before the exception.
    int added = 0;
    int skipped = 0;
    // Each address is its own transaction: those added before a failure stay added and are announced.
    try {
        add_contacts(m_state, chosen, added, skipped);
    } catch (const std::exception& e) {
        show_error(
            this,
            QStringLiteral("%1\n\n%2 件を追加したところで中断しました。").arg(error_text(e)).arg(added));
        // The dialog stays open after a failure with the ticks unchanged, so the user can try
        // again.
        return;
    }
    QString text = QStringLiteral("%1 件をホワイトリストに追加しました。").arg(added);
    if (skipped > 0)
        text += QStringLiteral("\n%1 件は重複のためスキップしました。").arg(skipped);
    show_information(this, QStringLiteral("インポート完了"), text);
    // Only a completed import closes the dialog, after the user has dismissed the result.
    accept();
}

} // namespace gui
