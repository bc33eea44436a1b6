/*
 * Collects mail accounts in memory for the wizard, through a form whose valid contents become a
 * PendingAccount. The form is read in add_form_account(), which settles whether the host needs
 * OAuth, checks the fields, refuses a repeated address and then appends to both m_pending and the
 * visible list. Those two run in parallel, so a list row doubles as the index into m_pending. The
 * add button and the wizard's own requests to go on or to save end in that same method, while the
 * const queries tell beforehand what the form and the pending accounts amount to.
 */
#include "gui/wizard/wizard_account_step.h"

#include "gui/common/account_fields.h"
#include "gui/common/account_presets.h"
#include "gui/common/ui_prompts.h"
#include "oauth/providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace gui {

namespace {

const auto INPUT_ERROR = QStringLiteral("入力エラー");
// Shared by the form's labels and the label of the account list, which keeps both in one column.
constexpr int LABEL_WIDTH = 140;
constexpr int SPACING = 6;

AccountFields::Options wizard_fields()
{
    AccountFields::Options options;
    options.presets = &wizard_presets();
    options.hostless_preset_keeps_server = false;
    options.password_placeholder = QStringLiteral("パスワード");
    options.host_name = QStringLiteral("IMAPホスト");
    options.port_name = QStringLiteral("ポート");
    options.missing_values = QStringLiteral("⚠ メールアドレス・パスワード・ホストを入力してください");
    options.running_state = ResultState::Running;
    options.result_object_name = "wizardTestResult";
    options.gmail_note = QStringLiteral(
        "💡 Gmail をお使いの場合、通常のパスワードではなく「アプリパスワード」が必要です。\n"
        "   Googleアカウント → セキュリティ → 2段階認証 → アプリパスワード から発行できます。");
    options.gmail_note_object_name = "wizardGmailNote";
    options.gmail_note_follows_preset = false;
    options.label_alignment = Qt::AlignLeft;
    options.label_width = LABEL_WIDTH;
    options.spacing = SPACING;
    options.row_spacing = SPACING;
    // The add button beside the test button leaves too little room for a failure's message.
    options.result_below_buttons = true;
    return options;
}

} // namespace

// The layout has to exist before the two builders run, since they append to it, and their order is
// the order on screen.
WizardAccountStep::WizardAccountStep(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 8, 48, 8);
    layout->setSpacing(SPACING);
    auto* title = new QLabel(QStringLiteral("メールアカウントの設定"), this);
    title->setObjectName(QStringLiteral("wizardStepTitle"));
    auto* subtitle =
        new QLabel(QStringLiteral("受信したいメールアカウントを1件以上追加してください。"), this);
    subtitle->setObjectName(QStringLiteral("fromLabel"));
    layout->addWidget(title);
    layout->addWidget(subtitle);
    build_list_rows();
    build_fields();
    layout->addStretch();
}

// The accounts added so far, in a row like the form's below: its label in the same column, the remove
// button beside the list, so that the step fits the wizard at its minimum size.
void WizardAccountStep::build_list_rows()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* label = new QLabel(QStringLiteral("登録済みアカウント:"), this);
    label->setFixedWidth(LABEL_WIDTH);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_remove = new QPushButton(QStringLiteral("選択中を削除"), this);
    m_remove->setObjectName(QStringLiteral("secondaryBtn"));
    m_list = new QListWidget(this);
    m_list->setFixedHeight(60);
    m_list->setAccessibleName(QStringLiteral("登録済みアカウント"));
    label->setBuddy(m_list);
    row->addWidget(label, 0, Qt::AlignTop);
    row->addWidget(m_list, 1);
    row->addWidget(m_remove, 0, Qt::AlignTop);
    // The cast holds because the constructor installed a QVBoxLayout on this widget.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    connect(m_remove, &QPushButton::clicked, this, &WizardAccountStep::remove_selected);
}

void WizardAccountStep::build_fields()
{
    // Built before the add button, which follows the test button in the tab order.
    m_fields = new AccountFields(wizard_fields(), this);
    static_cast<QVBoxLayout*>(layout())->addWidget(m_fields);
    m_add = new QPushButton(QStringLiteral("このアカウントを追加して続けて次を設定 →"), this);
    m_fields->add_to_test_row(m_add);
    connect(m_add, &QPushButton::clicked, this, &WizardAccountStep::add_form_account);
}

