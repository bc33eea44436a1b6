/*
 * Searches the stored mails as the user types and can turn the search into a subfolder with
 * sorting rules. Each edit runs the query again, and the result fills the model, from which the
 * count and the sender list are derived; folder name and rule choices are then reset to suit the
 * text. create_subfolder() checks the input and the parent, create_under() does the writing and
 * reports it. That report may come later, from a callback, when existing mails are sorted again.
 */
#include "gui/dialogs/search_dialog.h"

#include "gui/actions/folder_actions.h"
#include "gui/app_state.h"
#include "gui/common/guarded.h"
#include "gui/common/ui_prompts.h"
#include "gui/mail/mail_detail_dialog.h"
#include "gui/mail/mail_item_delegate.h"
#include "gui/mail/mail_list_model.h"
#include "gui/mail/mail_texts.h"
#include "store/folders.h"
#include "store/mails.h"
#include "store/permissions.h"
#include "store/routing.h"
#include "store/text.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <memory>

namespace gui {

namespace {

constexpr int ADDRESS_ROLE = Qt::UserRole;

// The listing rows with the dialog's own two lines: subject first, then sender and date.
class ResultTexts : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Replaces the display text only. The other roles pass through to the listing model, which is
    // how open_result() can read MailIdRole from an index of this proxy.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return QIdentityProxyModel::data(index, role);
        // The cast holds only because the constructor sets a MailListModel as the source; another
        // source model would break it.
        const auto* model = static_cast<const MailListModel*>(sourceModel());
        const store::MailRow* mail = model->row_at(mapToSource(index).row());
        if (mail == nullptr)
            return {};
        const QString subject = mail->subject.value_or(QString());
        const QString name = mail->sender_name.value_or(QString());
        const QString sender = !name.isEmpty() && name != mail->sender_address
                                   ? QStringLiteral("%1 <%2>").arg(name, mail->sender_address)
                                   : mail->sender_address;
        // The line feed separates the row's two lines: the subject or its substitute, then sender,
        // two spaces and the day.
        return (subject.isEmpty() ? QStringLiteral("（件名なし）") : subject) + QLatin1Char('\n') + sender +
               QStringLiteral("  ") + gui::received_day(mail->received_at);
    }
};

QHBoxLayout* labelled_row(const QString& label, QWidget* field, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label, parent));
    row->addWidget(field, 1);
    return row;
}

} // namespace

