/*
 * Builds the sign-in rows and keeps them in step with the mail host. follow_host looks up the
 * provider, remembers its host in m_provider_host and shows or hides the whole block, while the
 * method box shows or hides the client rows inside it. Both feed oauth(), which needs a remembered
 * provider as well as the OAuth choice. A change of the box's index, by the user or by code, emits
 * method_changed.
 */
#include "gui/common/auth_method_fields.h"

#include "oauth/providers.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace gui {

namespace {

constexpr int PASSWORD_INDEX = 0;
constexpr int OAUTH_INDEX = 1;

} // namespace

AuthMethodFields::AuthMethodFields(QWidget* parent)
    : QWidget(parent)
{
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setLabelAlignment(Qt::AlignRight);
    m_method = new QComboBox(this);
    m_method->addItems({QStringLiteral("パスワード"), QStringLiteral("OAuth 2.0")});
    m_method->setAccessibleName(QStringLiteral("認証方式"));
    auto* method_label = new QLabel(QStringLiteral("認証方式:"), this);
    method_label->setBuddy(m_method);
    form->addRow(method_label, m_method);
    m_client_id = new QLineEdit(this);
    m_client_id->setAccessibleName(QStringLiteral("クライアントID"));
    m_client_id_label = new QLabel(QStringLiteral("クライアントID:"), this);
    m_client_id_label->setBuddy(m_client_id);
    form->addRow(m_client_id_label, m_client_id);
    m_client_secret = new QLineEdit(this);
    m_client_secret->setEchoMode(QLineEdit::Password);
    m_client_secret->setPlaceholderText(QStringLiteral("不要なら空欄"));
    m_client_secret->setAccessibleName(QStringLiteral("クライアントシークレット"));
    m_client_secret_label = new QLabel(QStringLiteral("クライアントシークレット:"), this);
    m_client_secret_label->setBuddy(m_client_secret);
    form->addRow(m_client_secret_label, m_client_secret);
    m_hint = new QLabel(QStringLiteral("💡 OK を押すとブラウザでサインインのページが開きます。"
                                       "クライアントIDの登録方法は README を参照してください。"),
                        this);
    m_hint->setObjectName(QStringLiteral("mutedHint"));
    m_hint->setWordWrap(true);
    form->addRow(m_hint);
    // Connected after the items are added, so filling the box emits no method_changed.
    connect(m_method, &QComboBox::currentIndexChanged, this, [this] {
        show_client_rows();
        Q_EMIT method_changed(oauth());
    });
    // The handler has not run yet, so the rows are matched to the initial password choice here.
    show_client_rows();
    hide();
}

void AuthMethodFields::follow_host(const QString& host)
{
    const std::optional<oauth::Provider> provider = oauth::provider_for_host(host);
    if (!provider) {
        // Cleared before the index changes, because that change emits method_changed with the
        // value of oauth().
        m_provider_host.clear();
        m_method->setCurrentIndex(PASSWORD_INDEX);
        hide();
        return;
    }
    // True also when a provider returns after a host without one, since m_provider_host was
    // cleared then. While the provider stays the same, repeated calls leave the user's method and
    // client values alone.
    const bool new_provider = m_provider_host.compare(provider->imap_host, Qt::CaseInsensitive) != 0;
    // Set before the index may change below, so that method_changed reports true for the switch to
    // OAuth 2.0.
    m_provider_host = provider->imap_host;
    if (new_provider) {
        // An ID already typed or set is kept together with its secret; only a blank ID field takes
        // the provider's pair.
        if (m_client_id->text().trimmed().isEmpty())
            set_client(provider->client_id, provider->client_secret);
        if (provider->requires_oauth)
            m_method->setCurrentIndex(OAUTH_INDEX);
    }
    show();
}

void AuthMethodFields::set_method(store::AuthMethod method)
{
    // Without a provider this changes only the box: oauth() stays false until follow_host finds
    // one, and a follow_host that finds none puts the password back.
    m_method->setCurrentIndex(method == store::AuthMethod::OAuth2 ? OAUTH_INDEX : PASSWORD_INDEX);
}

void AuthMethodFields::set_client(const QString& client_id, const QString& client_secret)
{
    m_client_id->setText(client_id);
    m_client_secret->setText(client_secret);
}

bool AuthMethodFields::oauth() const
{
    // The remembered host stands for "block shown"; isVisible() would also be false while the
    // surrounding window is not on screen.
    return !m_provider_host.isEmpty() && m_method->currentIndex() == OAUTH_INDEX;
}

QString AuthMethodFields::client_id() const
{
    return m_client_id->text().trimmed();
}

QString AuthMethodFields::client_secret() const
{
    // Returned exactly as typed, unlike the client ID, which is trimmed.
    return m_client_secret->text();
}

void AuthMethodFields::show_client_rows()
{
    const bool shown = m_method->currentIndex() == OAUTH_INDEX;
    for (QWidget* w : {static_cast<QWidget*>(m_client_id), static_cast<QWidget*>(m_client_id_label),
                       static_cast<QWidget*>(m_client_secret), static_cast<QWidget*>(m_client_secret_label),
                       static_cast<QWidget*>(m_hint)})
        w->setVisible(shown);
}

} // namespace gui
