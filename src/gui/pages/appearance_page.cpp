/*
 * Edits the look of the application, with a preview beside the controls. The constructor loads the
 * settings into m_settings, builds both columns from them and connects the controls last, so
 * filling them in triggers no save. After that each change goes through apply_change(), which sets
 * one member of m_settings, saves the whole set and applies it whether or not the save worked. No
 * control redraws the preview itself: refresh_preview() runs once at construction and then on
 * AppState's appearance_changed.
 */
#include "gui/pages/appearance_page.h"

#include "gui/actions/settings_actions.h"
#include "gui/app_state.h"
#include "gui/common/appearance_access.h"
#include "gui/common/ui_font.h"
#include "gui/common/ui_prompts.h"
#include "log/log_categories.h"
#include "shell/stylesheet.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QColor>
#include <QFontComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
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

QLabel* bold_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// "white" on dark colours, "#333" on light ones, by the colour's luminance.
QString text_colour_on(const QColor& colour)
{
    const double luminance = 0.299 * colour.red() + 0.587 * colour.green() + 0.114 * colour.blue();
    // The weights add up to 1, so the luminance runs from 0 to 255. Pure red gives 0.299 * 255,
    // about 76, and gets white text; pure green gives about 150 and gets the dark text.
    return luminance < 140 ? QStringLiteral("white") : QStringLiteral("#333");
}

// The colour is a validated "#rrggbb" text, so it cannot add declarations to the button's style.
void show_colour(QPushButton* button, const QString& colour)
{
    button->setText(colour);
    button->setStyleSheet(QStringLiteral("background: %1; color: %2; border: 1px solid #888; border-radius: "
                                         "6px; font-size: 8pt; font-family: monospace;")
                              .arg(colour, text_colour_on(QColor::fromString(colour))));
}

QString row_padding(const shell::AppearanceSettings& settings)
{
    const QString& density = settings.list_density;
    if (density == QLatin1String("compact"))
        return QStringLiteral("4px");
    if (density == QLatin1String("wide"))
        return QStringLiteral("14px");
    // Covers "normal" and also any value that is not known here.
    return QStringLiteral("8px");
}

// The cast below relies on the groups holding nothing but radio buttons, which is what
// build_radio_row() puts in them. A value that no button carries gives null.
QRadioButton* button_with_value(QButtonGroup* group, const QString& value)
{
    for (QAbstractButton* button : group->buttons()) {
        if (button->property("value").toString() == value)
            return static_cast<QRadioButton*>(button);
    }
    return nullptr;
}

} // namespace

AppearancePage::AppearancePage(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_settings(shell::load_appearance_settings())
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(32, 28, 32, 28);
    outer->setSpacing(40);
    // With stretch 0 against 1 the left column keeps to the width it needs and the preview takes
    // the spare width.
    outer->addWidget(build_left_column(), 0);
    outer->addWidget(build_right_column(), 1);
    // Needs both columns: it styles the preview on the right and also switches the font colour
    // button and its note on the left.
    refresh_preview();
    // Only now: taking the values from the settings above saved nothing.
    connect_controls();
    connect(&m_state, &AppState::appearance_changed, this, &AppearancePage::refresh_preview);
}

// The look that could not be saved ends with the page, as with the session.
AppearancePage::~AppearancePage()
{
    set_unsaved_look(std::nullopt);
}

QString AppearancePage::display_family(const QString& stored)
{
    // The resolved name is used for display only, in the font box and the preview. m_settings
    // keeps the stored name until the user picks another font.
    return effective_font_family(stored);
}

QRadioButton* AppearancePage::theme_button(const QString& value) const
{
    return button_with_value(m_themes, value);
}

QRadioButton* AppearancePage::density_button(const QString& value) const
{
    return button_with_value(m_densities, value);
}

