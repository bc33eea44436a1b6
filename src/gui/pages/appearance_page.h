#pragma once

#include "shell/appearance.h"

#include <QString>
#include <QWidget>

class QButtonGroup;
class QFontComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace gui {

class AppState;

// The theme, fonts, the two colours and the list spacing, with a preview of a mail list and a body. There
// is no OK or Cancel: every change is saved to "config.json" at once, the application style sheet is
// rebuilt from the page's settings, and the state's appearance_changed tells every view (this page's
// preview among them) to redraw. A change that cannot be saved still takes effect for this session; the
// user is warned once for a run of failed saves, and the page keeps the settings that were applied, so the
// next change carries them along. GUI thread only.
class AppearancePage : public QWidget
{
    Q_OBJECT

public:
    explicit AppearancePage(AppState& state, QWidget* parent = nullptr);
    ~AppearancePage() override;

    // The settings that were applied last (loaded at construction, then after each change).
    const shell::AppearanceSettings& settings() const { return m_settings; }

    // Controls and preview, for tests and screenshots. Theme values "auto", "light", "dark"; density
    // values "compact", "normal", "wide".
    QRadioButton* theme_button(const QString& value) const;
    QRadioButton* density_button(const QString& value) const;
    QFontComboBox* font_box() const { return m_font; }
    QSpinBox* font_size_box() const { return m_font_size; }
    QSpinBox* body_size_box() const { return m_body_size; }
    QPushButton* font_colour_button() const { return m_font_colour; }
    QPushButton* accent_button() const { return m_accent; }
    QLabel* font_colour_note() const { return m_font_colour_note; }
    QFrame* preview() const { return m_preview; }
    QLabel* preview_first_row() const { return m_first_row; }
    QLabel* preview_second_row() const { return m_second_row; }
    QLabel* preview_body() const { return m_body; }

    // The family the font box shows for a stored name: the name itself when it is installed; for the
    // default "Yu Gothic UI" when it is not, an installed Japanese font (Noto Sans CJK JP) so that the box
    // and the preview show Japanese text; otherwise the name as stored.
    static QString display_family(const QString& stored);

public Q_SLOTS:
    void refresh_preview();

private:
    QWidget* build_left_column();
    QWidget* build_right_column();
    QWidget* build_fonts_form();
    QWidget* build_radio_row(QButtonGroup* group, const QStringList& labels, const QStringList& values,
                             const QString& current);
    QPushButton* build_colour_button(const QString& colour);
    void connect_controls();
    void choose_colour(QPushButton* button, QString shell::AppearanceSettings::*member);
    // Changes one member of the page's settings, saves all of them into the file loaded afresh (so a
    // change that could not be saved is not lost at the next one), applies and announces.
    template <typename Value> void apply_change(Value shell::AppearanceSettings::*member, Value value);

    AppState& m_state;
    shell::AppearanceSettings m_settings;
    bool m_save_failed = false; // the last save failed and the user has been warned
    QButtonGroup* m_themes = nullptr;
    QButtonGroup* m_densities = nullptr;
    QFontComboBox* m_font = nullptr;
    QSpinBox* m_font_size = nullptr;
    QSpinBox* m_body_size = nullptr;
    QPushButton* m_font_colour = nullptr;
    QPushButton* m_accent = nullptr;
    QLabel* m_font_colour_note = nullptr;
    QFrame* m_preview = nullptr;
    QLabel* m_first_row = nullptr;
    QLabel* m_second_row = nullptr;
    QLabel* m_body = nullptr;
};

} // namespace gui
