#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace fetch {
class ConnectionTest;
}

namespace gui {

// An account collected by the wizard, saved only when the wizard saves everything.
struct PendingAccount
{
    QString email;    // trimmed
    QString password; // as typed
    QString host;     // trimmed
    int port = 993;
    bool ssl = true;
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

    QListWidget* account_list() const { return m_list; }
    QPushButton* remove_button() const { return m_remove; }
    QComboBox* preset_box() const { return m_preset; }
    QLineEdit* email_edit() const { return m_email; }
    QLineEdit* password_edit() const { return m_password; }
    QLineEdit* host_edit() const { return m_host; }
    QSpinBox* port_spin() const { return m_port; }
    QCheckBox* ssl_check() const { return m_ssl; }
    QPushButton* test_button() const { return m_test; }
    QLabel* result_label() const { return m_result; }
    // The test started last, while its thread lives.
    QPointer<fetch::ConnectionTest> running_test() const { return m_running; }
    QPushButton* add_button() const { return m_add; }

private:
    void build_list_rows();
    void build_form_rows();
    void build_test_row();
    void apply_preset(int index);
    void reset_form();
    void remove_selected();
    void start_test();

    std::vector<PendingAccount> m_pending;
    QListWidget* m_list = nullptr;
    QPushButton* m_remove = nullptr;
    QComboBox* m_preset = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_host = nullptr;
    QSpinBox* m_port = nullptr;
    QCheckBox* m_ssl = nullptr;
    QPushButton* m_test = nullptr;
    QLabel* m_result = nullptr;
    QPointer<fetch::ConnectionTest> m_running;
    QPushButton* m_add = nullptr;
};

} // namespace gui
