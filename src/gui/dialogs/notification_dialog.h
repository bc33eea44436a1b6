#pragma once

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace gui {

// The notification settings (shell::NotificationSettings): the new-mail toast, the new-mail sound, what
// the window's close button does and whether fetch errors open a dialog. The controls show the settings
// as they were when the dialog opened. OK writes exactly these four settings into the file loaded
// afresh at that moment, so that whatever
// another window saved meanwhile survives; Cancel or closing the window saves nothing. A save that
// fails is shown in a box and the dialog stays open. Modal; GUI thread only.
class NotificationDialog : public QDialog
{
    Q_OBJECT

public:
    explicit NotificationDialog(QWidget* parent = nullptr);

    QCheckBox* notify_tray_check() const { return m_notify_tray; }
    QCheckBox* notify_sound_check() const { return m_notify_sound; }
    QRadioButton* close_to_tray_radio() const { return m_close_to_tray; }
    QRadioButton* quit_radio() const { return m_quit; }
    QCheckBox* suppress_error_check() const { return m_suppress_error; }
    QPushButton* test_sound_button() const { return m_test_sound; }
    QDialogButtonBox* button_box() const { return m_buttons; }

private:
    QGroupBox* popup_group();
    QGroupBox* sound_group();
    QGroupBox* close_group();
    QGroupBox* error_group();
    void show_settings();
    void save();

    QCheckBox* m_notify_tray = nullptr;
    QCheckBox* m_notify_sound = nullptr;
    QRadioButton* m_close_to_tray = nullptr;
    QRadioButton* m_quit = nullptr;
    QCheckBox* m_suppress_error = nullptr;
    QPushButton* m_test_sound = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace gui
