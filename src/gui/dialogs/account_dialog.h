#pragma once

#include "store/accounts.h"

#include <QDialog>
#include <QPointer>
#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace fetch {
class ConnectionTest;
}

namespace gui {

// Adds an account (no record) or edits one (its record, password restored): address, password, server,
// port, SSL/TLS, colour and check interval, with presets of common services and a connection test of
// the values in the fields. OK saves through the store and accepts; a refused save is shown and the
// dialog stays open with the fields as entered. Accepted therefore means "saved". A colour or interval
// of the record that the lists do not hold is kept as an extra, selected entry, so that saving changes
// nothing the user did not touch. A test still running when the dialog closes is left to finish and
// its result is dropped. Modal; GUI thread only.
class AccountDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AccountDialog(std::optional<store::Account> account, QWidget* parent = nullptr);

    // The id saved by the last accepted run (the edited one, or the new one).
    std::optional<qint64> saved_id() const { return m_saved_id; }

    QComboBox* preset_box() const { return m_preset; }
    QLineEdit* email_edit() const { return m_email; }
    QLineEdit* password_edit() const { return m_password; }
    QLineEdit* host_edit() const { return m_host; }
    QSpinBox* port_spin() const { return m_port; }
    QCheckBox* ssl_check() const { return m_ssl; }
    QComboBox* color_box() const { return m_color; }
    QComboBox* interval_box() const { return m_interval; }
    QPushButton* test_button() const { return m_test; }
    QLabel* result_label() const { return m_result; }
    // The test started last, while its thread lives.
    QPointer<fetch::ConnectionTest> running_test() const { return m_running; }
    QLabel* gmail_note() const { return m_gmail_note; }
    QDialogButtonBox* button_box() const { return m_buttons; }

private:
    QWidget* build_preset_row();
    QWidget* build_form();
    QWidget* build_test_row();
    void fill_colors();
    void fill_intervals();
    void load(const store::Account& account);
    void select_default_color();
    void apply_preset(int index);
    void start_test();
    void save();

    std::optional<qint64> m_account_id;
    std::optional<qint64> m_saved_id;
    QComboBox* m_preset = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_host = nullptr;
    QSpinBox* m_port = nullptr;
    QCheckBox* m_ssl = nullptr;
    QComboBox* m_color = nullptr;
    QComboBox* m_interval = nullptr;
    QPushButton* m_test = nullptr;
    QLabel* m_result = nullptr;
    QPointer<fetch::ConnectionTest> m_running;
    QLabel* m_gmail_note = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

// A size x size square filled with the colour, for the colour choices.
QIcon color_icon(const QString& color, int size = 16);

} // namespace gui
