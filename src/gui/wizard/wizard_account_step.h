#pragma once

#include <QString>
#include <QWidget>
#include <vector>

class QListWidget;
class QPushButton;

namespace gui {

class AccountFields;

// An account collected by the wizard, saved only when the wizard saves everything.
struct PendingAccount
{
    QString email;    // trimmed
    QString password; // as typed
    QString host;     // trimmed
    int port = 993;
    bool ssl = true;
    // The host's provider takes no password: the account signs in with OAuth 2.0 (on its card, with the
    // client ID entered in the editor), and no password is asked for.
    bool oauth = false;
};

// The wizard's account step: the accounts added so far, a form with the service presets, a connection
// test of the form's values and the button that adds the form's account. Warnings go through the
// prompts of ui_prompts.h. Nothing is stored here.
class WizardAccountStep : public QWidget
{
    Q_OBJECT

public:
    explicit WizardAccountStep(QWidget* parent = nullptr);

    const std::vector<PendingAccount>& pending() const { return m_pending; }
    // What "次へ →" asks: a form holding an address or a password is added first; true when the step may
    // be left (at least one account, none refused). Shows the warnings itself.
    bool accept_for_next();
    // Adds the form's account; false (after a warning) when a field is missing or the address is pending.
    bool add_form_account();
    // Whether accept_for_next() would pass without a warning: a complete form, or an untouched form and
    // at least one account added.
    bool ready_for_next() const;
    // An account the user would lose by leaving: one added, or a complete form.
    bool has_account() const;
    // Adds a complete form's account (a duplicate is refused with its warning); an incomplete form is
    // left as it is.
    void add_complete_form();
    // Where the step's typing begins: the address.
    QWidget* first_input() const;

    QListWidget* account_list() const { return m_list; }
    QPushButton* remove_button() const { return m_remove; }
    AccountFields* fields() const { return m_fields; }
    QPushButton* add_button() const { return m_add; }

private:
    void build_list_rows();
    void build_fields();
    void remove_selected();
    bool form_started() const;

    // The form holds what an account needs: address, host and, unless the host requires OAuth 2.0, the
    // password.
    bool form_complete() const;

    std::vector<PendingAccount> m_pending;
    QListWidget* m_list = nullptr;
    QPushButton* m_remove = nullptr;
    AccountFields* m_fields = nullptr;
    QPushButton* m_add = nullptr;
};

} // namespace gui
