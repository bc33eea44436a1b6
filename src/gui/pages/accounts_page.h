#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace fetch {
class ConnectionTest;
}

namespace gui {

class AccountCard;
class AppState;

// The accounts as cards with their server settings and each account's last fetch, with adding,
// editing (the editor, password included), testing and deleting. Every change is saved at once. Drawing
// the cards reads no password; a test reads the account's password when it starts. A test result is
// shown on the card it was started from (a failure also marks its dot), and dropped when a refresh has
// removed that card meanwhile. GUI thread only.
class AccountsPage : public QWidget
{
    Q_OBJECT

public:
    explicit AccountsPage(AppState& state, QWidget* parent = nullptr);

    QPushButton* add_button() const { return m_add; }
    // The cards of the last refresh, in order.
    QList<AccountCard*> cards() const;
    // The empty-list label, or null while there are accounts.
    QLabel* empty_label() const { return m_empty; }
    // The running tests by account id (the newest one per account).
    QPointer<fetch::ConnectionTest> running_test(qint64 account_id) const
    {
        return m_tests.value(account_id);
    }

    // Where the cards get their push words from (the fetch controller's push_text); none: no such line.
    void set_push_text(std::function<QString(qint64 account_id)> push_text);

public Q_SLOTS:
    // The push line of every card, anew.
    void refresh_push();
    // Rebuilds every card from the store. Throws StoreError; the callers' slots catch it.
    void refresh();

Q_SIGNALS:
    // An account was added or deleted, or the editor changed an account's check interval; emitted once
    // per change, after the page has refreshed itself.
    void accounts_changed();

private:
    void rebuild();
    void add_account();
    void edit_account(qint64 account_id);
    void delete_account(qint64 account_id, const QString& email);
    void test_account(AccountCard* card);
    void sign_in_account(qint64 account_id);
    void announce_change();

    AppState& m_state;
    std::function<QString(qint64)> m_push_text;
    QPushButton* m_add = nullptr;
    QVBoxLayout* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QList<QPointer<AccountCard>> m_cards;
    QHash<qint64, QPointer<fetch::ConnectionTest>> m_tests;
    bool m_announcing = false;
};

} // namespace gui
