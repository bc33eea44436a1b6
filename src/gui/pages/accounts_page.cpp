/*
 * Shows the stored accounts as a list of cards and carries out what their buttons ask for.
 * refresh() reads the store, replaces the cards and connects each new card's signals to the
 * methods here. Adding, editing, deleting and signing in end in a refresh() and, where others need
 * to know, in announce_change(), which raises m_announcing so that an AppState signal arriving
 * meanwhile does not refresh the page again. A connection test leaves the list as it is and
 * reports on the card it was started from.
 */
#include "gui/pages/accounts_page.h"

#include "fetch/connection_test.h"
#include "fetch/fetch_outcome.h"
#include "gui/actions/account_actions.h"
#include "gui/app_state.h"
#include "gui/common/guarded.h"
#include "gui/common/result_label.h"
#include "gui/common/ui_prompts.h"
#include "gui/dialogs/account_dialog.h"
#include "gui/fetch/connection_test_runner.h"
#include "gui/pages/account_card.h"
#include "oauth/account_tokens.h"
#include "store/accounts.h"
#include "store/schema.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace gui {

AccountsPage::AccountsPage(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("アカウント"), this);
    title->setObjectName(QStringLiteral("cardTitle"));
    m_add = new QPushButton(QStringLiteral("アカウントを追加"), this);
    m_add->setObjectName(QStringLiteral("primaryBtn"));
    header->addWidget(title);
    header->addStretch();
    header->addWidget(m_add);
    layout->addLayout(header);

    auto* hint = new QLabel(
        QStringLiteral("認証の期限切れは受信が止まる最大の原因です。状態と期限をここで確認できます。"), this);
    hint->setObjectName(QStringLiteral("mutedHint"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    m_list = new QVBoxLayout(list);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(10);
    // The stretch stays the last item and pushes the cards to the top; refresh() counts on it when
    // inserting.
    m_list->addStretch();
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    connect(m_add, &QPushButton::clicked, this, &AccountsPage::add_account);
    // Accounts changed elsewhere (a settings import) show here too; the page's own changes are drawn
    // already.
    connect(&m_state, &AppState::accounts_changed, this, [this] {
        // Works only for a signal that arrives synchronously, inside the emit of
        // announce_change(); a queued one would find the flag cleared and refresh again.
        if (m_announcing)
            return;
        guarded(this, [&] { refresh(); });
    });
    guarded(this, [&] { refresh(); });
}

QList<AccountCard*> AccountsPage::cards() const
{
    QList<AccountCard*> out;
    // A card destroyed elsewhere leaves a null pointer in the list, which is skipped.
    for (const QPointer<AccountCard>& card : m_cards) {
        if (card)
            out.append(card);
    }
    return out;
}

void AccountsPage::refresh()
{
    // The store is read first: a failing read leaves the cards of the last refresh in place.
    const std::vector<store::Account> accounts = store::get_all_accounts_without_passwords();
    std::vector<std::optional<fetch::LastFetch>> last_fetches;
    // Entry i belongs to accounts[i]. These reads also come before any card is removed, so a throw
    // here leaves the list as it was.
    for (const store::Account& account : accounts)
        last_fetches.push_back(fetch::last_account_fetch(account.id));

    // Deleted later: refresh may run inside a slot of a card's own button.
    for (const QPointer<AccountCard>& card : std::as_const(m_cards)) {
        if (card) {
            m_list->removeWidget(card);
            // Taken out of the layout, the card is still a child of the list and would stay
            // visible until the event loop deletes it.
            card->hide();
            card->deleteLater();
        }
    }
    m_cards.clear();
    if (m_empty) {
        m_list->removeWidget(m_empty);
        m_empty->deleteLater();
        // A plain pointer does not clear itself, and empty_label() must report null while there
        // are accounts.
        m_empty = nullptr;
    }

    QWidget* list = m_list->parentWidget();
    if (accounts.empty()) {
        m_empty = new QLabel(
            QStringLiteral("アカウントが登録されていません。「アカウントを追加」から登録してください。"),
            list);
        m_empty->setObjectName(QStringLiteral("mutedHint"));
        m_list->insertWidget(0, m_empty);
        // Without cards there is no push line to fill in.
        return;
    }
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        const store::Account& account = accounts[i];
        auto* card = new AccountCard(account, last_fetches[i], list);
        // Inserts just before the stretch, which keeps the store's order: with only the stretch
        // present count() is 1 and the first card goes to index 0, the next one to index 1.
        m_list->insertWidget(m_list->count() - 1, card);
        m_cards.append(card);
        // Copied for the lambdas below, because account refers into a local vector that is gone
        // when a button is clicked.
        const qint64 id = account.id;
        const QString email = account.email;
        connect(card, &AccountCard::test_requested, this, [this, card] { test_account(card); });
        connect(card, &AccountCard::edit_requested, this, [this, id] { edit_account(id); });
        connect(card, &AccountCard::delete_requested, this, [this, id, email] { delete_account(id, email); });
        if (account.auth_method == store::AuthMethod::OAuth2) {
            card->set_needs_sign_in(oauth::needs_sign_in(email));
            connect(card, &AccountCard::sign_in_requested, this, [this, id] { sign_in_account(id); });
        }
    }
    // New cards start with the receiving line hidden, so it is filled in after every rebuild.
    refresh_push();
}

