/*
 * Builds one account's card as a column of rows and afterwards changes only a few of its labels.
 * The constructor lays out the top row first, which creates the dot and the buttons, then the
 * details, the receiving line, the result label and, for OAuth 2.0 accounts, the sign-in note;
 * button clicks are passed on as the card's own signals. The setters change text, visibility or
 * the dot's object name, so new server settings or a new last fetch need a new card.
 */
#include "gui/pages/account_card.h"

#include "gui/common/result_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace gui {

namespace {

// Plain text format keeps markup in a caption or message from being rendered.
QLabel* muted(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("mutedHint"));
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* button(const QString& text, const char* object_name, const QString& accessible, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(object_name));
    // The same three words stand on every card: the name says which account they act on.
    b->setAccessibleName(accessible);
    return b;
}

} // namespace

AccountCard::AccountCard(const store::Account& account, const std::optional<fetch::LastFetch>& last_fetch,
                         QWidget* parent)
    : QFrame(parent)
    , m_account_id(account.id)
{
    setObjectName(QStringLiteral("cardFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    // Has to run before the connects below, since it creates the buttons they use.
    layout->addLayout(build_top_row(account, last_fetch));
    layout->addLayout(build_details(account, last_fetch));
    m_receiving = muted(QString(), this);
    // No caption is drawn for this line; the property lets detail() find it under that name.
    m_receiving->setProperty("caption", QStringLiteral("受信方式"));
    m_receiving->hide();
    layout->addWidget(m_receiving);
    m_result = muted(QString(), this);
    make_result_label(m_result);
    layout->addWidget(m_result);
    // The same condition as in build_top_row(), so m_sign_in is not null here. On other cards both
    // it and m_sign_in_note stay null.
    if (account.auth_method == store::AuthMethod::OAuth2) {
        m_sign_in_note = new QLabel(QStringLiteral("もう一度サインインしてください"), this);
        m_sign_in_note->setObjectName(QStringLiteral("statusDotWarn")); // the warning colour
        m_sign_in_note->setTextFormat(Qt::PlainText);
        m_sign_in_note->hide();
        layout->addWidget(m_sign_in_note);
        connect(m_sign_in, &QPushButton::clicked, this, &AccountCard::sign_in_requested);
    }
    connect(m_test, &QPushButton::clicked, this, &AccountCard::test_requested);
    connect(m_edit, &QPushButton::clicked, this, &AccountCard::edit_requested);
    connect(m_delete, &QPushButton::clicked, this, &AccountCard::delete_requested);
}

// Rows are layouts, not widgets: a plain widget would paint the window background inside the card.
QHBoxLayout* AccountCard::build_top_row(const store::Account& account,
                                        const std::optional<fetch::LastFetch>& last_fetch)
{
    // The widgets become children of the card at once, while the layout has no parent until the
    // constructor adds it.
    QWidget* row = this;
    auto* layout = new QHBoxLayout;
    m_dot = new QLabel(QStringLiteral("●"), row);
    // Kept beside the label so that a later successful connection test can bring this state back.
    m_fetch_dot = dot_name(last_fetch);
    m_dot->setObjectName(m_fetch_dot);
    auto* address = new QLabel(account.email, row);
    address->setTextFormat(Qt::PlainText);
    QFont bold = address->font();
    bold.setBold(true);
    bold.setPointSize(11);
    address->setFont(bold);
    layout->addWidget(m_dot);
    layout->addWidget(address);
    layout->addWidget(muted(QStringLiteral("IMAP"), row));
    layout->addStretch();
    m_test = button(QStringLiteral("接続を診断"), "secondaryBtn",
                    QStringLiteral("接続を診断: %1").arg(account.email), row);
    m_edit = button(QStringLiteral("パスワードを再設定"), "secondaryBtn",
                    QStringLiteral("パスワードを再設定: %1").arg(account.email), row);
    m_delete =
        button(QStringLiteral("削除"), "dangerLink", QStringLiteral("削除: %1").arg(account.email), row);
    if (account.auth_method == store::AuthMethod::OAuth2) {
        m_sign_in = button(QStringLiteral("再サインイン"), "secondaryBtn",
                           QStringLiteral("再サインイン: %1").arg(account.email), row);
        layout->addWidget(m_sign_in);
    }
    layout->addWidget(m_test);
    layout->addWidget(m_edit);
    layout->addWidget(m_delete);
    return layout;
}

QHBoxLayout* AccountCard::build_details(const store::Account& account,
                                        const std::optional<fetch::LastFetch>& last_fetch)
{
    QWidget* row = this;
    auto* layout = new QHBoxLayout;
    layout->setSpacing(28);
    // The captions are also the keys detail() searches for. Host and port go in through one
    // two-argument arg() call, so a "%2" inside the host is not taken for a placeholder; host "h"
    // and port 993 give "h:993".
    const std::pair<QString, QString> blocks[] = {
        {QStringLiteral("IMAPサーバー"),
         QStringLiteral("%1:%2").arg(account.imap_host, QString::number(account.imap_port))},
        {QStringLiteral("SSL/TLS"),
         account.use_ssl ? QStringLiteral("使用する") : QStringLiteral("使用しない")},
        {QStringLiteral("受信間隔"), QStringLiteral("%1 分ごと").arg(account.check_interval)},
        {QStringLiteral("最終受信"), last_fetch_text(last_fetch)},
    };
    for (const auto& [caption, value] : blocks) {
        auto* block = new QVBoxLayout;
        block->setSpacing(2);
        block->addWidget(muted(caption, row));
        auto* value_label = new QLabel(value, row);
        value_label->setTextFormat(Qt::PlainText);
        // Set on the value's label and not on the caption's, so that detail() returns the value.
        value_label->setProperty("caption", caption);
        block->addWidget(value_label);
        layout->addLayout(block);
    }
    layout->addStretch();
    return layout;
}

void AccountCard::set_receiving(const QString& text)
{
    m_receiving->setText(text);
    m_receiving->setVisible(!text.isEmpty());
}

void AccountCard::set_needs_sign_in(bool needed)
{
    // A call on a card without the note does nothing.
    if (m_sign_in_note)
        m_sign_in_note->setVisible(needed);
}

QString AccountCard::detail(const QString& caption) const
{
    // Searches the labels of the whole card. Labels without the property give an empty string here
    // and so cannot match a real caption.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->property("caption").toString() == caption)
            return label->text();
    }
    return QString();
}

QString AccountCard::dot_name(const std::optional<fetch::LastFetch>& last_fetch)
{
    if (!last_fetch)
        return QStringLiteral("mutedHint");
    // Every end other than Failed counts as good.
    return last_fetch->end == fetch::FetchEnd::Failed ? QStringLiteral("statusDotWarn")
                                                      : QStringLiteral("statusDotOk");
}

void AccountCard::show_test_outcome(bool connected)
{
    // Success does not mean a good dot: if the last fetch failed, m_fetch_dot is itself
    // "statusDotWarn" and the warning stays.
    set_dot(connected ? m_fetch_dot : QStringLiteral("statusDotWarn"));
}

// The style sheet picks the colour by object name, so the label is polished again after a change.
void AccountCard::set_dot(const QString& name)
{
    // With the name unchanged the colour is already right, and the repolish is spared.
    if (m_dot->objectName() == name)
        return;
    m_dot->setObjectName(name);
    m_dot->style()->unpolish(m_dot);
    m_dot->style()->polish(m_dot);
}

QString AccountCard::last_fetch_text(const std::optional<fetch::LastFetch>& last_fetch)
{
    // A fetch record without a time is shown like no fetch at all.
    if (!last_fetch || last_fetch->at.isEmpty())
        return QStringLiteral("まだ受信していません");
    // Works on a copy, as replace() changes the string in place. For a time written as
    // yyyy-MM-ddTHH:mm:ss, 10 characters of date, 1 separator and 5 of time make the 16 that are
    // kept; the seconds go.
    QString text = QString(last_fetch->at).replace(QLatin1Char('T'), QLatin1Char(' ')).left(16);
    // A missing count adds nothing, while a count of 0 is still shown as 0件.
    if (last_fetch->count)
        text += QStringLiteral("（%1件）").arg(*last_fetch->count);
    return text;
}

} // namespace gui
