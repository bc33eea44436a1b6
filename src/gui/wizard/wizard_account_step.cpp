#include "gui/wizard/wizard_account_step.h"

#include "fetch/connection_test.h"
#include "gui/common/account_presets.h"
#include "gui/common/result_label.h"
#include "gui/common/ui_prompts.h"
#include "gui/fetch/connection_test_runner.h"
#include "store/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace gui {

namespace {

const auto INPUT_ERROR = QStringLiteral("入力エラー");

QFrame* horizontal_line(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QHBoxLayout* labelled_row(const QString& text, QWidget* field, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(text, parent);
    label->setFixedWidth(140);
    label->setBuddy(field);
    row->addWidget(label);
    row->addWidget(field, 1);
    return row;
}

} // namespace

WizardAccountStep::WizardAccountStep(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 16, 48, 16);
    layout->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("メールアカウントの設定"), this);
    title->setObjectName(QStringLiteral("wizardStepTitle"));
    auto* subtitle =
        new QLabel(QStringLiteral("受信したいメールアカウントを1件以上追加してください。"), this);
    subtitle->setObjectName(QStringLiteral("fromLabel"));
    layout->addWidget(title);
    layout->addWidget(subtitle);
    build_list_rows();
    build_form_rows();
    build_test_row();

    auto* note = new QLabel(
        QStringLiteral(
            "💡 Gmail をお使いの場合、通常のパスワードではなく「アプリパスワード」が必要です。\n"
            "   Googleアカウント → セキュリティ → 2段階認証 → アプリパスワード から発行できます。"),
        this);
    note->setObjectName(QStringLiteral("wizardGmailNote"));
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch();

    // Connected after filling: the initial "Gmail" entry fills in nothing.
    connect(m_preset, &QComboBox::currentIndexChanged, this, &WizardAccountStep::apply_preset);
}

void WizardAccountStep::build_list_rows()
{
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->addWidget(horizontal_line(this));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("登録済みアカウント:"), this));
    row->addStretch();
    m_remove = new QPushButton(QStringLiteral("選択中を削除"), this);
    m_remove->setObjectName(QStringLiteral("secondaryBtn"));
    row->addWidget(m_remove);
    layout->addLayout(row);
    m_list = new QListWidget(this);
    m_list->setFixedHeight(60);
    m_list->setAccessibleName(QStringLiteral("登録済みアカウント"));
    layout->addWidget(m_list);
    connect(m_remove, &QPushButton::clicked, this, &WizardAccountStep::remove_selected);
}

