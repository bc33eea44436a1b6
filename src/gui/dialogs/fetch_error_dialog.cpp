#include "gui/dialogs/fetch_error_dialog.h"

#include "gui/common/ui_prompts.h"
#include "shell/appearance.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace gui {

namespace {

// Text from the server and the account's address go into rich text: escaped, line feeds kept as breaks.
QString rich(const QString& text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

} // namespace

FetchErrorDialog::FetchErrorDialog(const QString& account_email, const QString& message, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("受信エラー"));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(14);

    auto* text = new QLabel(this);
    text->setObjectName(QStringLiteral("hintBox"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::RichText);
    if (account_email.isEmpty())
        text->setText(rich(message));
    else
        text->setText(QStringLiteral("<b>%1</b> でエラーが発生しました。<br><br>%2")
                          .arg(rich(account_email), rich(message)));
    layout->addWidget(text);

    m_suppress = new QCheckBox(QStringLiteral("次回から表示しない（設定 → 通知の設定で元に戻せます）"), this);
    layout->addWidget(m_suppress);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // Enter closes the dialog and nothing else: the box is ticked only by a deliberate click or Space, so
    // that a user who confirms the error does not turn off every later one.
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setDefault(true);
    m_ok->setFocus();
}

void FetchErrorDialog::run(const QString& account_email, const QString& message, QWidget* parent)
{
    FetchErrorDialog dialog(account_email, message, parent);
    gui::run_dialog(dialog);
    if (!dialog.suppress_box()->isChecked())
        return;
    try {
        shell::NotificationSettings settings = shell::load_notification_settings();
        settings.suppress_fetch_error = true;
        shell::save(settings);
    } catch (const std::exception& e) {
        gui::show_error(parent, e);
    }
}

} // namespace gui
