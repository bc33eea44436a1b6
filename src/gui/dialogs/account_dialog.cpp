/*
 * Builds the form for one mail account, fills it from a record or with defaults, and writes it to
 * the store on OK. The host field drives the sign-in choice, and that choice in turn switches the
 * password field and what counts as a complete login. OK leads to save, which branches to
 * save_oauth when OAuth 2.0 is chosen; the dialog accepts only after the chosen path succeeds, and
 * otherwise stays open with its entries. The account id decides whether a save changes an existing
 * record or adds one.
 */
#include "gui/dialogs/account_dialog.h"

#include "fetch/push_setting.h"
#include "gui/actions/account_actions.h"
#include "gui/common/account_fields.h"
#include "gui/common/account_presets.h"
#include "gui/common/auth_method_fields.h"
#include "gui/common/guarded.h"
#include "gui/common/ui_prompts.h"
#include "gui/dialogs/account_folder_list.h"
#include "gui/fetch/connection_test_runner.h"
#include "oauth/account_tokens.h"
#include "oauth/token_store.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace gui {

namespace {

// The settings that fit the shared login fields to this dialog: its presets, names, hints and
// layout.
AccountFields::Options editor_fields()
{
    AccountFields::Options options;
    options.presets = &editor_presets();
    options.hostless_preset_keeps_server = true;
    options.password_placeholder = QStringLiteral("パスワード（Gmailはアプリパスワード）");
    options.host_name = QStringLiteral("IMAPサーバー");
    options.port_name = QStringLiteral("ポート番号");
    options.with_color_and_interval = true;
    options.missing_values = QStringLiteral("⚠ メールアドレス・パスワード・サーバーを入力してください");
    options.running_state = ResultState::Neutral;
    options.result_object_name = "resultCount";
    options.gmail_note =
        QStringLiteral("💡 Gmail の場合、通常パスワードでなく「アプリパスワード」が必要です。\n"
                       "   Googleアカウント → セキュリティ → 2段階認証 → アプリパスワード "
                       "から発行。");
    options.gmail_note_object_name = "hintBox";
    options.gmail_note_follows_preset = true;
    options.label_alignment = Qt::AlignRight;
    options.separators = true;
    options.spacing = 10;
    return options;
}

} // namespace

AccountDialog::AccountDialog(std::optional<store::Account> account, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(account ? QStringLiteral("アカウント編集") : QStringLiteral("アカウント追加"));
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    // Created before the other parts, because the connections and the first follow_host call below
    // read from it.
    m_fields = new AccountFields(editor_fields(), this);
    layout->addWidget(m_fields);
    build_authserv_id(layout);

    // Push receiving: the server tells of new mail at once where it offers IDLE; the timer stays the
    // fallback, so the box is on by default.
    m_push = new QCheckBox(QStringLiteral("新着メールをすぐに受信する（プッシュ受信）"), this);
    m_push->setChecked(true);
    m_push->setToolTip(QStringLiteral("サーバーが IDLE に対応していない場合は、受信間隔ごとに受信します"));
    layout->addWidget(m_push);
    m_auth = new AuthMethodFields(this);
    layout->addWidget(m_auth);
    // Typing a host, or anything else that changes the text of the field, updates the sign-in
    // choice at once.
    connect(m_fields->host_edit(), &QLineEdit::textChanged, m_auth, &AuthMethodFields::follow_host);
    connect(m_auth, &AuthMethodFields::method_changed, this, [this](bool oauth) {
        // Signing in with tokens needs no password, so the field is locked while OAuth 2.0 is
        // chosen and opened again when the user goes back.
        m_fields->password_edit()->setEnabled(!oauth);
        m_fields->set_signs_in_with_tokens(oauth);
    });
    // textChanged reports only later changes, so the host already in the field is passed on by
    // hand. The next line likewise sets the starting state without relying on method_changed
    // having been emitted.
    m_auth->follow_host(m_fields->host());
    m_fields->set_signs_in_with_tokens(m_auth->oauth());
    m_folders = new AccountFolderList(this);
    layout->addWidget(m_folders);
    connect(m_folders, &AccountFolderList::load_requested, this, [this] {
        // The folder list is asked for with the values as they stand in the fields at that moment,
        // saved or not, so they must be complete first.
        if (!m_fields->complete()) {
            m_folders->status_label()->setText(
                QStringLiteral("メールアドレス・パスワード・サーバーを入力してください"));
            return;
        }
        m_folders->load_from_server(
            {m_fields->host(), m_fields->port(), m_fields->ssl(), m_fields->email(), m_fields->password()});
    });

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttons);
    // OK is tied to save and not to QDialog::accept, so pressing it does not close the dialog by
    // itself.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &AccountDialog::save);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Comes last, because both ways write into widgets built above.
    if (account)
        load(*account);
    else
        select_default_color();
}

// Only the results the account's own server signs are believed; a field another id signs may come from
// the sender. The first fetch fills the name in; the user may correct it.
void AccountDialog::build_authserv_id(QVBoxLayout* layout)
{
    // Has no parent here; addLayout below hands it to the dialog's layout, which then owns it.
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    m_authserv_id = new QLineEdit(this);
    m_authserv_id->setPlaceholderText(QStringLiteral("最初の受信で自動的に設定されます"));
    m_authserv_id->setAccessibleName(QStringLiteral("認証結果の署名名（authserv-id）"));
    form->addRow(QStringLiteral("認証結果の署名名"), m_authserv_id);
    layout->addLayout(form);
    // Lines broken by hand: a word-wrapped label gets too little height at the dialog's minimum size.
    auto* note =
        new QLabel(QStringLiteral("受信サーバーが送信元の認証結果（SPF・DKIM・DMARC）に記す名前です。\n"
                                  "この名前の結果だけでなりすましを見分けます。\n"
                                  "空にすると次の受信で覚え直します。"),
                   this);
    note->setObjectName(QStringLiteral("mutedHint"));
    layout->addWidget(note);
}