bool WizardAccountStep::add_form_account()
{
    // Aggregate initialisation: the values must stay in the order in which PendingAccount declares
    // its members.
    PendingAccount account{m_fields->email(), m_fields->password(), m_fields->host(), m_fields->port(),
                           m_fields->ssl()};
    const std::optional<oauth::Provider> provider = oauth::provider_for_host(account.host);
    // The host alone decides this, whichever preset is chosen. The password is then dropped, so a
    // pending OAuth account never carries one, and the password check below has to let the empty
    // value pass.
    account.oauth = provider && provider->requires_oauth;
    if (account.oauth)
        account.password.clear();
    if (account.email.isEmpty()) {
        show_warning(this, INPUT_ERROR, QStringLiteral("メールアドレスを入力してください。"));
        return false;
    }
    if (account.password.isEmpty() && !account.oauth) {
        show_warning(this, INPUT_ERROR, QStringLiteral("パスワードを入力してください。"));
        return false;
    }
    if (account.host.isEmpty()) {
        show_warning(this, INPUT_ERROR, QStringLiteral("IMAPホストを入力してください。"));
        return false;
    }
    // Addresses are compared exactly and without the host: the same address on a second server is
    // refused, while one that differs in letter case counts as another account.
    for (const PendingAccount& other : m_pending) {
        if (other.email == account.email) {
            show_warning(this, QStringLiteral("重複"),
                         QStringLiteral("%1 はすでに追加されています。").arg(account.email));
            return false;
        }
    }
    // Both containers grow together at the end; remove_selected() depends on their equal order. On
    // the refusals above the form is left as typed, so that it can be corrected.
    m_pending.push_back(account);
    m_list->addItem(account.email);
    // Back to "Gmail" with Gmail's server.
    m_fields->reset();
    return true;
}

// The host is left out: the preset box fills it in by itself, so a host alone is no account the user
// began to type.
bool WizardAccountStep::form_started() const
{
    // A password typed without an address counts as begun, so going on then warns about the
    // missing address instead of silently dropping the input.
    return !m_fields->email().isEmpty() || !m_fields->password().isEmpty();
}

bool WizardAccountStep::form_complete() const
{
    // The fallback below covers a form without a password whose host requires OAuth: there the
    // address is enough.
    if (m_fields->complete())
        return true;
    const std::optional<oauth::Provider> provider = oauth::provider_for_host(m_fields->host());
    return provider && provider->requires_oauth && !m_fields->email().isEmpty();
}

bool WizardAccountStep::ready_for_next() const
{
    // With one account pending and only an address typed for a password host, the form is started
    // but not complete, so this is false. Clearing the address makes it true again.
    return form_complete() || (!form_started() && !m_pending.empty());
}

bool WizardAccountStep::has_account() const
{
    // Unlike ready_for_next(), a half-typed form does not matter here once an account is pending.
    return form_complete() || !m_pending.empty();
}

void WizardAccountStep::add_complete_form()
{
    if (form_complete())
        add_form_account();
}

QWidget* WizardAccountStep::first_input() const
{
    return m_fields->email_edit();
}

bool WizardAccountStep::accept_for_next()
{
    // The form goes first, so that a single account typed but not yet added satisfies the check
    // for an empty list below. An untouched form skips the adding and raises no warning.
    if (form_started() && !add_form_account())
        return false;
    if (m_pending.empty()) {
        show_warning(this, INPUT_ERROR, QStringLiteral("メールアカウントを1件以上追加してください。"));
        return false;
    }
    return true;
}

void WizardAccountStep::remove_selected()
{
    // A row can be current without being selected, and such a row is not removed.
    const int row = m_list->currentRow();
    if (row < 0 || !m_list->currentItem()->isSelected())
        return;
    // takeItem() hands the item over to the caller, hence the delete. The row was read beforehand
    // because taking the item may change the current row, and the same index must go from
    // m_pending.
    delete m_list->takeItem(row);
    m_pending.erase(m_pending.begin() + row);
}

} // namespace gui
