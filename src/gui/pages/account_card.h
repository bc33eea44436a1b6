#pragma once

#include "fetch/fetch_outcome.h"
#include "store/accounts.h"

#include <QFrame>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace gui {

// One account on the accounts page: address, server settings, the account's own last fetch (empty when
// no run has reached it) and the buttons of the account. The dot shows how that fetch ended, until a
// connection test says otherwise. The card only shows; the page acts on its signals. GUI thread only.
class AccountCard : public QFrame
{
    Q_OBJECT

public:
    AccountCard(const store::Account& account, const std::optional<fetch::LastFetch>& last_fetch,
                QWidget* parent = nullptr);

    qint64 account_id() const { return m_account_id; }
    QLabel* status_dot() const { return m_dot; }
    QLabel* result_label() const { return m_result; }
    QPushButton* test_button() const { return m_test; }
    QPushButton* edit_button() const { return m_edit; }
    QPushButton* delete_button() const { return m_delete; }
    // 再サインイン, on the cards of OAuth 2.0 accounts only (else null).
    QPushButton* sign_in_button() const { return m_sign_in; }
    // 「もう一度サインインしてください」, shown while the account's sign-in is missing or was refused.
    QLabel* sign_in_note() const { return m_sign_in_note; }
    void set_needs_sign_in(bool needed);
    // The value under the caption ("IMAPサーバー", "SSL/TLS", "受信間隔", "最終受信"); empty when none.
    QString detail(const QString& caption) const;

    // How new mail reaches the account (「プッシュ受信中」, or the timer and why), under "受信方式"; empty
    // hides the line.
    void set_receiving(const QString& text);

    // A connection test's end: a failure turns the dot to the failed colour, a success gives it back to
    // the last fetch.
    void show_test_outcome(bool connected);

    // The dot's object name for a last fetch: "mutedHint" (none), "statusDotWarn" (failed), else
    // "statusDotOk".
    static QString dot_name(const std::optional<fetch::LastFetch>& last_fetch);
    // "最終受信" as shown: "まだ受信していません", or date and time to the minute and the count.
    static QString last_fetch_text(const std::optional<fetch::LastFetch>& last_fetch);

Q_SIGNALS:
    void test_requested();
    void edit_requested();
    void delete_requested();
    void sign_in_requested();

private:
    QHBoxLayout* build_top_row(const store::Account& account,
                               const std::optional<fetch::LastFetch>& last_fetch);
    QHBoxLayout* build_details(const store::Account& account,
                               const std::optional<fetch::LastFetch>& last_fetch);

    void set_dot(const QString& name);

    qint64 m_account_id;
    QString m_fetch_dot; // the dot of the last fetch
    QLabel* m_dot = nullptr;
    QLabel* m_result = nullptr;
    QLabel* m_receiving = nullptr;
    QPushButton* m_test = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_sign_in = nullptr;
    QLabel* m_sign_in_note = nullptr;
};

} // namespace gui
