#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

namespace gui {

// "受信エラー": which account failed and why, with the choice to show no such dialog again.
class FetchErrorDialog : public QDialog
{
    Q_OBJECT

public:
    // An empty address: the fetch could not begin at all (the store could not be read), and only the
    // reason is shown. Server text and the address are shown as text, never as markup.
    FetchErrorDialog(const QString& account_email, const QString& message, QWidget* parent = nullptr);

    QCheckBox* suppress_box() const { return m_suppress; }
    // The default button, which has the focus when the dialog opens.
    QPushButton* ok_button() const { return m_ok; }

    // Runs the dialog; when the user ticked the box, the setting that suppresses fetch error dialogs is
    // stored (a failure to store it is shown in the error box).
    static void run(const QString& account_email, const QString& message, QWidget* parent);

private:
    QCheckBox* m_suppress = nullptr;
    QPushButton* m_ok = nullptr;
};

} // namespace gui
