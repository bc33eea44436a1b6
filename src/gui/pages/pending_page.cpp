#include "gui/pages/pending_page.h"

#include "gui/actions/held_back_actions.h"
#include "gui/actions/sender_actions.h"
#include "gui/common/guarded.h"
#include "gui/common/ui_prompts.h"
#include "gui/pages/dismissed_senders_section.h"
#include "gui/pages/pending_selection_bar.h"
#include "mail/auth_results.h"
#include "store/folders.h"
#include "store/sender_filter.h"
#include "store/text.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace gui {

namespace {

constexpr int ROW_HEIGHT = 44;
constexpr int CONTROL_HEIGHT = 30;

// Wide enough for a combo box to show the start of a long folder path; the popup shows it whole.
constexpr int FOLDER_COMBO_CHARACTERS = 14;

const QString PERMITTED_TEXT =
    QStringLiteral("%1 を許可しました。この差出人の過去90日分のメールは次回の受信で届きます。");
const QString PERMITTED_SEVERAL_TEXT =
    QStringLiteral("%1 件の差出人を許可しました。これらの差出人の過去90日分のメールは次回の受信で届きます。");

// What the status bar's offer to take a change back says: the address (or "@domain") when it is one,
// else how many.
QString permitted_offer(const QStringList& who)
{
    return who.size() == 1 ? QStringLiteral("%1 を許可しました").arg(who.front())
                           : QStringLiteral("%1 件の差出人を許可しました").arg(who.size());
}

QString dismissed_offer(const QStringList& who)
{
    return who.size() == 1 ? QStringLiteral("%1 を今後表示しないことにしました").arg(who.front())
                           : QStringLiteral("%1 件の差出人を今後表示しないことにしました").arg(who.size());
}

// A cell of mail text (a name, an address, a subject) that gives up width instead of widening the table:
// a long subject or address is elided at the right, and the whole text is its tooltip. Without this the
// longest subject would decide the table's width and push the buttons out of the page.
class CellLabel : public QLabel
{
public:
    // `width`: Preferred asks for the whole text where there is room (the sender); Ignored takes what
    // the other columns leave (the subject, the column that stretches).
    CellLabel(const QString& text, QSizePolicy::Policy width, QWidget* parent)
        : QLabel(text, parent)
    {
        setTextFormat(Qt::PlainText); // names and subjects come from mail
        setMinimumHeight(ROW_HEIGHT);
        setToolTip(text);
        setSizePolicy(width, QSizePolicy::Preferred);
    }

    QSize minimumSizeHint() const override { return {fontMetrics().averageCharWidth() * 8, ROW_HEIGHT}; }
    // At most about 30 characters wide: a long address must not take the subject's room.
    QSize sizeHint() const override
    {
        const QSize whole = QLabel::sizeHint();
        return {std::min(whole.width(), fontMetrics().averageCharWidth() * 30), whole.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        QStringList lines = text().split(QLatin1Char('\n'));
        for (QString& line : lines)
            line = fontMetrics().elidedText(line, Qt::ElideRight, area.width());
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(area, static_cast<int>(alignment()), lines.join(QLatin1Char('\n')));
    }
};

QLabel* cell_label(const QString& text, QWidget* parent, QSizePolicy::Policy width = QSizePolicy::Preferred)
{
    return new CellLabel(text, width, parent);
}

// A row's two buttons side by side, never narrower than their texts (the cells of mail text give way
// instead); each carries the row's sender as its description for screen readers.
struct RowButtons
{
    QWidget* cell;
    QPushButton* first;
    QPushButton* second;
};

RowButtons row_buttons(QWidget* parent, const QString& address, const QString& first_text,
                       const char* first_style, const QString& second_text, const char* second_style)
{
    auto* cell = new QWidget(parent);
    cell->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    auto* buttons = new QHBoxLayout(cell);
    buttons->setContentsMargins(4, 4, 4, 4);
    buttons->setSpacing(6);
    const auto add = [&](const QString& text, const char* style) {
        auto* button = new QPushButton(text, cell);
        button->setObjectName(QString::fromLatin1(style));
        button->setFixedHeight(CONTROL_HEIGHT);
        button->setAccessibleDescription(address);
        buttons->addWidget(button);
        return button;
    };
    QPushButton* first = add(first_text, first_style);
    QPushButton* second = add(second_text, second_style);
    return {cell, first, second};
}

} // namespace

PendingPage::PendingPage(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("許可待ちの差出人"), this);
    title->setObjectName(QStringLiteral("cardTitle"));
    layout->addWidget(title);

