#pragma once

#include "store/mailer_contacts.h"

#include <QDialog>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace gui {

class AppState;

// Fills the whitelist from the address book of another mail program: the user picks the program's
// format and its CSV export, the addresses found are listed (those already on the whitelist, letter
// case ignored, or permitted by one of its domain entries, greyed out and locked), and the ticked ones are
// added as address entries. Adding permits those senders, so their
// pending rows go; the state's pending_changed follows. Modal; GUI thread only.
class MailerImportDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MailerImportDialog(AppState& state, QWidget* parent = nullptr);

    // Controls, for tests and screenshots.
    QComboBox* format_box() const { return m_format; }
    QLabel* file_label() const { return m_file_label; }
    QPushButton* choose_button() const { return m_choose; }
    QLabel* count_label() const { return m_count; }
    QLabel* note_label() const { return m_note; }
    QListWidget* list() const { return m_list; }
    QPushButton* select_all_button() const { return m_select_all; }
    QPushButton* clear_all_button() const { return m_clear_all; }
    QPushButton* import_button() const { return m_import; }

    // Lists the contacts of the file in the given format, as choosing it does.
    void load_file(const QString& path, store::MailerFormat format);

private:
    void build_file_row(QVBoxLayout* layout);
    void build_count_row(QVBoxLayout* layout);
    void choose_file();
    void show_contacts(const std::vector<store::Contact>& contacts);
    void set_all_ticked(bool ticked);
    void import_ticked();

    AppState& m_state;
    QComboBox* m_format = nullptr;
    QLabel* m_file_label = nullptr;
    QPushButton* m_choose = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_select_all = nullptr;
    QPushButton* m_clear_all = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_import = nullptr;
};

} // namespace gui
