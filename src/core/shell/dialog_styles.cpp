#include "shell/dialog_styles.h"

#include "shell/appearance.h"

namespace shell {

namespace {

// Every text colour reaches 4.5:1 on what it is drawn on: captions on the header band, numbers on their
// circle.
struct WizardColours
{
    const char* band_bg; // header and footer
    const char* band_border;
    const char* future_circle;
    const char* future_text; // number in a future step's circle, and its caption
    const char* done_circle; // under a white number
    const char* current_circle;
    const char* done_text; // captions of finished steps and of the current one
    const char* current_text;
    const char* box_bg; // welcome and summary
    const char* box_border;
    const char* note_bg; // Gmail note
    const char* note_border;
};

constexpr WizardColours LIGHT_WIZARD{"#F9F9F9", "#E0E4EA", "#E0E4EA", "#5A5F66", "#1E7E46", "#2F6FB3",
                                     "#1E7E46", "#2F6FB3", "#F0F4FF", "#C8D8F0", "#FFFBE6", "#FFE080"};
constexpr WizardColours DARK_WIZARD{"#252526", "#3E3E42", "#3C3C3C", "#AAAAAA", "#1E7E46", "#2F6FB3",
                                    "#57C98A", "#6AAEF0", "#1E3A5A", "#2A4A7A", "#3D3000", "#665500"};

// The result labels carry an object name of their own, so each state names it too: an id selector
// outranks a property selector alone. Their colours are the palette's, readable on the window.
QString result_rules(bool dark)
{
    const Palette& colours = palette(dark);
    return QStringLiteral(
               "QLabel#resultCount[resultState=\"missing\"], "
               "QLabel#wizardTestResult[resultState=\"missing\"] { color: %1; }\n"
               "QLabel#wizardTestResult[resultState=\"running\"] { color: %2; }\n"
               "QLabel#resultCount[resultState=\"ok\"], QLabel#wizardTestResult[resultState=\"ok\"] "
               "{ color: %3; font-weight: bold; }\n"
               "QLabel#resultCount[resultState=\"failed\"], QLabel#wizardTestResult[resultState=\"failed\"] "
               "{ color: %4; }\n")
        .arg(QLatin1String(colours.warn), muted_text_colour(dark), QLatin1String(colours.ok),
             QLatin1String(colours.danger));
}

} // namespace

QString dialog_rules(bool dark)
{
    const WizardColours& c = dark ? DARK_WIZARD : LIGHT_WIZARD;
    QString sheet = result_rules(dark);
    sheet +=
        QStringLiteral("QFrame#wizardHeader { background: %1; border: none; border-bottom: 1px solid %2; }\n"
                       "QFrame#wizardFooter { background: %1; border: none; border-top: 1px solid %2; }\n")
            .arg(QLatin1String(c.band_bg), QLatin1String(c.band_border));
    sheet +=
        QStringLiteral("QFrame#wizardHeader QLabel { background: transparent; }\n"
                       "QLabel#stepSeparator { color: #D0D0D0; font-size: 9pt; padding-bottom: 18px; }\n");
    sheet += QStringLiteral("QLabel#stepCircle { border-radius: 14px; font-weight: bold; font-size: 10pt; "
                            "background: %1; color: %2; }\n"
                            "QLabel#stepCaption { font-size: 8pt; color: %2; }\n")
                 .arg(QLatin1String(c.future_circle), QLatin1String(c.future_text));
    sheet += QStringLiteral("QLabel#stepCircle[step=\"done\"] { background: %1; color: white; }\n"
                            "QLabel#stepCircle[step=\"current\"] { background: %2; color: white; }\n"
                            "QLabel#stepCaption[step=\"done\"] { color: %3; font-weight: normal; }\n"
                            "QLabel#stepCaption[step=\"current\"] { color: %4; font-weight: bold; }\n")
                 .arg(QLatin1String(c.done_circle), QLatin1String(c.current_circle),
                      QLatin1String(c.done_text), QLatin1String(c.current_text));
    sheet += QStringLiteral("QLabel#stepCaption[step=\"future\"] { font-weight: normal; }\n"
                            "QLabel#wizardEmoji { font-size: 52pt; }\n"
                            "QLabel#wizardTitle { font-size: 18pt; font-weight: bold; }\n"
                            "QLabel#wizardStepTitle { font-size: 13pt; font-weight: bold; }\n"
                            "QLabel#wizardDoneEmoji { font-size: 44pt; }\n"
                            "QLabel#wizardDoneTitle { font-size: 17pt; font-weight: bold; }\n"
                            "QLabel#fromLabel[small=\"true\"] { font-size: 9pt; }\n");
    sheet += QStringLiteral("QLabel#wizardBox { font-size: 10pt; background: %1; border: 1px solid %2; "
                            "border-radius: 8px; padding: 16px; }\n")
                 .arg(QLatin1String(c.box_bg), QLatin1String(c.box_border));
    sheet += QStringLiteral("QLabel#wizardGmailNote { font-size: 8pt; background: %1; border: 1px solid %2; "
                            "border-radius: 6px; padding: 8px; }\n")
                 .arg(QLatin1String(c.note_bg), QLatin1String(c.note_border));
    return sheet;
}

} // namespace shell