    auto* hint = new QLabel(HINT_TEXT, this);
    hint->setObjectName(QStringLiteral("mutedHint"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* bulk_row = new QHBoxLayout;
    m_bulk_label = new QLabel(this);
    m_bulk_label->setObjectName(QStringLiteral("mutedHint"));
    bulk_row->addWidget(m_bulk_label);
    m_bulk_button = new QPushButton(this);
    m_bulk_button->setObjectName(QStringLiteral("secondaryBtn"));
    m_bulk_button->hide();
    // Named even while hidden and empty, so that no control of the page goes without a name.
    m_bulk_button->setAccessibleName(QStringLiteral("ドメインごとにまとめて許可"));
    connect(m_bulk_button, &QPushButton::clicked, this, &PendingPage::permit_domain);
    bulk_row->addWidget(m_bulk_button);
    bulk_row->addStretch();
    layout->addLayout(bulk_row);

    build_notice(layout);
    build_selection(layout);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAccessibleName(QStringLiteral("許可待ちの差出人の一覧"));
    layout->addWidget(m_scroll, 1);

    m_dismissed = new DismissedSendersSection(this);
    connect(m_dismissed, &DismissedSendersSection::restore_requested, this, &PendingPage::restore_dismissed);
    connect(m_dismissed, &DismissedSendersSection::permit_requested, this, &PendingPage::permit_dismissed);
    layout->addWidget(m_dismissed);

    refresh();
}

// The answer to a permit: the permitted mail is not here yet, and the fetch that brings it can start now.
void PendingPage::build_notice(QVBoxLayout* layout)
{
    m_notice = new QWidget(this);
    auto* row = new QHBoxLayout(m_notice);
    row->setContentsMargins(0, 0, 0, 0);
    m_notice_label = new QLabel(m_notice);
    m_notice_label->setObjectName(QStringLiteral("mutedHint"));
    m_notice_label->setTextFormat(Qt::PlainText);
    m_notice_label->setWordWrap(true);
    row->addWidget(m_notice_label, 1);
    m_fetch_now = new QPushButton(QStringLiteral("今すぐ受信"), m_notice);
    m_fetch_now->setObjectName(QStringLiteral("primaryBtn"));
    row->addWidget(m_fetch_now);
    connect(m_fetch_now, &QPushButton::clicked, this, [this] {
        m_notice->hide();
        Q_EMIT fetch_requested();
    });
    m_notice->hide();
    layout->addWidget(m_notice);
}

void PendingPage::show_permitted(const QString& entry)
{
    m_notice_label->setText(PERMITTED_TEXT.arg(entry));
    m_notice->show();
}

void PendingPage::hideEvent(QHideEvent* event)
{
    // Leaving the page ends the notice; a permit made later brings it back.
    m_notice->hide();
    QWidget::hideEvent(event);
}

std::optional<QString> PendingPage::domain_of(const QString& address)
{
    return pending_domain(address);
}

void PendingPage::build_header()
{
    // The first column holds the rows' check boxes.
    const QString headers[] = {QString(),
                               QStringLiteral("送信元"),
                               QStringLiteral("最新の件名"),
                               QStringLiteral("件数"),
                               QStringLiteral("振り分け先"),
                               QStringLiteral("操作")};
    for (int column = 0; column < 6; ++column) {
        auto* label = new QLabel(headers[column], m_table);
        m_grid->addWidget(label, 0, column);
    }
    m_grid->setColumnStretch(2, 1);
}

void PendingPage::clear_rows()
{
    m_rows.clear();
    m_anchor.reset();
    m_suspect_rows.clear();
    // The old rows go later: refresh may run from a click on one of their buttons.
    if (QWidget* old = m_scroll->takeWidget())
        old->deleteLater();
    m_table = new QWidget;
    m_grid = new QGridLayout(m_table);
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(0);
    m_grid->setAlignment(Qt::AlignTop);
    build_header();
    m_scroll->setWidget(m_table);
}

PendingPage::FolderChoices PendingPage::folder_choices()
{
    FolderChoices choices;
    for (const store::Folder& root : store::get_root_folders()) {
        choices.emplace_back(root.name, root.id);
        // Each root is followed by its own subfolders, so root A with subfolder B gives "A" and
        // then an indented "A / B". The two-argument arg() replaces both markers in one pass, so a
        // "%2" inside a folder name stays as typed.
        for (const store::Folder& sub : store::get_subfolders(root.id))
            choices.emplace_back(QStringLiteral("\u3000%1 / %2").arg(root.name, sub.name), sub.id);
    }
    return choices;
}

void PendingPage::refresh()
{
    std::vector<store::PendingSender> pending;
    std::vector<store::PendingSender> dismissed;
    std::vector<store::HeldBackMail> held_back;
    FolderChoices choices;
    try {
        pending = store::get_pending_senders();
        dismissed = store::get_dismissed_senders();
        held_back = store::get_held_back_mails();
        choices = folder_choices();
    } catch (const std::exception& e) {
        show_error(this, e);
        pending.clear();
        dismissed.clear();
        held_back.clear();
    }
    clear_rows();
    QSet<qint64> still_listed;
    for (const store::PendingSender& row : pending) {
        if (m_selected.contains(row.id))
            still_listed.insert(row.id);
    }
    m_selected = still_listed;
    for (const store::PendingSender& row : pending)
        add_row(static_cast<int>(m_rows.size()) + 1, row, choices);
    for (const store::HeldBackMail& mail : held_back)
        add_suspect_row(static_cast<int>(m_rows.size() + m_suspect_rows.size()) + 1, mail);
    update_bulk_hint(pending);
    m_selection_bar->set_folder_choices(choices);
    update_selection();
    m_dismissed->show_senders(dismissed);
    Q_EMIT pending_refreshed();
}

void PendingPage::add_row(int grid_row, const store::PendingSender& pending, const FolderChoices& choices)
{
    Row row;
    row.pending_id = pending.id;
    row.address = pending.sender_address;
    row.select = new QCheckBox(m_table);
    row.select->setAccessibleName(QStringLiteral("選択: %1").arg(row.address));
    row.select->setChecked(m_selected.contains(row.pending_id));
    const std::size_t index = m_rows.size();
    connect(row.select, &QCheckBox::clicked, this,
            [this, index](bool checked) { row_clicked(index, checked); });
    const QString name = pending.sender_name.value_or(QString());
    row.display_name = name;
    row.sender = cell_label(name.isEmpty() ? row.address : name + QLatin1Char('\n') + row.address, m_table);
    const QString subject = pending.latest_subject.value_or(QString());
    row.subject = cell_label(subject.isEmpty() ? QStringLiteral("（件名なし）") : subject, m_table,
                             QSizePolicy::Ignored);
    row.count = new QLabel(QString::number(pending.mail_count), m_table);
    row.count->setMinimumHeight(ROW_HEIGHT);
    row.count->setAlignment(Qt::AlignCenter);

    row.folder = new QComboBox(m_table);
    row.folder->setFixedHeight(CONTROL_HEIGHT);
    row.folder->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    row.folder->setMinimumContentsLength(FOLDER_COMBO_CHARACTERS);
    row.folder->setAccessibleName(QStringLiteral("振り分け先: %1").arg(row.address));
    // The size policy makes the popup's list early, so it is named here like its combo box.
    row.folder->view()->setAccessibleName(row.folder->accessibleName());
    row.folder->addItem(QStringLiteral("フォルダを選ぶ"));
    for (const auto& [label, id] : choices)
        row.folder->addItem(label, id);

    const RowButtons cell = row_buttons(m_table, row.address, QStringLiteral("許可"), "primaryBtn",
                                        QStringLiteral("今後表示しない"), "secondaryBtn");
    QWidget* actions = cell.cell;
    row.permit = cell.first;
    row.dismiss = cell.second;

    // Each button keeps its own row's record: a refresh in between cannot point it at another sender.
    QComboBox* combo = row.folder;
    const QString address = row.address;
    connect(row.permit, &QPushButton::clicked, this, [this, address, name, combo] {
        const QVariant chosen = combo->currentData();
        permit(address, name, chosen.isValid() ? std::optional<qint64>(chosen.toLongLong()) : std::nullopt);
    });
    const qint64 id = row.pending_id;
    connect(row.dismiss, &QPushButton::clicked, this, [this, id] { dismiss(id); });

    m_grid->addWidget(row.select, grid_row, 0);
    m_grid->addWidget(row.sender, grid_row, 1);
    m_grid->addWidget(row.subject, grid_row, 2);
    m_grid->addWidget(row.count, grid_row, 3);
    m_grid->addWidget(row.folder, grid_row, 4);
    m_grid->addWidget(actions, grid_row, 5);
    m_rows.push_back(row);
}

// A held-back message: its sender is permitted, so the row offers no permit, only this one message.
void PendingPage::add_suspect_row(int grid_row, const store::HeldBackMail& mail)
{
    SuspectRow row;
    row.account_id = mail.account_id;
    row.mailbox = mail.mailbox;
    row.uid = mail.uid;
    row.address = mail.sender_address;
    row.sender = cell_label(mail.sender_name.isEmpty() ? row.address
                                                       : mail.sender_name + QLatin1Char('\n') + row.address,
                            m_table);
    auto* about = new QWidget(m_table);
    about->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* lines = new QVBoxLayout(about);
    lines->setContentsMargins(0, 4, 0, 4);
    row.subject = cell_label(mail.subject.isEmpty() ? QStringLiteral("（件名なし）") : mail.subject, about,
                             QSizePolicy::Ignored);
    // One sentence per line, each cut short where the column is narrow; the tooltip holds them whole.
    row.words = cell_label(mail::auth_summary_words(mail.suspicion), about, QSizePolicy::Ignored);
    row.words->setObjectName(QStringLiteral("mutedHint"));
    lines->addWidget(row.subject);
    lines->addWidget(row.words);
    row.mark = new QLabel(SUSPECT_TEXT, m_table);
    row.mark->setObjectName(QStringLiteral("statusDotWarn"));
    row.mark->setAccessibleName(QStringLiteral("%1: %2").arg(SUSPECT_TEXT, row.address));

    const RowButtons cell = row_buttons(m_table, row.address, QStringLiteral("このメールを受け取る"),
                                        "secondaryBtn", QStringLiteral("受け取らない"), "primaryBtn");
    QWidget* actions = cell.cell;
    row.take_in = cell.first;
    row.dismiss = cell.second;
    const qint64 account_id = row.account_id;
    const QString mailbox = row.mailbox;
    const quint64 uid = row.uid;
    connect(row.take_in, &QPushButton::clicked, this,
            [this, account_id, mailbox, uid] { answer_suspect(account_id, mailbox, uid, true); });
    connect(row.dismiss, &QPushButton::clicked, this,
            [this, account_id, mailbox, uid] { answer_suspect(account_id, mailbox, uid, false); });

    m_grid->addWidget(row.sender, grid_row, 0);
    m_grid->addWidget(about, grid_row, 1);
    m_grid->addWidget(row.mark, grid_row, 2, 1, 2);
    m_grid->addWidget(actions, grid_row, 4);
    m_suspect_rows.push_back(row);
}

void PendingPage::answer_suspect(qint64 account_id, const QString& mailbox, quint64 uid, bool take_in)
{
    const bool done = guarded(this, [&] {
        if (take_in)
            take_in_held_back(m_state, account_id, mailbox, uid);
        else
            dismiss_held_back(m_state, account_id, mailbox, uid);
    });
    if (!done)
        return;
    refresh();
    if (take_in) {
        m_notice_label->setText(QStringLiteral("このメールは次回の受信で届きます。"));
        m_notice->show();
    }
}

void PendingPage::update_bulk_hint(const std::vector<store::PendingSender>& pending)
{
    // Rows are counted, not addresses: one address pending under two accounts is enough. The candidate
    // is the first domain in row order that has two.
    QHash<QString, int> rows_of_domain;
    for (const store::PendingSender& row : pending) {
        if (const std::optional<QString> domain = domain_of(row.sender_address))
            ++rows_of_domain[*domain];
    }
    // Reset first, so that the domain is empty exactly when the branch below hides the button.
    m_bulk_domain.reset();
    for (const store::PendingSender& row : pending) {
        const std::optional<QString> domain = domain_of(row.sender_address);
        if (domain && rows_of_domain.value(*domain) >= 2) {
            m_bulk_domain = *domain;
            break;
        }
    }
    if (!m_bulk_domain) {
        m_bulk_label->clear();
        m_bulk_button->hide();
        m_bulk_button->setAccessibleName(QStringLiteral("ドメインごとにまとめて許可"));
        return;
    }
    m_bulk_label->setText(
        QStringLiteral("ドメインごとにまとめて許可すると、担当者が変わっても受信できます。"));
    m_bulk_button->setText(QStringLiteral("@%1 をまとめて許可").arg(*m_bulk_domain));
    m_bulk_button->setAccessibleName(m_bulk_button->text());
    m_bulk_button->show();
}

void PendingPage::permit(const QString& address, const QString& name, std::optional<qint64> folder_id)
{
    const std::optional<bool> permitted = guarded(this, [&] {
        // The folder list is that of the last refresh; a folder deleted since must not receive mail that
        // no view shows.
        if (folder_id && !store::get_folder(*folder_id))
            return false;
        offer_undo(permitted_offer({address}), permit_pending(m_state, address, name, folder_id));
        return true;
    });
    if (!permitted) // refreshed also after the folder was gone; not after a failure
        return;
    refresh();
    if (*permitted)
        show_permitted(address);
}

void PendingPage::dismiss(qint64 pending_id)
{
    QString address;
    for (const Row& row : m_rows) {
        if (row.pending_id == pending_id)
            address = row.address;
    }
    if (guarded(this, [&] { offer_undo(dismissed_offer({address}), dismiss_pending(m_state, pending_id)); }))
        refresh();
}

void PendingPage::permit_domain()
{
    if (!m_bulk_domain)
        return;
    const QString domain = *m_bulk_domain;
    if (!ask_yes_no(this, QStringLiteral("まとめて許可"),
                    QStringLiteral(
                        "@%1 からのメールをすべて許可しますか？\nフォルダの割り当ては後で振り分けルールから"
                        "設定できます（いったん未分類に入ります）。")
                        .arg(domain)))
        return;
    if (!guarded(this, [&] {
            offer_undo(permitted_offer({QLatin1Char('@') + domain}), gui::permit_domain(m_state, domain));
        }))
        return;
    refresh();
    show_permitted(QLatin1Char('@') + domain);
}

void PendingPage::build_selection(QVBoxLayout* layout)
{
    m_selection_bar = new PendingSelectionBar(this);
    connect(m_selection_bar, &PendingSelectionBar::select_all_requested, this, [this](bool all) {
        m_selected.clear();
        for (const Row& row : m_rows) {
            row.select->setChecked(all);
            if (all)
                m_selected.insert(row.pending_id);
        }
        m_anchor.reset();
        update_selection();
    });
    connect(m_selection_bar, &PendingSelectionBar::permit_requested, this, &PendingPage::permit_selected);
    connect(m_selection_bar, &PendingSelectionBar::dismiss_requested, this, &PendingPage::dismiss_selected);
    layout->addWidget(m_selection_bar);
}

void PendingPage::row_clicked(std::size_t index, bool checked)
{
    if (index >= m_rows.size())
        return; // a check box of rows a refresh replaced
    // Shift extends from the row clicked before: every row between takes the state of this one.
    std::size_t first = index;
    std::size_t last = index;
    if (m_anchor && *m_anchor < m_rows.size() && QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) {
        first = std::min(*m_anchor, index);
        last = std::max(*m_anchor, index);
    }
    for (std::size_t i = first; i <= last; ++i) {
        m_rows[i].select->setChecked(checked);
        if (checked)
            m_selected.insert(m_rows[i].pending_id);
        else
            m_selected.remove(m_rows[i].pending_id);
    }
    m_anchor = index;
    update_selection();
}

void PendingPage::update_selection()
{
    m_selection_bar->set_counts(static_cast<int>(m_selected.size()), static_cast<int>(m_rows.size()));
}

std::vector<qint64> PendingPage::selected_ids() const
{
    std::vector<qint64> ids;
    for (const Row& row : m_rows) {
        if (m_selected.contains(row.pending_id))
            ids.push_back(row.pending_id);
    }
    return ids;
}

void PendingPage::permit_selected(std::optional<qint64> folder_id)
{
    std::vector<PendingChoice> senders;
    for (const Row& row : m_rows) {
        if (!m_selected.contains(row.pending_id))
            continue;
        senders.push_back({row.address, row.display_name});
    }
    if (senders.empty())
        return;
    const std::optional<bool> permitted = guarded(this, [&] {
        if (folder_id && !store::get_folder(*folder_id))
            return false; // deleted since the last refresh, as for one row
        QStringList who;
        for (const PendingChoice& sender : senders)
            who.append(sender.address);
        offer_undo(permitted_offer(who), permit_pending_senders(m_state, senders, folder_id));
        return true;
    });
    if (!permitted)
        return;
    m_selected.clear();
    refresh();
    if (!*permitted)
        return;
    if (senders.size() == 1)
        show_permitted(senders.front().address);
    else {
        m_notice_label->setText(PERMITTED_SEVERAL_TEXT.arg(senders.size()));
        m_notice->show();
    }
}

void PendingPage::dismiss_selected()
{
    const std::vector<qint64> ids = selected_ids();
    if (ids.empty())
        return;
    QStringList who;
    for (const Row& row : m_rows) {
        if (m_selected.contains(row.pending_id))
            who.append(row.address);
    }
    if (!guarded(this, [&] { offer_undo(dismissed_offer(who), dismiss_pending_senders(m_state, ids)); }))
        return;
    m_selected.clear();
    refresh();
}

void PendingPage::restore_dismissed(qint64 pending_id)
{
    if (guarded(this, [&] { gui::restore_dismissed(m_state, pending_id); }))
        refresh();
}

void PendingPage::permit_dismissed(const QString& address, const QString& name)
{
    if (!guarded(this, [&] {
            offer_undo(permitted_offer({address}), permit_pending(m_state, address, name, std::nullopt));
        }))
        return;
    refresh();
    show_permitted(address);
}

void PendingPage::offer_undo(const QString& text, const store::SenderSnapshot& snapshot)
{
    const QPointer<PendingPage> page(this);
    Q_EMIT undo_offered(text, [page, snapshot] {
        if (!page)
            return;
        if (!guarded(page, [&] { undo_sender_change(page->m_state, snapshot); }))
            return;
        page->m_notice->hide(); // what it said was permitted is not any more
        page->refresh();
    });
}

} // namespace gui