void WizardAccountStep::build_form_rows()
{
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->addWidget(horizontal_line(this));
    auto* preset_row = new QHBoxLayout;
    auto* preset_label = new QLabel(QStringLiteral("メールサービス:"), this);
    m_preset = new QComboBox(this);
    for (const ServerPreset& preset : wizard_presets())
        m_preset->addItem(preset.label);
    m_preset->setAccessibleName(QStringLiteral("メールサービス"));
    preset_label->setBuddy(m_preset);
    preset_row->addWidget(preset_label);
    preset_row->addWidget(m_preset, 1);
    layout->addLayout(preset_row);

    m_email = new QLineEdit(this);
    m_email->setPlaceholderText(QStringLiteral("taro@example.com"));
    m_email->setAccessibleName(QStringLiteral("メールアドレス"));
    layout->addLayout(labelled_row(QStringLiteral("メールアドレス:"), m_email, this));
    m_password = new QLineEdit(this);
    m_password->setPlaceholderText(QStringLiteral("パスワード"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setAccessibleName(QStringLiteral("パスワード"));
    layout->addLayout(labelled_row(QStringLiteral("パスワード:"), m_password, this));
    m_host = new QLineEdit(this);
    m_host->setPlaceholderText(QStringLiteral("imap.example.com"));
    m_host->setAccessibleName(QStringLiteral("IMAPホスト"));
    layout->addLayout(labelled_row(QStringLiteral("IMAPホスト:"), m_host, this));

    auto* port_row = new QHBoxLayout;
    auto* port_label = new QLabel(QStringLiteral("ポート:"), this);
    port_label->setFixedWidth(140);
    m_port = new QSpinBox(this);
    m_port->setRange(1, 65535);
    m_port->setValue(993);
    m_port->setAccessibleName(QStringLiteral("ポート"));
    port_label->setBuddy(m_port);
    m_ssl = new QCheckBox(QStringLiteral("SSL/TLS を使用"), this);
    m_ssl->setChecked(true);
    port_row->addWidget(port_label);
    port_row->addWidget(m_port);
    port_row->addSpacing(16);
    port_row->addWidget(m_ssl);
    port_row->addStretch();
    layout->addLayout(port_row);
}

void WizardAccountStep::build_test_row()
{
    auto* row = new QHBoxLayout;
    m_test = new QPushButton(QStringLiteral("接続テスト"), this);
    m_test->setObjectName(QStringLiteral("secondaryBtn"));
    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("wizardTestResult"));
    make_result_label(m_result);
    m_add = new QPushButton(QStringLiteral("このアカウントを追加して続けて次を設定 →"), this);
    row->addWidget(m_test);
    row->addWidget(m_result, 1);
    row->addStretch();
    row->addWidget(m_add);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    connect(m_test, &QPushButton::clicked, this, &WizardAccountStep::start_test);
    connect(m_add, &QPushButton::clicked, this, &WizardAccountStep::add_form_account);
}

void WizardAccountStep::apply_preset(int index)
{
    const std::vector<ServerPreset>& presets = wizard_presets();
    if (index < 0 || index >= int(presets.size()))
        return;
    const ServerPreset& preset = presets[std::size_t(index)];
    m_host->setText(preset.host);
    m_port->setValue(preset.port);
    m_ssl->setChecked(preset.ssl);
}

bool WizardAccountStep::add_form_account()
{
    const PendingAccount account{store::trimmed(m_email->text()), m_password->text(),
                                 store::trimmed(m_host->text()), m_port->value(), m_ssl->isChecked()};
    if (account.email.isEmpty()) {
        show_warning(this, INPUT_ERROR, QStringLiteral("メールアドレスを入力してください。"));
        return false;
    }
    if (account.password.isEmpty()) {
        show_warning(this, INPUT_ERROR, QStringLiteral("パスワードを入力してください。"));
        return false;
    }
    if (account.host.isEmpty()) {
        show_warning(this, INPUT_ERROR, QStringLiteral("IMAPホストを入力してください。"));
        return false;
    }
    for (const PendingAccount& other : m_pending) {
        if (other.email == account.email) {
            show_warning(this, QStringLiteral("重複"),
                         QStringLiteral("%1 はすでに追加されています。").arg(account.email));
            return false;
        }
    }
    m_pending.push_back(account);
    m_list->addItem(account.email);
    reset_form();
    return true;
}

void WizardAccountStep::reset_form()
{
    m_email->clear();
    m_password->clear();
    m_host->clear();
    m_port->setValue(993);
    m_ssl->setChecked(true);
    show_result(m_result, QString(), ResultState::Neutral);
    // Back to "Gmail"; when another entry was shown, the change fills in Gmail's server.
    m_preset->setCurrentIndex(0);
}

bool WizardAccountStep::accept_for_next()
{
    // The host is left out: the preset box fills it in by itself, so a host alone is no account the user
    // began to type.
    const bool form_started = !store::trimmed(m_email->text()).isEmpty() || !m_password->text().isEmpty();
    if (form_started && !add_form_account())
        return false;
    if (m_pending.empty()) {
        show_warning(this, INPUT_ERROR, QStringLiteral("メールアカウントを1件以上追加してください。"));
        return false;
    }
    return true;
}

void WizardAccountStep::remove_selected()
{
    const int row = m_list->currentRow();
    if (row < 0 || !m_list->currentItem()->isSelected())
        return;
    delete m_list->takeItem(row);
    m_pending.erase(m_pending.begin() + row);
}

void WizardAccountStep::start_test()
{
    const QString email = store::trimmed(m_email->text());
    const QString password = m_password->text();
    const QString host = store::trimmed(m_host->text());
    if (email.isEmpty() || password.isEmpty() || host.isEmpty()) {
        show_result(m_result, QStringLiteral("⚠ メールアドレス・パスワード・ホストを入力してください"),
                    ResultState::Missing);
        return;
    }
    m_running = start_form_connection_test({host, m_port->value(), m_ssl->isChecked(), email, password},
                                           m_test, m_result, ResultState::Running);
}

} // namespace gui