SearchDialog::SearchDialog(AppState& state, const QString& initial_text,
                           std::optional<qint64> preset_parent_id, QWidget* parent)
    : QDialog(parent)
    , m_state(state)
{
    setWindowTitle(QStringLiteral("検索"));
    setMinimumSize(520, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    // Created before the rest because build_creation_group() and refresh_results() both read its
    // text.
    m_search = new QLineEdit(initial_text, this);
    m_search->setPlaceholderText(QStringLiteral("件名・送信者・本文を検索..."));
    m_search->setAccessibleName(QStringLiteral("検索"));
    layout->addLayout(labelled_row(QStringLiteral("検索:"), m_search, this));
    m_count = new QLabel(QStringLiteral("0 件"), this);
    m_count->setObjectName(QStringLiteral("resultCount"));
    layout->addWidget(m_count);
    layout->addWidget(new QLabel(QStringLiteral("※ ダブルクリックでメールを表示"), this));

    m_model = new MailListModel(this);
    auto* texts = new ResultTexts(this);
    texts->setSourceModel(m_model);
    m_results = new QListView(this);
    m_results->setModel(texts);
    m_results->setSpacing(2);
    // A view does not take ownership of its delegate; the parent given here deletes it along with
    // the view.
    m_results->setItemDelegate(new MailItemDelegate(m_results));
    m_results->setAccessibleName(QStringLiteral("検索結果"));
    m_results->setDragEnabled(false);
    layout->addWidget(m_results, 1);
    connect(m_results, &QListView::doubleClicked, this, &SearchDialog::open_result);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    // Creates the parent, rule and sender controls that the three calls near the end of the
    // constructor fill.
    build_creation_group(layout);
    m_close = new QPushButton(QStringLiteral("閉じる"), this);
    layout->addWidget(m_close);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

    guarded(this, [&] { load_root_folders(preset_parent_id); });
    update_rule_options(initial_text);
    refresh_results();
    // Connected last: the initial text has been applied by the calls above, so the slot runs only
    // for later edits.
    connect(m_search, &QLineEdit::textChanged, this, &SearchDialog::on_text_changed);
}

void SearchDialog::build_creation_group(QVBoxLayout* layout)
{
    auto* group =
        new QGroupBox(QStringLiteral("検索語でサブフォルダを作成 + 自動振り分けルールを設定"), this);
    auto* column = new QVBoxLayout(group);
    column->setSpacing(6);
    m_parent = new QComboBox(group);
    m_parent->setAccessibleName(QStringLiteral("親フォルダ"));
    column->addLayout(labelled_row(QStringLiteral("親フォルダ:"), m_parent, group));
    auto* note = new QLabel(QStringLiteral("※ 送信者アドレスはこの親フォルダへ振り分けられます"), group);
    note->setObjectName(QStringLiteral("fromLabel"));
    column->addWidget(note);
    m_folder_name = new QLineEdit(folder_name_for(m_search->text()), group);
    m_folder_name->setPlaceholderText(QStringLiteral("サブフォルダ名"));
    m_folder_name->setAccessibleName(QStringLiteral("フォルダ名"));
    column->addLayout(labelled_row(QStringLiteral("フォルダ名:"), m_folder_name, group));
    m_rule = new QComboBox(group);
    m_rule->setAccessibleName(QStringLiteral("キーワードルール"));
    column->addLayout(labelled_row(QStringLiteral("キーワードルール:"), m_rule, group));
    auto* senders_label = new QLabel(QStringLiteral("送信者で振り分け（チェックで設定）:"), group);
    senders_label->setToolTip(
        QStringLiteral("チェックした送信者をホワイトリスト登録して親フォルダへの振り分けルールを設定します\n"
                       "検索結果に含まれる送信者が自動的に一覧表示されます"));
    column->addWidget(senders_label);
    m_senders = new QListWidget(group);
    m_senders->setMaximumHeight(80);
    m_senders->setSelectionMode(QAbstractItemView::NoSelection);
    m_senders->setFocusPolicy(Qt::NoFocus);
    m_senders->setAccessibleName(QStringLiteral("送信者で振り分け"));
    column->addWidget(m_senders);
    m_create = new QPushButton(QStringLiteral("📁 サブフォルダを作成して振り分けルールを登録"), group);
    column->addWidget(m_create);
    connect(m_create, &QPushButton::clicked, this, &SearchDialog::create_subfolder);
    layout->addWidget(group);
}

QString SearchDialog::folder_name_for(const QString& text)
{
    if (!text.contains(QLatin1Char('@')))
        return text;
    if (text.startsWith(QLatin1Char('@')))
        return text.mid(1);
    return text.left(text.indexOf(QLatin1Char('@')));
}

void SearchDialog::load_root_folders(std::optional<qint64> preset)
{
    m_parent->clear();
    // Cleared and filled together with the combo box: the entry at position i belongs to the id at
    // position i, and create_subfolder() relies on that.
    m_root_ids.clear();
    for (const store::Folder& root : store::get_root_folders()) {
        m_parent->addItem(QStringLiteral("📁 ") + root.name);
        m_root_ids.append(root.id);
    }
    if (m_root_ids.isEmpty()) {
        // This row has no id. The empty id list, not the combo box, tells create_subfolder() that
        // there is no parent.
        m_parent->addItem(QStringLiteral("（ルートフォルダがありません）"));
        return;
    }
    // A preset that is not among the root folders falls back to the first one.
    m_parent->setCurrentIndex(preset && m_root_ids.contains(*preset) ? int(m_root_ids.indexOf(*preset)) : 0);
}

void SearchDialog::update_rule_options(const QString& text)
{
    // The first text is the label, the second the value handed on as the rule and compared in
    // report_lines(); changing a value means changing it there too.
    const std::pair<QString, QString> none{QStringLiteral("ルールなし"), QStringLiteral("none")};
    std::vector<std::pair<QString, QString>> options = {
        {QStringLiteral("件名と本文（両方）"), QStringLiteral("both")},
        {QStringLiteral("件名のみ"), QStringLiteral("subject")},
        {QStringLiteral("本文のみ"), QStringLiteral("body")}};
    // The option put first becomes the selected one. A search with "@" starts without a keyword
    // rule, because update_senders() ticks the matching senders instead; any other text starts
    // with subject and body.
    if (text.contains(QLatin1Char('@')))
        options.insert(options.begin(), none);
    else
        options.push_back(none);
    // Clearing and refilling would otherwise signal index changes for states that last only until
    // the end of this method.
    const QSignalBlocker blocker(m_rule);
    m_rule->clear();
    for (const auto& [label, value] : options)
        m_rule->addItem(label, value);
    m_rule->setCurrentIndex(0);
}

void SearchDialog::on_text_changed(const QString& text)
{
    // Every edit of the search text also replaces a folder name typed by hand and returns the rule
    // to its default.
    refresh_results();
    m_folder_name->setText(folder_name_for(text));
    update_rule_options(text);
}

void SearchDialog::refresh_results()
{
    const QString text = store::trimmed(m_search->text());
    std::vector<store::MailRow> rows;
    // A blank search shows no mails instead of running a query without a search text. If the query
    // fails, rows is still empty, so results of the previous text do not linger.
    if (!text.isEmpty()) {
        guarded(this, [&] { rows = store::get_mails({store::FOLDER_ALL, text, {}, {}, {}}); });
    }
    m_model->set_rows(std::move(rows));
    // Counts through the model, since the rows have been moved into it by now.
    m_count->setText(QStringLiteral("%1 件").arg(m_model->rowCount()));
    // Reads the model's rows, so it has to come after set_rows().
    update_senders();
}

void SearchDialog::update_senders()
{
    // The list is rebuilt for each search, so ticks set by hand last only until the text changes.
    m_senders->clear();
    const QString text = store::folded(store::trimmed(m_search->text()));
    const bool address_search = text.contains(QLatin1Char('@'));
    QSet<QString> seen;
    for (const store::MailRow& mail : m_model->rows()) {
        const QString address = store::trimmed(mail.sender_address);
        // One row for each address; the name shown is that of the first mail found from it.
        if (address.isEmpty() || seen.contains(address))
            continue;
        seen.insert(address);
        const QString name = store::trimmed(mail.sender_name.value_or(QString()));
        const QString label =
            !name.isEmpty() && name != address ? QStringLiteral("%1  <%2>").arg(name, address) : address;
        auto* item = new QListWidgetItem(label, m_senders);
        item->setData(ADDRESS_ROLE, address);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        const bool ticked = address_search && store::folded(address).contains(text);
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
}

void SearchDialog::open_result(const QModelIndex& index)
{
    const QVariant id = index.data(MailListModel::MailIdRole);
    if (!id.isValid())
        return;
    try {
        // The mail is read afresh from the store. It may have been deleted since the search, and
        // then nothing opens.
        const std::optional<store::MailRow> mail = store::get_mail(id.toLongLong());
        if (!mail)
            return;
        auto* detail = new MailDetailDialog(*mail, this); // deletes itself when closed
        run_dialog(*detail);
    } catch (const std::exception& e) {
        show_error(this, e);
    }
}

void SearchDialog::create_subfolder()
{
    const QString name = store::trimmed(m_folder_name->text());
    const QString keyword = store::trimmed(m_search->text());
    const QString rule = m_rule->currentData().toString();
    if (name.isEmpty()) {
        show_warning(this, QStringLiteral("入力エラー"), QStringLiteral("フォルダ名を入力してください。"));
        return;
    }
    if (m_root_ids.isEmpty()) {
        show_warning(this, QStringLiteral("親フォルダなし"),
                     QStringLiteral("先にフォルダ管理からルートフォルダを作成してください。"));
        return;
    }
    const int position = m_parent->currentIndex();
    // A combo box without a current entry reports -1, which must not be used as an index.
    if (position < 0 || position >= m_root_ids.size())
        return;
    const qint64 parent_id = m_root_ids.at(position);
    try {
        // The combo box shows the roots of the dialog's opening; the parent may be gone since.
        const std::optional<store::Folder> parent = store::get_folder(parent_id);
        // A parent that is gone, or that now has a parent itself, cannot take the subfolder. The
        // roots are read again and nothing is created; the user picks from the new list and
        // presses the button once more.
        if (!parent || parent->parent_id) {
            load_root_folders(std::nullopt);
            return;
        }
        for (const store::Folder& sub : store::get_subfolders(parent_id)) {
            // An exact comparison: names that differ only in letter case count as different here.
            if (sub.name == name) {
                show_warning(this, QStringLiteral("重複"),
                             QStringLiteral("「%1」というサブフォルダはすでに存在します。").arg(name));
                return;
            }
        }
        create_under(parent_id, parent->name, name, keyword, rule);
    } catch (const std::exception& e) {
        show_critical(this, QStringLiteral("エラー"), error_text(e));
    }
}

QStringList SearchDialog::checked_senders() const
{
    QStringList senders;
    for (int row = 0; row < m_senders->count(); ++row) {
        const QListWidgetItem* item = m_senders->item(row);
        // Returns the trimmed addresses stored by update_senders(), not the labels with the names.
        if (item->checkState() == Qt::Checked)
            senders.append(item->data(ADDRESS_ROLE).toString());
    }
    return senders;
}

// The lines of the report on what was written, in the order it was written.
QStringList SearchDialog::report_lines(const SortedSubfolder& made, const QString& parent_name,
                                       const QString& name, const QString& keyword, const QString& rule)
{
    QStringList report;
    // Without a created folder nothing else is reported, so after an early failure the message
    // holds the error alone.
    if (!made.created)
        return report;
    report.append(QStringLiteral("サブフォルダ「%1」を作成しました。").arg(name));
    // The number is filled in first and both names together in a second call, so a "%3" in the
    // parent's name stays as typed.
    if (made.senders > 0)
        report.append(QStringLiteral("%1 件の送信者→「%2」＞「%3」への振り分けルールを登録しました。")
                          .arg(made.senders)
                          .arg(parent_name, name));
    // The heading already ends with the first bullet and join() puts one before each further
    // sender: a and b come out as two bulleted lines.
    if (!made.skipped.isEmpty())
        report.append(
            QStringLiteral("以下の送信者はスキップしました（設定を変更する場合はフォルダ管理から）:\n・") +
            made.skipped.join(QStringLiteral("\n・")));
    if (made.keyword_rules) {
        // "subject" and "body" are named; any other value is reported as both fields.
        const QString field = rule == QStringLiteral("subject") ? QStringLiteral("件名")
                              : rule == QStringLiteral("body")  ? QStringLiteral("本文")
                                                                : QStringLiteral("件名と本文");
        report.append(QStringLiteral("キーワードルール「%1」（%2）を登録しました。").arg(keyword, field));
    }
    return report;
}

void SearchDialog::create_under(qint64 parent_id, const QString& parent_name, const QString& name,
                                const QString& keyword, const QString& rule)
{
    // Filled in step by step by create_sorted_subfolder(), so that after an exception it still
    // tells what had been written.
    SortedSubfolder made;
    // The report waits for the re-sort, which runs off the GUI thread; it is complete by then.
    auto report = std::make_shared<QStringList>();
    // Runs after create_under() has returned, so it shares ownership of the report instead of
    // referring to a local. The number it receives is not used.
    const auto resorted = [this, report](int, const QString& error) {
        if (!error.isEmpty()) {
            // A failure ends the report, which tells what was written before it.
            report->append(error);
            show_critical(this, QStringLiteral("エラー"), report->join(QLatin1Char('\n')));
            return;
        }
        report->append(QStringLiteral("既存メールに振り分けルールを適用しました。"));
        show_information(this, QStringLiteral("作成完了"), report->join(QLatin1Char('\n')));
    };
    bool resorting = false;
    try {
        // True means that a re-sort was started and resorted will show the final message; false
        // means that none is coming and the message is shown below.
        resorting = create_sorted_subfolder(m_state, parent_id, name, checked_senders(), keyword, rule, made,
                                            this, resorted);
    } catch (const std::exception& e) {
        *report = report_lines(made, parent_name, name, keyword, rule);
        // The error follows the lines on what was written, so the user sees which steps took
        // effect before the failure.
        report->append(error_text(e));
        show_critical(this, QStringLiteral("エラー"), report->join(QLatin1Char('\n')));
        return;
    }
    *report = report_lines(made, parent_name, name, keyword, rule);
    // The report lines are in place by now; the callback appends its own line and shows them all
    // in one box.
    if (resorting)
        return;
    report->append(
        QStringLiteral("振り分けルールは登録されていません。\nフォルダ管理から後で設定できます。"));
    show_information(this, QStringLiteral("作成完了"), report->join(QLatin1Char('\n')));
}

} // namespace gui
