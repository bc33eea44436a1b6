#include "gui/dialogs/account_dialog.h"

#include "fetch/connection_test.h"
#include "gui/actions/account_actions.h"
#include "gui/common/account_presets.h"
#include "gui/common/guarded.h"
#include "gui/common/result_label.h"
#include "gui/common/ui_prompts.h"
#include "gui/fetch/connection_test_runner.h"
#include "store/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

namespace gui {

namespace {

QFrame* horizontal_line(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QString interval_text(int minutes)
{
    return QStringLiteral("%1 分").arg(minutes);
}

} // namespace

QIcon color_icon(const QString& color, int size)
{
    QPixmap pixmap(size, size);
    static const QRegularExpression rgb(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    pixmap.fill(rgb.match(color).hasMatch() ? QColor(color) : QColor(Qt::transparent));
    return QIcon(pixmap);
}

AccountDialog::AccountDialog(std::optional<store::Account> account, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(account ? QStringLiteral("アカウント編集") : QStringLiteral("アカウント追加"));
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(build_preset_row());
    layout->addWidget(horizontal_line(this));
    layout->addWidget(build_form());
    layout->addWidget(horizontal_line(this));
    layout->addWidget(build_test_row());

    m_gmail_note =
        new QLabel(QStringLiteral("💡 Gmail の場合、通常パスワードでなく「アプリパスワード」が必要です。\n"
                                  "   Googleアカウント → セキュリティ → 2段階認証 → アプリパスワード "
                                  "から発行。"),
                   this);
    m_gmail_note->setObjectName(QStringLiteral("hintBox"));
    m_gmail_note->setWordWrap(true);
    m_gmail_note->setVisible(false);
    layout->addWidget(m_gmail_note);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &AccountDialog::save);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    if (account)
        load(*account);
    else
        select_default_color();
    // Connected only now: building and loading apply no preset.
    connect(m_preset, &QComboBox::currentIndexChanged, this, &AccountDialog::apply_preset);
}

QWidget* AccountDialog::build_preset_row()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("メールサービス:"), row);
    label->setFixedWidth(160);
    m_preset = new QComboBox(row);
    for (const ServerPreset& preset : editor_presets())
        m_preset->addItem(preset.label);
    m_preset->setAccessibleName(QStringLiteral("メールサービス"));
    label->setBuddy(m_preset);
    layout->addWidget(label);
    layout->addWidget(m_preset, 1);
    return row;
}

QWidget* AccountDialog::build_form()
{
    auto* box = new QWidget(this);
    auto* form = new QFormLayout(box);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);
    form->setLabelAlignment(Qt::AlignRight);

    m_email = new QLineEdit(box);
    m_email->setPlaceholderText(QStringLiteral("taro@example.com"));
    m_email->setAccessibleName(QStringLiteral("メールアドレス"));
    form->addRow(QStringLiteral("メールアドレス:"), m_email);

    m_password = new QLineEdit(box);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(QStringLiteral("パスワード（Gmailはアプリパスワード）"));
    m_password->setAccessibleName(QStringLiteral("パスワード"));
    form->addRow(QStringLiteral("パスワード:"), m_password);

    m_host = new QLineEdit(box);
    m_host->setPlaceholderText(QStringLiteral("imap.example.com"));
    m_host->setAccessibleName(QStringLiteral("IMAPサーバー"));
    form->addRow(QStringLiteral("IMAPサーバー:"), m_host);

    auto* port_row = new QHBoxLayout;
    m_port = new QSpinBox(box);
    m_port->setRange(1, 65535);
    m_port->setValue(993);
    m_port->setMinimumWidth(80);
    m_port->setAccessibleName(QStringLiteral("ポート番号"));
    m_ssl = new QCheckBox(QStringLiteral("SSL/TLS を使用"), box);
    m_ssl->setChecked(true);
    port_row->addWidget(m_port);
    port_row->addSpacing(16);
    port_row->addWidget(m_ssl);
    port_row->addStretch();
    form->addRow(QStringLiteral("ポート番号:"), port_row);

    m_color = new QComboBox(box);
    m_color->setAccessibleName(QStringLiteral("識別カラー"));
    fill_colors();
    form->addRow(QStringLiteral("識別カラー:"), m_color);

    m_interval = new QComboBox(box);
    m_interval->setAccessibleName(QStringLiteral("受信チェック間隔"));
    fill_intervals();
    form->addRow(QStringLiteral("受信チェック間隔:"), m_interval);
    return box;
}