QWidget* AppearancePage::build_left_column()
{
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    auto* title = new QLabel(QStringLiteral("外観"), column);
    title->setObjectName(QStringLiteral("cardTitle"));
    layout->addWidget(title);
    layout->addWidget(bold_label(QStringLiteral("テーマ"), column));
    m_themes = new QButtonGroup(this);
    // The values are the texts kept in the settings and the labels are what the user reads; the
    // two lists pair up by position. row_padding() compares with the density values given further
    // down, so a change there has to be made in both places.
    layout->addWidget(build_radio_row(
        m_themes,
        {QStringLiteral("🖥  自動（システムに従う）"), QStringLiteral("☀  ライト"),
         QStringLiteral("🌙  ダーク")},
        {QStringLiteral("auto"), QStringLiteral("light"), QStringLiteral("dark")}, m_settings.theme));
    layout->addWidget(horizontal_line(column));
    layout->addWidget(build_fonts_form());
    layout->addWidget(horizontal_line(column));
    layout->addWidget(bold_label(QStringLiteral("一覧の行間"), column));
    m_densities = new QButtonGroup(this);
    layout->addWidget(build_radio_row(
        m_densities, {QStringLiteral("詰める"), QStringLiteral("標準"), QStringLiteral("広い")},
        {QStringLiteral("compact"), QStringLiteral("normal"), QStringLiteral("wide")},
        m_settings.list_density));
    auto* note = new QLabel(QStringLiteral("変更はすぐに保存され、アプリ全体に反映されます。"), column);
    note->setObjectName(QStringLiteral("mutedHint"));
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch();
    return column;
}

// Builds one exclusive row of choices. labels and values must have the same length, since the loop
// counts labels and indexes both. Each button carries its value as a property, which
// connect_controls() and button_with_value() read back.
QWidget* AppearancePage::build_radio_row(QButtonGroup* group, const QStringList& labels,
                                         const QStringList& values, const QString& current)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    group->setExclusive(true);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        auto* button = new QRadioButton(labels.at(i), row);
        button->setProperty("value", values.at(i));
        // If current equals none of the values, no button starts out selected. Nothing is saved by
        // this call, as the group's signal is connected only after the page is built.
        button->setChecked(values.at(i) == current);
        group->addButton(button);
        layout->addWidget(button);
    }
    layout->addStretch();
    return row;
}

QWidget* AppearancePage::build_fonts_form()
{
    auto* box = new QWidget(this);
    auto* form = new QFormLayout(box);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    m_font = new QFontComboBox(box);
    // Set before the change signal is connected, so showing a resolved name does not overwrite the
    // stored one.
    m_font->setCurrentFont(QFont(display_family(m_settings.font_family)));
    m_font->setAccessibleName(QStringLiteral("フォント"));
    // The edit field and the popup list are widgets of their own to a screen reader, so the name
    // on the combo box does not cover them.
    m_font->lineEdit()->setAccessibleName(QStringLiteral("フォント"));
    m_font->view()->setAccessibleName(QStringLiteral("フォントの一覧"));
    form->addRow(QStringLiteral("フォント:"), m_font);

    const auto spin = [box](int low, int high, int value, const QString& name) {
        auto* spin_box = new QSpinBox(box);
        // The range comes before the value, because setValue() clamps to the range in force and a
        // spin box starts with 0 to 99. A stored size outside the limits is shown clamped, while
        // m_settings keeps it until the user changes the box.
        spin_box->setRange(low, high);
        spin_box->setSuffix(QStringLiteral(" pt"));
        spin_box->setValue(value);
        spin_box->setAccessibleName(name);
        return spin_box;
    };
    m_font_size = spin(shell::AppearanceSettings::FONT_SIZE_MIN, shell::AppearanceSettings::FONT_SIZE_MAX,
                       m_settings.font_size, QStringLiteral("画面の文字サイズ"));
    form->addRow(QStringLiteral("画面の文字サイズ:"), m_font_size);
    m_body_size =
        spin(shell::AppearanceSettings::BODY_FONT_SIZE_MIN, shell::AppearanceSettings::BODY_FONT_SIZE_MAX,
             m_settings.body_font_size, QStringLiteral("本文の文字サイズ"));
    form->addRow(QStringLiteral("本文の文字サイズ:"), m_body_size);

    auto* colour_row = new QWidget(box);
    auto* colour_layout = new QHBoxLayout(colour_row);
    colour_layout->setContentsMargins(0, 0, 0, 0);
    m_font_colour = build_colour_button(m_settings.font_color);
    m_font_colour->setAccessibleName(QStringLiteral("フォントカラー"));
    colour_layout->addWidget(m_font_colour);
    m_font_colour_note = new QLabel(QStringLiteral("（ダークモード時は自動で明色になります）"), colour_row);
    m_font_colour_note->setObjectName(QStringLiteral("mutedHint"));
    colour_layout->addWidget(m_font_colour_note);
    colour_layout->addStretch();
    form->addRow(QStringLiteral("フォントカラー:"), colour_row);

    m_accent = build_colour_button(m_settings.accent_color);
    m_accent->setAccessibleName(QStringLiteral("アクセントカラー"));
    form->addRow(QStringLiteral("アクセントカラー:"), m_accent);
    return box;
}