void AccountsPage::set_push_text(std::function<QString(qint64)> push_text)
{
    m_push_text = std::move(push_text);
    refresh_push();
}

void AccountsPage::refresh_push()
{
    for (const QPointer<AccountCard>& card : std::as_const(m_cards))
        if (card)
            card->set_receiving(m_push_text ? m_push_text(card->account_id()) : QString());
}

void AccountsPage::announce_change()
{
    // Slots connected directly run inside the emit, so the flag covers just their run.
    m_announcing = true;
    Q_EMIT accounts_changed();
    m_announcing = false;
}

void AccountsPage::add_account()
{
    AccountDialog dialog(std::nullopt, this);
    if (run_dialog(dialog) != QDialog::Accepted)
        return;
    // The accepted dialog decides about the announcement; a failing refresh does not hold it back.
    guarded(this, [&] { refresh(); });
    announce_change();
}

void AccountsPage::edit_account(qint64 account_id)
{
    std::optional<store::Account> account;
    // The try also covers the refresh() inside, whose store reads can throw.
    try {
        account = store::get_account(account_id);
        if (!account) {
            refresh(); // deleted meanwhile: its card goes
            return;
        }
    } catch (const std::exception& e) {
        show_error(this, e);
        return;
    }
    // Has to be taken before the account is moved into the dialog on the next line.
    const int interval_before = account->check_interval;
    AccountDialog dialog(std::move(account), this);
    if (run_dialog(dialog) != QDialog::Accepted)
        return;
    guarded(this, [&] { refresh(); });
    // A new check interval applies at once: the fetch timer and the countdown follow accounts_changed.
    const std::optional<int> interval_after = guarded(this, [&] {
        // Reads the interval back from the store, as the edited account went into the dialog.
        for (const store::Account& saved : store::get_all_accounts_without_passwords()) {
            if (saved.id == account_id)
                return saved.check_interval;
        }
        // An account that is no longer there counts as unchanged.
        return interval_before;
    });
    // A failed read leaves interval_after empty and announces nothing. Going from 5 to 10 minutes
    // is announced; a new password with the interval still at 5 is not.
    if (interval_after && *interval_after != interval_before)
        announce_change();
}

void AccountsPage::delete_account(qint64 account_id, const QString& email)
{
    if (!ask_delete(
            this, QStringLiteral("削除確認"),
            QStringLiteral("アカウント「%1」を削除しますか？\n受信済みのメールも合わせて削除されます。")
                .arg(email)))
        return;
    if (guarded(this, [&] {
            // The qualifier is needed: inside the class the plain name finds the two-argument
            // member and hides the free function.
            gui::delete_account(account_id);
            refresh();
        }))
        announce_change();
}

void AccountsPage::test_account(AccountCard* card)
{
    const qint64 id = card->account_id();
    std::optional<store::Account> account;
    if (!guarded(this, [&] { account = store::get_account(id); }))
        return;
    QLabel* label = card->result_label();
    // Unlike edit_account(), a vanished account is reported on the card, which stays until the
    // next refresh.
    if (!account) {
        show_result(label, QStringLiteral("❌ アカウントが見つかりません。"), ResultState::Neutral);
        return;
    }
    show_result(label, QStringLiteral("接続中..."), ResultState::Neutral);
    // The label is the context: a result arriving after a refresh removed the card goes nowhere. The
    // label is a child of the card, so while it lives, so does the card.
    QPointer<fetch::ConnectionTest> test = start_connection_test(
        {account->imap_host, account->imap_port, account->use_ssl, account->email, account->password,
         account->auth_method == store::AuthMethod::OAuth2},
        label,
        [label, card] {
            show_result(label, QStringLiteral("✅ 接続成功！"), ResultState::Neutral);
            card->show_test_outcome(true);
        },
        [label, card](const QString& message) {
            show_result(label, QStringLiteral("❌ ") + message, ResultState::Neutral);
            card->show_test_outcome(false);
        });
    // A second test of the same account takes over the entry, so running_test() gives the newest
    // one.
    m_tests.insert(id, test);
    connect(test, &QThread::finished, this, [this, id, test] {
        // An older test that finishes late finds the newer one under its id and must leave that
        // entry alone.
        if (m_tests.value(id) == test)
            m_tests.remove(id);
    });
}

// The sign-in runs while the page waits (the window keeps painting); the page is rebuilt afterwards
// whatever the outcome, as a failed sign-in may have changed what the card says.
void AccountsPage::sign_in_account(qint64 account_id)
{
    const bool signed_in = guarded(this, [&] { gui::sign_in_with_oauth(this, account_id); });
    refresh();
    // Only a completed sign-in is announced; after a failed one the refresh above is all that
    // happens.
    if (signed_in)
        announce_change();
}

} // namespace gui
