#pragma once

#include "store/accounts.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QDialogButtonBox;
class QLineEdit;
class QVBoxLayout;

namespace gui {

class AccountFields;
class AccountFolderList;
class AuthMethodFields;

// Adds an account (no record) or edits one (its record, password restored): address, password, server,
// port, SSL/TLS, colour, check interval, push receiving, the name the server signs its authentication
// results with (authserv-id: learnt at the first fetch, shown and editable here) and the server folders read
// besides INBOX (chosen from the server's list), with presets of common services and a connection test of
// the values in the fields. OK saves through the store and accepts; a refused save is shown and the dialog
// stays open with the fields as entered. Accepted therefore means "saved". A colour or interval of the
// record that the lists do not hold is kept as an extra, selected entry, so that saving changes nothing the
// user did not touch. For a host with an OAuth 2.0 provider the sign-in method can be chosen; OK on OAuth 2.0
// saves the account without a password and, when it has no usable sign-in yet or the client changed, runs
// the browser sign-in before it accepts (a failed sign-in is shown and the dialog stays open, the account
// saved as an OAuth 2.0 account that still needs its sign-in). A test still running when the dialog closes
// is left to finish and its result is dropped. Modal; GUI thread only.
class AccountDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AccountDialog(std::optional<store::Account> account, QWidget* parent = nullptr);

    // The id saved by the last accepted run (the edited one, or the new one).
    std::optional<qint64> saved_id() const { return m_saved_id; }

    AccountFields* fields() const { return m_fields; }
    AuthMethodFields* auth_fields() const { return m_auth; }
    QDialogButtonBox* button_box() const { return m_buttons; }
    AccountFolderList* folder_list() const { return m_folders; }
    QLineEdit* authserv_id_field() const { return m_authserv_id; }
    // Push receiving (IDLE) for the account; on for a new one.
    QCheckBox* push_box() const { return m_push; }

private:
    void load(const store::Account& account);
    void select_default_color();
    void build_authserv_id(QVBoxLayout* layout);
    void save();
    bool save_oauth();

    std::optional<qint64> m_account_id;
    std::optional<qint64> m_saved_id;
    AccountFields* m_fields = nullptr;
    AuthMethodFields* m_auth = nullptr;
    bool m_was_oauth = false;   // the record signed in with OAuth 2.0
    QString m_signed_in_client; // the client of the account's stored tokens, empty when none
    QDialogButtonBox* m_buttons = nullptr;
    AccountFolderList* m_folders = nullptr;
    QLineEdit* m_authserv_id = nullptr;
    QCheckBox* m_push = nullptr;
};

} // namespace gui