QPushButton* AppearancePage::build_colour_button(const QString& colour)
{
    // The page is only the first parent; adding the button to a row or form hands it to the widget
    // that owns that layout.
    auto* button = new QPushButton(this);
    button->setFixedSize(110, 30);
    show_colour(button, colour);
    return button;
}

QWidget* AppearancePage::build_right_column()
{
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("プレビュー"), column);
    title->setObjectName(QStringLiteral("cardTitle"));
    layout->addWidget(title);

    m_preview = new QFrame(column);
    // refresh_preview() addresses the frame by this name. QLabel is a QFrame too, so a rule
    // without the name would also put the border and background on the sample rows.
    m_preview->setObjectName(QStringLiteral("cardFrame"));
    m_preview->setMinimumWidth(320);
    auto* inner = new QVBoxLayout(m_preview);
    inner->setContentsMargins(14, 10, 14, 10);
    inner->setSpacing(0);
    m_first_row = new QLabel(m_preview);
    // refresh_preview() puts a coloured span into this row, so the text has to be read as markup.
    m_first_row->setTextFormat(Qt::RichText);
    m_second_row = new QLabel(QStringLiteral("サンプル仕入れ株式会社　見積書送付のご案内"), m_preview);
    m_body = new QLabel(QStringLiteral("本文はこの大きさで表示されます。行間と文字サイズの組み合わせを、"
                                       "実際の一覧と本文で確認できます。"),
                        m_preview);
    for (QLabel* label : {m_first_row, m_second_row})
        label->setWordWrap(true);
    m_body->setWordWrap(true);
    inner->addWidget(m_first_row);
    inner->addWidget(m_second_row);
    inner->addWidget(horizontal_line(m_preview));
    inner->addWidget(m_body);
    layout->addWidget(m_preview);
    layout->addStretch();
    return column;
}

// Connects each control to the settings member it edits. The members are passed as pointers to
// member, so a single apply_change() serves all of them.
void AppearancePage::connect_controls()
{
    using Look = shell::AppearanceSettings;
    for (QButtonGroup* group : {m_themes, m_densities}) {
        // Chosen once per group and captured by value, as the loop variable is gone when the
        // signal arrives.
        QString Look::*member = group == m_themes ? &Look::theme : &Look::list_density;
        // Only the button that becomes selected changes the setting.
        connect(group, &QButtonGroup::buttonToggled, this, [this, member](QAbstractButton* button, bool on) {
            if (on)
                apply_change(member, button->property("value").toString());
        });
    }
    connect(m_font, &QFontComboBox::currentFontChanged, this,
            [this](const QFont& font) { apply_change(&Look::font_family, font.family()); });
    // Keyboard tracking is left at its default, on, so typing a number applies and saves each
    // valid value on the way, not just the last one.
    connect(m_font_size, &QSpinBox::valueChanged, this,
            [this](int value) { apply_change(&Look::font_size, value); });
    connect(m_body_size, &QSpinBox::valueChanged, this,
            [this](int value) { apply_change(&Look::body_font_size, value); });
    connect(m_font_colour, &QPushButton::clicked, this,
            [this] { choose_colour(m_font_colour, &Look::font_color); });
    connect(m_accent, &QPushButton::clicked, this, [this] { choose_colour(m_accent, &Look::accent_color); });
}

