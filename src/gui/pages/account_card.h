#pragma once

#include "fetch/fetch_outcome.h"
#include "store/accounts.h"

#include <QFrame>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace gui {

// One account on the accounts page: address, server settings, the last fetch and the buttons of the
// account. The last fetch (empty when none is recorded) describes the run as a whole, so every card
// shows the same. The card only shows; the page acts on its signals. GUI thread only.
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
    // The value under the caption ("IMAPサーバー", "SSL/TLS", "受信間隔", "最終受信"); empty when none.
    QString detail(const QString& caption) const;

    // "最終受信" as shown: "まだ受信していません", or date and time to the minute and the count.
    static QString last_fetch_text(const std::optional<fetch::LastFetch>& last_fetch);

Q_SIGNALS:
    void test_requested();
    void edit_requested();
    void delete_requested();

private:
    QHBoxLayout* build_top_row(const store::Account& account,
                               const std::optional<fetch::LastFetch>& last_fetch);
    QHBoxLayout* build_details(const store::Account& account,
                               const std::optional<fetch::LastFetch>& last_fetch);

    qint64 m_account_id;
    QLabel* m_dot = nullptr;
    QLabel* m_result = nullptr;
    QPushButton* m_test = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_delete = nullptr;
};

} // namespace gui
