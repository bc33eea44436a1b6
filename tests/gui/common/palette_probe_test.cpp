// The application palette as the last word on a dark desktop, when no portal answers.
#include "gui/common/palette_probe.h"
#include "platform/desktop_theme.h"
#include "support/desktop_portal.h"

#include <QApplication>
#include <QTest>

// Checks that a palette counts as dark by its window colour, first on palettes built by hand and
// then through the platform's detection. The second test swaps the application palette under an
// installed probe, then clears the probe and restores the palette, since both belong to the whole
// process.
class PaletteProbeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void window_colour_decides();
    void installed_probe_reads_the_application_palette_at_each_call();
};

namespace {

QPalette with_window(const QColor& colour)
{
    QPalette palette;
    palette.setColor(QPalette::Window, colour);
    return palette;
}

} // namespace

void PaletteProbeTest::window_colour_decides()
{
    // The greys 127 and 128 pin the border: the first is dark, the second already light.
    const std::tuple<const char*, QColor, bool> cases[] = {
        {"black", QColor(0, 0, 0), true},
        {"dark grey", QColor(0x2b, 0x2b, 0x2f), true},
        {"just below the middle", QColor(127, 127, 127), true},
        {"the middle", QColor(128, 128, 128), false},
        {"light grey", QColor(0xef, 0xef, 0xef), false},
        {"white", QColor(255, 255, 255), false},
    };
    for (const auto& [name, colour, dark] : cases)
        QVERIFY2(gui::palette_is_dark(with_window(colour)) == dark, name);
}

void PaletteProbeTest::installed_probe_reads_the_application_palette_at_each_call()
{
    if (test_support::desktop_portal_reachable())
        QSKIP("a desktop portal is on this session bus and answers first");
    const QPalette before = QApplication::palette();
    gui::install_palette_dark_probe();
    QApplication::setPalette(with_window(QColor(0x20, 0x20, 0x20)));
    QVERIFY(platform::detect_system_dark());
    // The probe is not installed again, so a changed answer proves that the palette is read at the
    // call.
    QApplication::setPalette(with_window(QColor(0xf0, 0xf0, 0xf0)));
    QVERIFY(!platform::detect_system_dark());
    platform::set_dark_fallback({});
    QApplication::setPalette(before);
}

QTEST_MAIN(PaletteProbeTest)
#include "palette_probe_test.moc"