// member names both the colour the dialog starts from and the one that gets replaced.
void AppearancePage::choose_colour(QPushButton* button, QString shell::AppearanceSettings::*member)
{
    const std::optional<QString> colour =
        ask_colour(this, QStringLiteral("カラーを選択"), m_settings.*member);
    // Without a chosen colour neither the button nor the settings change.
    if (!colour)
        return;
    // The button has to be redrawn here, because refresh_preview() does not touch the swatches.
    show_colour(button, *colour);
    apply_change(member, *colour);
}

// Value is deduced from both arguments, so the new value must have exactly the member's type:
// QString for the names and colours, int for the sizes. A failed save is logged each time but
// shown in a box only once per run of failures: two failures in a row give one box, and a failure
// after a successful save gives a new one.
template <typename Value>
void AppearancePage::apply_change(Value shell::AppearanceSettings::*member, Value value)
{
    m_settings.*member = std::move(value);
    try {
        // Saves the whole set, so a save that works also stores earlier changes whose own save
        // failed. When it throws, the two lines after it are skipped and the unsaved state stays
        // marked.
        shell::save(m_settings);
        m_save_failed = false;
        set_unsaved_look(std::nullopt);
    } catch (const std::exception& e) {
        set_unsaved_look(m_settings);
        qCWarning(lc_main_window).noquote()
            << QStringLiteral("外観の設定を保存できません: %1").arg(error_text(e));
        if (!m_save_failed)
            show_warning(
                this, QStringLiteral("外観の設定"),
                QStringLiteral("設定を保存できませんでした。変更はこのセッションの間だけ反映されます。\n%1")
                    .arg(error_text(e)));
        m_save_failed = true;
    }
    // Outside the try on purpose of the flow above: after a failed save the change still takes
    // effect for the session, as the warning says.
    apply_appearance(m_state, m_settings);
}

// Redraws the sample from m_settings, the page's own copy, which already holds a change whose save
// failed.
void AppearancePage::refresh_preview()
{
    const bool dark = shell::is_dark(m_settings);
    // The palette supplies the frame's surface and border and the selected row's background;
    // accent and text colour come from the settings.
    const shell::Palette& colours = shell::palette(dark);
    const QString family = display_family(m_settings.font_family);
    const QString text_colour = shell::font_colour(m_settings, dark);
    const QString& accent = m_settings.accent_color;
    m_preview->setStyleSheet(
        QStringLiteral("QFrame#cardFrame { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(QLatin1String(colours.surface), QLatin1String(colours.border)));
    // Both rows share this style and differ only in the background added below. The chained arg()
    // calls fill the lowest open number each time: family, then size, then the last call sets
    // colour and padding together. Density changes only the vertical padding: "compact" gives "4px
    // 4px" and "wide" gives "14px 4px".
    const QString row = QStringLiteral("font-family: '%1'; font-size: %2pt; color: %3; padding: %4 4px;")
                            .arg(family)
                            .arg(shell::interface_font_size(m_settings))
                            .arg(text_colour, row_padding(m_settings));
    // Painted with the selection colour, so the first row shows a selected entry and the second an
    // ordinary one.
    m_first_row->setStyleSheet(
        row + QStringLiteral(" background: %1; border-radius: 7px;").arg(QLatin1String(colours.sel)));
    // The accent is set on the span alone; the rest of the line keeps the row's text colour.
    m_first_row->setText(QStringLiteral("<span style=\"color: %1; font-weight: bold;\">サンプル商事</span>"
                                        "\u3000【ご注文確認】ご注文番号 12345")
                             .arg(accent));
    m_second_row->setStyleSheet(row + QStringLiteral(" background: transparent;"));
    // The body has its own size setting, so it does not share the style of the rows.
    m_body->setStyleSheet(
        QStringLiteral("font-family: '%1'; font-size: %2pt; color: %3; padding-top: 10px; background: "
                       "transparent;")
            .arg(family)
            .arg(shell::body_font_size(m_settings))
            .arg(text_colour));
    // In dark mode the font colour cannot be picked, and the note beside the button says why. The
    // stored colour is left as it is and can be edited again in light mode.
    m_font_colour->setEnabled(!dark);
    m_font_colour_note->setVisible(dark);
}

} // namespace gui