// Fills the fields from the record and notes what the save needs to know about it: its id, whether
// it signed in with OAuth 2.0, and with which client.
void AccountDialog::load(const store::Account& account)
{
    m_authserv_id->setText(account.authserv_id);
    // From here on a save goes to this record instead of adding an account.
    m_account_id = account.id;
    m_fields->set_login(account.email, account.password, account.imap_host, account.imap_port,
                        account.use_ssl);
    // A colour or interval from the wizard or an imported file is kept unless the user picks another.
    m_fields->set_color(account.color);
    m_fields->set_check_interval(account.check_interval);
    // When the lookup throws, setChecked is not reached and the box keeps the tick from the
    // constructor.
    guarded(this, [&] { m_push->setChecked(fetch::push_enabled(account.id)); });
    // The host goes first and the record's method second, so that the stored choice has the last
    // word over what following the host selects.
    m_auth->follow_host(account.imap_host);
    m_auth->set_method(account.auth_method);
    m_fields->set_signs_in_with_tokens(m_auth->oauth());
    m_was_oauth = account.auth_method == store::AuthMethod::OAuth2;
    if (m_was_oauth) {
        // Declared outside the guarded call so that a failed read leaves it empty. Then no client
        // is filled in and m_signed_in_client stays empty, which makes any client id entered later
        // count as changed.
        std::optional<oauth::StoredTokens> tokens;
        guarded(this, [&] { tokens = oauth::load_tokens(account.email); });
        if (tokens && !tokens->client_id.isEmpty()) {
            m_auth->set_client(tokens->client_id, tokens->client_secret);
            m_signed_in_client = tokens->client_id;
        }
    }
    // The folders come from the store, not from the server, so opening the dialog needs no
    // connection for them.
    guarded(this, [&] { m_folders->set_chosen(store::get_account_folders(account.id)); });
}

void AccountDialog::select_default_color()
{
    // The colours of all stored accounts are gathered so that the default can be picked with them
    // in view. The accounts are read without their passwords, which are not needed here. When the
    // read throws, no colour is set.
    guarded(this, [&] {
        std::vector<QString> in_use;
        for (const store::Account& account : store::get_all_accounts_without_passwords())
            in_use.push_back(account.color);
        m_fields->set_color(default_new_account_color(in_use));
    });
}

void AccountDialog::save()
{
    // OAuth 2.0 has its own path, since the password check below does not apply to it.
    if (m_auth->oauth()) {
        if (save_oauth())
            accept();
        return;
    }
    if (!m_fields->complete()) {
        show_warning(this, QStringLiteral("入力エラー"),
                     QStringLiteral("メールアドレス・パスワード・IMAPサーバーは必須です。"));
        return;
    }
    try {
        // Must come first: the calls after it file their values under the id it returns.
        m_saved_id =
            gui::save_account(m_fields->email(), m_fields->password(), m_fields->host(), m_fields->port(),
                              m_fields->ssl(), m_fields->color(), m_fields->check_interval(), m_account_id);
        gui::save_account_folders(*m_saved_id, m_folders->chosen());
        gui::set_authserv_id(*m_saved_id, m_authserv_id->text());
        gui::set_account_push(*m_saved_id, m_push->isChecked());
        // Written only when the record used OAuth 2.0 before and the user has now gone back to a
        // password; for other accounts the stored method is left alone.
        if (m_was_oauth)
            gui::set_auth_method(*m_saved_id, store::AuthMethod::Password);
    } catch (const std::exception& e) {
        show_warning(this, QStringLiteral("保存エラー"), error_text(e));
        return;
    }
    accept();
}

// The account is saved first, so that a sign-in that fails leaves an account whose card offers the
// sign-in again; the sign-in runs only when there is none yet or the client changed.
bool AccountDialog::save_oauth()
{
    // Only the address and the server are required; a password is neither asked for nor stored, as
    // the empty string passed below shows.
    if (m_fields->email().isEmpty() || m_fields->host().isEmpty()) {
        show_warning(this, QStringLiteral("入力エラー"),
                     QStringLiteral("メールアドレス・IMAPサーバーは必須です。"));
        return false;
    }
    try {
        m_saved_id =
            gui::save_account(m_fields->email(), QString(), m_fields->host(), m_fields->port(),
                              m_fields->ssl(), m_fields->color(), m_fields->check_interval(), m_account_id);
        // Keeps the id of an account just added. When the sign-in below fails and the user presses
        // OK again, the same account is updated instead of a second one being added.
        m_account_id = m_saved_id;
        gui::set_auth_method(*m_saved_id, store::AuthMethod::OAuth2);
    } catch (const std::exception& e) {
        show_warning(this, QStringLiteral("保存エラー"), error_text(e));
        return false;
    }
    // With tokens stored for client "A", a field holding "A" or nothing is no change, and "B" is
    // one. Without a change, needs_sign_in alone decides, so an account already signed in is saved
    // without opening the browser.
    const bool client_changed = !m_auth->client_id().isEmpty() && m_auth->client_id() != m_signed_in_client;
    if (!client_changed && !oauth::needs_sign_in(m_fields->email()))
        return true;
    try {
        gui::sign_in_with_oauth(this, *m_saved_id, m_auth->client_id(), m_auth->client_secret());
    } catch (const std::exception& e) {
        show_warning(this, QStringLiteral("サインインエラー"), error_text(e));
        // Keeps the dialog open for another try; the account saved above is not rolled back.
        return false;
    }
    return true;
}

} // namespace gui
