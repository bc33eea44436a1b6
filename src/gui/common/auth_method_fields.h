#pragma once

#include "store/accounts.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;

namespace gui {

// How the account being edited signs in: its password, or OAuth 2.0 with the provider for its host and
// a client ID (and secret, where the provider demands one) that the user registered. Shown only while
// the host has a provider (follow_host); a provider whose server takes no password chooses OAuth 2.0 by
// itself. Stores nothing. GUI thread only.
class AuthMethodFields : public QWidget
{
    Q_OBJECT

public:
    explicit AuthMethodFields(QWidget* parent = nullptr);

    // Shows the block when `host` has a provider, hides it (and falls back to the password) otherwise.
    void follow_host(const QString& host);
    void set_method(store::AuthMethod method);
    void set_client(const QString& client_id, const QString& client_secret);

    // OAuth 2.0 chosen while the block is shown.
    bool oauth() const;
    QString client_id() const;
    QString client_secret() const;

    QComboBox* method_box() const { return m_method; }
    QLineEdit* client_id_edit() const { return m_client_id; }
    QLineEdit* client_secret_edit() const { return m_client_secret; }

Q_SIGNALS:
    void method_changed(bool oauth);

private:
    void show_client_rows();

    QComboBox* m_method = nullptr;
    QLineEdit* m_client_id = nullptr;
    QLineEdit* m_client_secret = nullptr;
    QLabel* m_client_id_label = nullptr;
    QLabel* m_client_secret_label = nullptr;
    QLabel* m_hint = nullptr;
    QString m_provider_host; // the host whose provider the block follows
};

} // namespace gui
