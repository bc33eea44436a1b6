#pragma once

#include "gui/common/account_presets.h"
#include "gui/common/result_label.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace fetch {
class ConnectionTest;
}

namespace gui {

// The fields of one IMAP account as the account editor and the wizard's account step show them: the
// service presets, address, password, server, port and SSL/TLS (and, for the editor, colour and check
// interval) with a note under SSL/TLS on STARTTLS, a connection test of the values as they stand, and
// the Gmail note. The caller gives its
// own texts and presets through Options; the widget keeps no record and stores nothing. The preset shown
// is always applied: at construction (before the caller loads a record) and on reset() as on a choice. Each
// label is its control's accessible name with a colon, and the tab order is the order of the rows. A test
// still running when the widget goes is left to finish and its result is dropped. GUI thread only.
class AccountFields : public QWidget
{
    Q_OBJECT

public:
    struct Options
    {
        const std::vector<ServerPreset>* presets = nullptr; // lives as long as the widget
        // A preset without a host: true leaves the server fields as they are; false empties the host
        // and sets the preset's port and SSL/TLS like any other.
        bool hostless_preset_keeps_server = true;
        QString password_placeholder;
        QString host_name; // the label and accessible name of the server field
        QString port_name;
        bool with_color_and_interval = false;
        // The result line of a test asked for without address, password or server.
        QString missing_values;
        ResultState running_state = ResultState::Neutral;
        const char* result_object_name = "";
        QString gmail_note;
        const char* gmail_note_object_name = "";
        // true: the note shows only while "Gmail" is chosen; false: it always shows.
        bool gmail_note_follows_preset = false;
        Qt::Alignment label_alignment = Qt::AlignLeft;
        int label_width = 0;     // 0: as wide as the longest label
        bool separators = false; // lines after the presets and after the form
        int spacing = 8;         // between the form, the test row and the note
        int row_spacing = 8;     // between the rows of the form
        // true: the test's result gets a row of its own under the buttons, where a long message wraps;
        // false: it sits between the test button and what add_to_test_row() places after it.
        bool result_below_buttons = false;
    };

    explicit AccountFields(const Options& options, QWidget* parent = nullptr);

    // Trimmed address and host; the password exactly as typed.
    QString email() const;
    QString password() const;
    QString host() const;
    int port() const;
    bool ssl() const;
    // Address, password and host are all given.
    bool complete() const;
    // With tokens (an OAuth 2.0 account): the connection test signs in with the account's stored tokens and
    // needs no password.
    void set_signs_in_with_tokens(bool with_tokens) { m_with_tokens = with_tokens; }

    // Fills the server fields without applying a preset.
    void set_login(const QString& email, const QString& password, const QString& host, int port, bool ssl);
    // Only with_color_and_interval. A value the lists do not hold is added as an extra, selected entry,
    // so that it is kept unless the user picks another.
    void set_color(const QString& color);
    void set_check_interval(int minutes);
    QString color() const;
    int check_interval() const;

    // Back to an empty form: no address, password or host, port 993 with SSL/TLS, no result, and the
    // first preset chosen and applied, as at construction.
    void reset();
    // Places `widget` at the end of the connection test's row, after the test button in the tab order.
    void add_to_test_row(QWidget* widget);

    QComboBox* preset_box() const { return m_preset; }
    QLineEdit* email_edit() const { return m_email; }
    QLineEdit* password_edit() const { return m_password; }
    QLineEdit* host_edit() const { return m_host; }
    QSpinBox* port_spin() const { return m_port; }
    QCheckBox* ssl_check() const { return m_ssl; }
    QComboBox* color_box() const { return m_color; }       // null without colour and interval
    QComboBox* interval_box() const { return m_interval; } // null without colour and interval
    QPushButton* test_button() const { return m_test; }
    QLabel* result_label() const { return m_result; }
    QLabel* gmail_note() const { return m_gmail_note; }
    QLabel* ssl_note() const { return m_ssl_note; } // what SSL/TLS off still means: STARTTLS
    // The test started last, while its thread lives.
    QPointer<fetch::ConnectionTest> running_test() const { return m_running; }

private:
    QFormLayout* build_form();
    void add_server_rows(QFormLayout* form);
    void add_color_and_interval_rows(QFormLayout* form);
    QHBoxLayout* build_test_row();
    QLabel* row_label(const QString& name, QWidget* buddy);
    void apply_preset(int index);
    void start_test();

    Options m_options;
    QComboBox* m_preset = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_host = nullptr;
    QSpinBox* m_port = nullptr;
    QCheckBox* m_ssl = nullptr;
    QComboBox* m_color = nullptr;
    QComboBox* m_interval = nullptr;
    QPushButton* m_test = nullptr;
    bool m_with_tokens = false;
    QLabel* m_result = nullptr;
    QHBoxLayout* m_test_row = nullptr;
    QLabel* m_gmail_note = nullptr;
    QLabel* m_ssl_note = nullptr;
    QPointer<fetch::ConnectionTest> m_running;
};

// A size x size square filled with the colour, for the colour choices.
QIcon color_icon(const QString& color, int size = 16);

} // namespace gui
