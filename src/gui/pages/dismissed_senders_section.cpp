#include "gui/pages/dismissed_senders_section.h"

#include "gui/common/named_button.h"
#include "gui/mail/mail_texts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace gui {

namespace {

constexpr int ROW_HEIGHT = 40;
constexpr int CONTROL_HEIGHT = 30;
// The unfolded list is as tall as its rows up to about three, and scrolls beyond, so that the pending
// list keeps its room at the window's minimum size.
constexpr int LIST_HEIGHT = ROW_HEIGHT * 3 + 36;

QLabel* cell(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText); // names come from mail
    label->setMinimumHeight(ROW_HEIGHT);
    return label;
}

} // namespace

DismissedSendersSection::DismissedSendersSection(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_toggle = named_button(TITLE, "secondaryBtn", this);
    m_toggle->setCheckable(true);
    m_toggle->setAccessibleName(TITLE);
    layout->addWidget(m_toggle, 0, Qt::AlignLeft);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setMaximumHeight(LIST_HEIGHT);
    m_scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_scroll->setAccessibleName(TITLE + QStringLiteral("の一覧"));
    m_scroll->hide();
    layout->addWidget(m_scroll);
    connect(m_toggle, &QPushButton::toggled, m_scroll, &QWidget::setVisible);
    clear_rows();
    hide();
}

void DismissedSendersSection::show_senders(const std::vector<store::PendingSender>& dismissed)
{
    clear_rows();
    for (const store::PendingSender& record : dismissed)
        add_row(static_cast<int>(m_rows.size()) + 1, record);
    m_toggle->setText(QStringLiteral("%1（%2）").arg(TITLE).arg(dismissed.size()));
    m_toggle->setAccessibleName(m_toggle->text());
    setVisible(!dismissed.empty());
}

void DismissedSendersSection::clear_rows()
{
    m_rows.clear();
    // The old rows go later: this may run from a click on one of their buttons.
    if (QWidget* old = m_scroll->takeWidget())
        old->deleteLater();
    auto* table = new QWidget;
    m_grid = new QGridLayout(table);
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(0);
    m_grid->setAlignment(Qt::AlignTop);
    const QString headers[] = {QStringLiteral("送信元"), QStringLiteral("最後に届いた日時"),
                               QStringLiteral("件数"), QStringLiteral("操作")};
    for (int column = 0; column < 4; ++column)
        m_grid->addWidget(new QLabel(headers[column], table), 0, column);
    m_grid->setColumnStretch(0, 1);
    m_scroll->setWidget(table);
}

void DismissedSendersSection::add_row(int grid_row, const store::PendingSender& dismissed)
{
    QWidget* table = m_scroll->widget();
    Row row;
    row.pending_id = dismissed.id;
    row.address = dismissed.sender_address;
    const QString name = dismissed.sender_name.value_or(QString());
    row.sender = cell(name.isEmpty() ? row.address : QStringLiteral("%1 <%2>").arg(name, row.address), table);
    // A long name gives up its width (the whole text is the tooltip), so the buttons stay in view.
    row.sender->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row.sender->setMinimumWidth(row.sender->fontMetrics().averageCharWidth() * 8);
    row.sender->setToolTip(
        QStringLiteral("%1\n受信アカウント: %2").arg(row.sender->text(), dismissed.account_email));
    row.latest = cell(short_received(dismissed.latest_at), table);
    row.count = cell(QString::number(dismissed.mail_count), table);
    row.count->setAlignment(Qt::AlignCenter);

    auto* actions = new QWidget(table);
    auto* buttons = new QHBoxLayout(actions);
    buttons->setContentsMargins(4, 4, 4, 4);
    buttons->setSpacing(6);
    row.restore = named_button(QStringLiteral("元に戻す"), "secondaryBtn", actions);
    row.permit = named_button(QStringLiteral("許可"), "primaryBtn", actions);
    for (QPushButton* button : {row.restore, row.permit}) {
        button->setFixedHeight(CONTROL_HEIGHT);
        button->setAccessibleDescription(row.address);
        buttons->addWidget(button);
    }

    // Each button keeps its own row's record: a refresh in between cannot point it at another sender.
    const qint64 id = row.pending_id;
    const QString address = row.address;
    connect(row.restore, &QPushButton::clicked, this, [this, id] { Q_EMIT restore_requested(id); });
    connect(row.permit, &QPushButton::clicked, this,
            [this, address, name] { Q_EMIT permit_requested(address, name); });

    m_grid->addWidget(row.sender, grid_row, 0);
    m_grid->addWidget(row.latest, grid_row, 1);
    m_grid->addWidget(row.count, grid_row, 2);
    m_grid->addWidget(actions, grid_row, 3);
    m_rows.push_back(row);
}

} // namespace gui