QWidget* AccountDialog::build_test_row()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_test = new QPushButton(QStringLiteral("接続テスト"), row);
    m_test->setObjectName(QStringLiteral("secondaryBtn"));
    m_result = new QLabel(row);
    m_result->setObjectName(QStringLiteral("resultCount"));
    make_result_label(m_result);
    layout->addWidget(m_test);
    layout->addWidget(m_result, 1);
    layout->addStretch();
    connect(m_test, &QPushButton::clicked, this, &AccountDialog::start_test);
    return row;
}

void AccountDialog::fill_colors()
{
    for (const AccountColor& color : account_colors())
        m_color->addItem(color_icon(color.value), color.name, color.value);
}

void AccountDialog::fill_intervals()
{
    for (int minutes : check_intervals())
        m_interval->addItem(interval_text(minutes), minutes);
    m_interval->setCurrentIndex(m_interval->findData(DEFAULT_INTERVAL));
}

void AccountDialog::load(const store::Account& account)
{
    m_account_id = account.id;
    m_email->setText(account.email);
    m_password->setText(account.password);
    m_host->setText(account.imap_host);
    m_port->setValue(account.imap_port);
    m_ssl->setChecked(account.use_ssl != 0);

    int color = m_color->findData(account.color);
    if (color < 0) {
        // A colour from the wizard or an imported file: kept as it is unless the user picks another.
        m_color->addItem(color_icon(account.color), account.color, account.color);
        color = m_color->count() - 1;
    }
    m_color->setCurrentIndex(color);

    int interval = m_interval->findData(account.check_interval);
    if (interval < 0) {
        m_interval->addItem(interval_text(account.check_interval), account.check_interval);
        interval = m_interval->count() - 1;
    }
    m_interval->setCurrentIndex(interval);
}

void AccountDialog::select_default_color()
{
    guarded(this, [&] {
        std::vector<QString> in_use;
        for (const store::Account& account : store::get_all_accounts_without_passwords())
            in_use.push_back(account.color);
        m_color->setCurrentIndex(m_color->findData(default_new_account_color(in_use)));
    });
}

void AccountDialog::apply_preset(int index)
{
    const std::vector<ServerPreset>& presets = editor_presets();
    if (index < 0 || index >= int(presets.size()))
        return;
    const ServerPreset& preset = presets[std::size_t(index)];
    if (!preset.host.isEmpty()) {
        m_host->setText(preset.host);
        m_port->setValue(preset.port);
        m_ssl->setChecked(preset.ssl);
    }
    m_gmail_note->setVisible(preset.label == QLatin1String("Gmail"));
}

void AccountDialog::start_test()
{
    const QString email = store::trimmed(m_email->text());
    const QString password = m_password->text();
    const QString host = store::trimmed(m_host->text());
    if (email.isEmpty() || password.isEmpty() || host.isEmpty()) {
        show_result(m_result, QStringLiteral("⚠ メールアドレス・パスワード・サーバーを入力してください"),
                    ResultState::Missing);
        return;
    }
    m_running = start_form_connection_test({host, m_port->value(), m_ssl->isChecked(), email, password},
                                           m_test, m_result, ResultState::Neutral);
}

void AccountDialog::save()
{
    const QString email = store::trimmed(m_email->text());
    const QString password = m_password->text(); // used exactly as typed
    const QString host = store::trimmed(m_host->text());
    if (email.isEmpty() || password.isEmpty() || host.isEmpty()) {
        show_warning(this, QStringLiteral("入力エラー"),
                     QStringLiteral("メールアドレス・パスワード・IMAPサーバーは必須です。"));
        return;
    }
    try {
        m_saved_id = gui::save_account(email, password, host, m_port->value(), m_ssl->isChecked(),
                                       m_color->currentData().toString(), m_interval->currentData().toInt(),
                                       m_account_id);
    } catch (const std::exception& e) {
        show_warning(this, QStringLiteral("保存エラー"), error_text(e));
        return;
    }
    accept();
}

} // namespace gui
