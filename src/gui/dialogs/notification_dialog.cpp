/*
 * Builds four groups of controls, fills them from the stored notification settings and writes them
 * back on OK. The constructor creates the groups first, because show_settings() uses the controls
 * they set up. Nothing is stored while the user changes a control; save() reads them all at once
 * and closes the dialog only after the store has succeeded.
 */
#include "gui/dialogs/notification_dialog.h"

#include "gui/tray/notification_sound.h"
#include "log/log_categories.h"
#include "platform/sound.h"
#include "shell/appearance.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <exception>

namespace gui {

namespace {

// A group box whose vertical layout (spacing 8) the caller fills; the grey note goes last.
QVBoxLayout* group_layout(QGroupBox* group)
{
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(8);
    return layout;
}

// Appends the note at the layout's current end, so a group calls this after adding its controls.
void add_note(QGroupBox* group, QVBoxLayout* layout, const QString& text)
{
    auto* note = new QLabel(text, group);
    note->setTextFormat(Qt::PlainText);
    note->setObjectName(QStringLiteral("mutedHint"));
    layout->addWidget(note);
}

} // namespace

NotificationDialog::NotificationDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("通知の設定"));
    setMinimumWidth(380);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(popup_group());
    layout->addWidget(sound_group());
    layout->addWidget(close_group());
    layout->addWidget(error_group());
    layout->addStretch();

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttons);
    // OK leads to save() rather than straight to accept(), which lets a failed save keep the
    // dialog open.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &NotificationDialog::save);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Has to follow the group builders: until they have run, the control pointers are null.
    show_settings();
}

QGroupBox* NotificationDialog::popup_group()
{
    auto* group = new QGroupBox(QStringLiteral("ポップアップ通知"), this);
    auto* layout = group_layout(group);
    m_notify_tray = new QCheckBox(QStringLiteral("新着メール受信時にポップアップ通知を表示する"), group);
    layout->addWidget(m_notify_tray);
    add_note(group, layout,
             QStringLiteral("※ 画面右下にトースト通知が表示されます（クリックでウィンドウを前面表示）"));
    return group;
}

QGroupBox* NotificationDialog::sound_group()
{
    auto* group = new QGroupBox(QStringLiteral("通知音"), this);
    auto* layout = group_layout(group);
    m_notify_sound = new QCheckBox(QStringLiteral("新着メール受信時に通知音を鳴らす"), group);
    layout->addWidget(m_notify_sound);

    m_test_sound = new QPushButton(QStringLiteral("テスト再生"), group);
    m_test_sound->setObjectName(QStringLiteral("secondaryBtn"));
    m_test_sound->setFixedWidth(110);
    // The test plays whatever the check box says: the user wants to hear the sound before choosing.
    connect(m_test_sound, &QPushButton::clicked, this, [] { gui::play_notification_sound(); });
    // The row's stretch keeps the button at the left edge at its fixed width.
    auto* row = new QHBoxLayout;
    row->addWidget(m_test_sound);
    row->addStretch();
    layout->addLayout(row);

    // The note's text comes from the platform layer, unlike the fixed notes of the other groups.
    add_note(group, layout, platform::new_mail_sound_note());
    return group;
}

QGroupBox* NotificationDialog::close_group()
{
    auto* group = new QGroupBox(QStringLiteral("閉じるボタン（×）の動作"), this);
    auto* layout = group_layout(group);
    m_close_to_tray =
        new QRadioButton(QStringLiteral("トレイに格納してバックグラウンドで動作し続ける"), group);
    m_quit = new QRadioButton(QStringLiteral("アプリを終了する"), group);
    // The button group is not a widget and takes no part in the layout; it only ensures that
    // checking one radio button unchecks the other.
    auto* choice = new QButtonGroup(group);
    choice->setExclusive(true);
    choice->addButton(m_close_to_tray);
    choice->addButton(m_quit);
    layout->addWidget(m_close_to_tray);
    layout->addWidget(m_quit);
    add_note(group, layout, QStringLiteral("※ トレイ格納時はトレイアイコンをダブルクリックで再表示できます"));
    return group;
}

QGroupBox* NotificationDialog::error_group()
{
    auto* group = new QGroupBox(QStringLiteral("エラー通知"), this);
    auto* layout = group_layout(group);
    m_suppress_error = new QCheckBox(QStringLiteral("受信エラーダイアログを表示しない"), group);
    layout->addWidget(m_suppress_error);
    add_note(group, layout, QStringLiteral("※ エラーはアプリログ（ログメニュー）に記録されます"));
    return group;
}

void NotificationDialog::show_settings()
{
    const shell::NotificationSettings settings = shell::load_notification_settings();
    m_notify_tray->setChecked(settings.notify_tray);
    m_notify_sound->setChecked(settings.notify_sound);
    m_close_to_tray->setChecked(settings.close_to_tray);
    // One stored flag drives two buttons. In an exclusive group, setChecked(false) cannot choose
    // the other button, so with close_to_tray false it is this call that selects quitting.
    m_quit->setChecked(!settings.close_to_tray);
    m_suppress_error->setChecked(settings.suppress_fetch_error);
}

void NotificationDialog::save()
{
    try {
        shell::NotificationSettings settings;
        settings.notify_tray = m_notify_tray->isChecked();
        settings.notify_sound = m_notify_sound->isChecked();
        // Reading one radio button is enough, as the other is its opposite.
        settings.close_to_tray = m_close_to_tray->isChecked();
        settings.suppress_fetch_error = m_suppress_error->isChecked();
        shell::save(settings);
    } catch (const std::exception& e) {
        // A SettingsError carries its message as a QString. For other exceptions the cast gives
        // null, and what() is read as UTF-8 instead.
        const shell::SettingsError* settings_error = dynamic_cast<const shell::SettingsError*>(&e);
        const QString reason = settings_error ? settings_error->message() : QString::fromUtf8(e.what());
        qCCritical(lc_notification, "通知の設定を保存できません: %s", qUtf8Printable(reason));
        QMessageBox box(QMessageBox::Critical, QStringLiteral("通知の設定"),
                        QStringLiteral("通知の設定を保存できませんでした。\n%1").arg(reason), QMessageBox::Ok,
                        this);
        // The reason may contain a path or other text with "<" in it; plain text shows it
        // unchanged instead of letting the box guess at markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
        // Returns without accept(), so the user's choices stay on screen and can be saved again.
        return;
    }
    accept();
}

} // namespace gui
