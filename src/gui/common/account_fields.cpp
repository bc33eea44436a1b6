/*
 * Builds the input rows of an IMAP account and runs a connection test on what they currently hold.
 * The constructor lays out form, test row and note, then applies the preset shown, and only then
 * listens to the preset box, because apply_preset writes to widgets the build steps create.
 * Getters read the widgets directly, so there is no second copy of the values to keep in step.
 * start_test passes them to start_connection_test, whose callbacks re-enable the button and write
 * the result line; reset brings the form back through set_login and apply_preset.
 */
#include "gui/common/account_fields.h"

#include "fetch/connection_test.h"
#include "gui/fetch/connection_test_runner.h"
#include "store/sender_entry.h"
#include "store/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace gui {

namespace {

constexpr int DEFAULT_PORT = 993;

// Broken by hand, not wrapped: a wrapped label's height depends on a width the form settles only after
// the window's minimum height has been taken, and the rows above would be squeezed.
const auto SSL_NOTE = QStringLiteral("SSL/TLS をオフにしても、サーバーが STARTTLS に対応していれば\n"
                                     "暗号化して接続します（暗号化に失敗した場合は接続しません）。");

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

// Selects the entry holding `value`, adding it as `text` when the box has none.
void select_or_add(QComboBox* box, const QVariant& value, const QIcon& icon, const QString& text)
{
    // The default match is exact and case-sensitive, so a colour stored as "#0078d4" is not found
    // under "#0078D4" and becomes an entry of its own.
    int index = box->findData(value);
    if (index < 0) {
        box->addItem(icon, text, value);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

} // namespace

QIcon color_icon(const QString& color, int size)
{
    QPixmap pixmap(size, size);
    // Just "#" and six hex digits count: "#0078D4" gives a filled square, while "#FFF" or "red",
    // which QColor would also accept, gives a transparent one.
    static const QRegularExpression rgb(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    pixmap.fill(rgb.match(color).hasMatch() ? QColor(color) : QColor(Qt::transparent));
    return QIcon(pixmap);
}

AccountFields::AccountFields(const Options& options, QWidget* parent)
    : QWidget(parent)
    , m_options(options)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(m_options.spacing);
    layout->addLayout(build_form());
    if (m_options.separators)
        layout->addWidget(horizontal_line(this));
    layout->addLayout(build_test_row());
    if (m_options.result_below_buttons) {
        // Takes its room only while it says something.
        layout->addWidget(m_result);
        m_result->setVisible(false);
    }

    m_gmail_note = new QLabel(m_options.gmail_note, this);
    m_gmail_note->setObjectName(QString::fromLatin1(m_options.gmail_note_object_name));
    m_gmail_note->setWordWrap(true);
    // When the note follows the preset it starts hidden, and apply_preset below shows it if
    // needed; the label must therefore exist before that call.
    m_gmail_note->setVisible(!m_options.gmail_note_follows_preset);
    layout->addWidget(m_gmail_note);

    // The box shows a preset from the start, so its values are what the form starts with; a caller that
    // loads a record overwrites them afterwards.
    apply_preset(m_preset->currentIndex());
    connect(m_preset, &QComboBox::currentIndexChanged, this, &AccountFields::apply_preset);
}

QFormLayout* AccountFields::build_form()
{
    auto* form = new QFormLayout;
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(m_options.row_spacing);
    form->setLabelAlignment(m_options.label_alignment);

    m_preset = new QComboBox(this);
    for (const ServerPreset& preset : *m_options.presets)
        m_preset->addItem(preset.label);
    m_preset->setAccessibleName(QStringLiteral("メールサービス"));
    form->addRow(row_label(m_preset->accessibleName(), m_preset), m_preset);
    if (m_options.separators)
        form->addRow(horizontal_line(this));

    add_server_rows(form);
    if (m_options.with_color_and_interval)
        add_color_and_interval_rows(form);
    return form;
}

void AccountFields::add_server_rows(QFormLayout* form)
{
    m_email = new QLineEdit(this);
    m_email->setPlaceholderText(QStringLiteral("taro@example.com"));
    m_email->setAccessibleName(QStringLiteral("メールアドレス"));
    form->addRow(row_label(m_email->accessibleName(), m_email), m_email);

    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(m_options.password_placeholder);
    m_password->setAccessibleName(QStringLiteral("パスワード"));
    form->addRow(row_label(m_password->accessibleName(), m_password), m_password);

    m_host = new QLineEdit(this);
    m_host->setPlaceholderText(QStringLiteral("imap.example.com"));
    m_host->setAccessibleName(m_options.host_name);
    form->addRow(row_label(m_options.host_name, m_host), m_host);

    m_port = new QSpinBox(this);
    // Set before the value: a spin box starts with the range 0 to 99 and would cut 993 down to 99.
    // Ports loaded later are clamped too, so 0 becomes 1.
    m_port->setRange(1, 65535);
    m_port->setValue(DEFAULT_PORT);
    m_port->setMinimumWidth(80);
    m_port->setAccessibleName(m_options.port_name);
    m_ssl = new QCheckBox(QStringLiteral("SSL/TLS を使用"), this);
    m_ssl->setChecked(true);
    auto* port_row = new QHBoxLayout;
    port_row->addWidget(m_port);
    port_row->addSpacing(16);
    port_row->addWidget(m_ssl);
    port_row->addStretch();
    form->addRow(row_label(m_options.port_name, m_port), port_row);

    // Without SSL/TLS the connection is still upgraded whenever the server offers STARTTLS, and a failed
    // upgrade ends it rather than sending the password in the clear; the note says so under the box.
    m_ssl_note = new QLabel(SSL_NOTE, this);
    m_ssl_note->setObjectName(QStringLiteral("mutedHint"));
    form->addRow(QString(), m_ssl_note);
}

void AccountFields::add_color_and_interval_rows(QFormLayout* form)
{
    m_color = new QComboBox(this);
    m_color->setAccessibleName(QStringLiteral("識別カラー"));
    for (const AccountColor& color : account_colors())
        m_color->addItem(color_icon(color.value), color.name, color.value);
    form->addRow(row_label(m_color->accessibleName(), m_color), m_color);

    m_interval = new QComboBox(this);
    m_interval->setAccessibleName(QStringLiteral("受信チェック間隔"));
    for (int minutes : check_intervals())
        m_interval->addItem(interval_text(minutes), minutes);
    // If DEFAULT_INTERVAL were not among check_intervals(), findData would give -1, nothing would
    // be selected and check_interval() would return 0.
    m_interval->setCurrentIndex(m_interval->findData(DEFAULT_INTERVAL));
    form->addRow(row_label(m_interval->accessibleName(), m_interval), m_interval);
}

QHBoxLayout* AccountFields::build_test_row()
{
    m_test = new QPushButton(QStringLiteral("接続テスト"), this);
    m_test->setObjectName(QStringLiteral("secondaryBtn"));
    m_result = new QLabel(this);
    m_result->setObjectName(QString::fromLatin1(m_options.result_object_name));
    make_result_label(m_result);
    m_test_row = new QHBoxLayout;
    m_test_row->addWidget(m_test);
    // In the other layout the constructor gives the label its own row; here the stretch factor 1
    // lets it take the spare width.
    if (!m_options.result_below_buttons)
        m_test_row->addWidget(m_result, 1);
    m_test_row->addStretch();
    connect(m_test, &QPushButton::clicked, this, &AccountFields::start_test);
    return m_test_row;
}

QLabel* AccountFields::row_label(const QString& name, QWidget* buddy)
{
    auto* label = new QLabel(name + QLatin1Char(':'), this);
    if (m_options.label_width > 0)
        label->setFixedWidth(m_options.label_width);
    label->setBuddy(buddy);
    return label;
}

QString AccountFields::email() const
{
    return store::trimmed(m_email->text());
}

QString AccountFields::password() const
{
    return m_password->text();
}

QString AccountFields::host() const
{
    // "ｉｍａｐ．ｅｘａｍｐｌｅ．ｊｐ" from an input method names the same server.
    return store::normalized_input(m_host->text());
}

int AccountFields::port() const
{
    return m_port->value();
}

bool AccountFields::ssl() const
{
    return m_ssl->isChecked();
}

bool AccountFields::complete() const
{
    // The password is not trimmed, so one made of spaces counts as given, whereas an address of
    // spaces counts as missing.
    return !email().isEmpty() && !password().isEmpty() && !host().isEmpty();
}

void AccountFields::set_login(const QString& email, const QString& password, const QString& host, int port,
                              bool ssl)
{
    m_email->setText(email);
    m_password->setText(password);
    m_host->setText(host);
    m_port->setValue(port);
    m_ssl->setChecked(ssl);
}

void AccountFields::set_color(const QString& color)
{
    select_or_add(m_color, color, color_icon(color), color);
}

void AccountFields::set_check_interval(int minutes)
{
    select_or_add(m_interval, minutes, QIcon(), interval_text(minutes));
}

QString AccountFields::color() const
{
    return m_color->currentData().toString();
}

int AccountFields::check_interval() const
{
    return m_interval->currentData().toInt();
}

void AccountFields::reset()
{
    // Cleared before the preset is applied: a first preset without a host may leave the server
    // fields alone, and the old server would then stay.
    set_login(QString(), QString(), QString(), DEFAULT_PORT, true);
    show_result(m_result, QString(), ResultState::Neutral);
    if (m_options.result_below_buttons)
        m_result->setVisible(false);
    // setCurrentIndex signals only on a change, so the preset is applied by hand with the signal
    // blocked: exactly once, whether or not index 0 was already chosen.
    const QSignalBlocker quiet(m_preset);
    m_preset->setCurrentIndex(0);
    apply_preset(0);
}

void AccountFields::add_to_test_row(QWidget* widget)
{
    // Added after the stretch, so it sits at the far end of the row. Adding also makes it a child
    // of the form, which setTabOrder needs, as both widgets must be in one window.
    m_test_row->addWidget(widget);
    setTabOrder(m_test, widget);
}

void AccountFields::apply_preset(int index)
{
    const std::vector<ServerPreset>& presets = *m_options.presets;
    // A combo box without a selection reports -1, as happens with an empty preset list; the fields
    // then stay as they are.
    if (index < 0 || index >= int(presets.size()))
        return;
    const ServerPreset& preset = presets[std::size_t(index)];
    // With hostless_preset_keeps_server, going from a preset with a host to one without keeps the
    // earlier host, port and SSL/TLS; address and password are not touched in either case.
    if (!preset.host.isEmpty() || !m_options.hostless_preset_keeps_server) {
        m_host->setText(preset.host);
        m_port->setValue(preset.port);
        m_ssl->setChecked(preset.ssl);
    }
    // Compared with the label text itself, so a preset relabelled from "Gmail" would no longer
    // show the note.
    if (m_options.gmail_note_follows_preset)
        m_gmail_note->setVisible(preset.label == QLatin1String("Gmail"));
}

// The button is the result's context: a result that arrives after the form is gone is dropped.
void AccountFields::start_test()
{
    // A token login has no use for the password, so an address and a host are enough there.
    const bool ready = m_with_tokens ? !email().isEmpty() && !host().isEmpty() : complete();
    if (!ready) {
        show_result(m_result, m_options.missing_values, ResultState::Missing);
        m_result->setVisible(true);
        return;
    }
    // Keeps the button from starting a second test while one runs; both callbacks enable it again.
    m_test->setEnabled(false);
    show_result(m_result, QStringLiteral("接続中..."), m_options.running_state);
    m_result->setVisible(true);
    QPushButton* button = m_test;
    QLabel* label = m_result;
    // The values are read at the click, so edits made during the test do not reach it. With
    // tokens, a password still in the field is left out of the request.
    m_running = start_connection_test(
        {host(), port(), ssl(), email(), m_with_tokens ? QString() : password(), m_with_tokens}, button,
        [button, label] {
            button->setEnabled(true);
            show_result(label, QStringLiteral("✅ 接続成功！"), ResultState::Ok);
        },
        [button, label](const QString& message) {
            button->setEnabled(true);
            show_result(label, QStringLiteral("❌ ") + message, ResultState::Failed);
        });
}

} // namespace gui
