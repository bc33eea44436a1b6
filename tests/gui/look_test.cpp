/*
 * Checks the application style sheet by what controls draw, not by the text of the sheet. A test
 * writes a theme to the configuration, applies the sheet built from it, shows some widgets and
 * waits until they are exposed. It then grabs them as images and compares single pixels with the
 * palette, or measures the contrast between two colours. The sheet belongs to the whole
 * application, so init() keeps the previous one and cleanup() puts it back. Most sample points are
 * a few pixels inside an edge, so a change of border, padding or corner radius can move them off
 * what they are meant to hit.
 */
#include "gui/common/appearance_access.h"
#include "gui/common/ui_font.h"
#include "gui/mail/mail_item_delegate.h"
#include "gui/wizard/setup_wizard.h"
#include "gui_fixture.h"
#include "shell/appearance.h"
#include "shell/paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QInputDialog>
#include <QListView>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QStyleOptionSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>
#include <cmath>

using namespace gui_test;

// The look that the application style sheet really gives the controls, read from what they draw after
// polish: buttons that look like buttons, readable states, arrows and ticks, and the font in effect.
class LookTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void the_default_font_is_an_installed_japanese_family();
    void plain_buttons_keep_their_background_and_readable_text();
    void clear_button_is_as_narrow_as_laid_out();
    void labels_in_the_banner_are_transparent();
    void disabled_menu_entries_and_combo_boxes_are_grey();
    void combo_and_spin_boxes_show_their_arrows_and_whole_entries();
    void checked_boxes_show_a_tick();
    void the_sidebar_selection_is_one_piece();
    void the_list_density_spaces_the_mail_list_and_the_sidebar();
    void the_mail_list_selection_is_the_accent();
    void disabled_primary_buttons_are_grey();
    void focus_shows_on_the_tree_the_list_and_accent_buttons();
    void qt_dialogs_give_their_buttons_the_room_they_ask_for();
    void the_folder_name_box_is_as_wide_as_its_title();

private:
    void apply(const char* theme);
    std::unique_ptr<DataDir> m_data;
    // The application's sheet from before the test, put back by cleanup().
    QString m_sheet;
};

namespace {

// Relative luminance of an sRGB colour, from 0 for black to 1 for white. Each channel is made
// linear first, since the stored values are not proportional to light.
double luminance(const QColor& colour)
{
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

// The WCAG contrast ratio, the same in either order: 1 for equal colours, 21 for black and white
// (1.05 / 0.05). White on the accent #0078D4 gives 1.05 / 0.232, about 4.53, so it passes the
// limit of 4.5 used below with little to spare.
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Each channel is compared by itself. With the default tolerance #0078D4 and #067ECE are near,
// being 6 apart in all three, while a difference of 7 in one channel alone is too much.
bool near(const QColor& a, const QColor& b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Renders the widget as it is now, without needing it on the screen, into a format with no
// transparency. The tests index the image with widget coordinates, which fits a device pixel ratio
// of 1.
QImage picture(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The pixel of the area that differs most from background: the colour its text or mark is drawn in.
QColor strongest(const QImage& image, const QRect& area, const QColor& background)
{
    QColor best = background;
    // Starts at the ratio of equal colours, so an area that is all background returns the
    // background, and the contrast and colour checks of the callers then fail as they should.
    double best_ratio = 1;
    // Keeps pixelColor() within the image; an area wholly outside leaves nothing to loop over.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const double ratio = contrast(pixel, background);
            // Smoothed glyph edges are blends of text and background, so the pixel with the
            // highest contrast comes closest to the real text colour.
            if (ratio > best_ratio) {
                best_ratio = ratio;
                best = pixel;
            }
        }
    }
    return best;
}

// Counts the pixels that stand out from the background by more than 24 in some channel. Callers
// ask for several of them, so one stray pixel does not pass as a mark.
int pixels_unlike(const QImage& image, const QRect& area, const QColor& background)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += near(image.pixelColor(x, y), background, 24) ? 0 : 1;
    return count;
}

// The first column, right of the account bar, in which the row draws something other than its fill.
int first_mark(const QImage& image, const QRect& row, const QColor& fill)
{
    // Columns are the outer loop, so the leftmost mark is found whatever its height in the row.
    // The account bar is skipped because it differs from the fill in every row. The wide tolerance
    // of 40 passes over faint smoothing.
    for (int x = row.left() + gui::MailItemDelegate::BAR_WIDTH + 1; x <= row.right(); ++x)
        for (int y = row.top(); y <= row.bottom(); ++y)
            if (!near(image.pixelColor(x, y), fill, 40))
                return x;
    return -1;
}

// The token is a pointer to a member, so a caller names a palette field once and gets its value
// for the light or the dark theme.
QColor palette_colour(bool dark, const char* shell::Palette::*token)
{
    return QColor(QLatin1String(shell::palette(dark).*token));
}

} // namespace

void LookTest::init()
{
    m_data = std::make_unique<DataDir>();
    m_sheet = qApp->styleSheet();
}

void LookTest::cleanup()
{
    // QtTest runs this after a failed test too, so a check that returns early does not leave its
    // sheet to the next test.
    qApp->setStyleSheet(m_sheet);
    m_data.reset();
}

// Replaces the whole configuration with the theme alone. The other settings come from their
// defaults, among them the accent, which the tests expect to be #0078D4.
void LookTest::apply(const char* theme)
{
    write_config(QStringLiteral(R"({"theme": "%1"})").arg(QLatin1String(theme)).toUtf8());
    gui::apply_stylesheet(shell::load_appearance_settings());
}

void LookTest::the_default_font_is_an_installed_japanese_family()
{
    const QStringList installed = QFontDatabase::families();
    // Two cases leave nothing to test: the default font is installed, so no substitute is needed,
    // or the same name comes back, so no substitute was found.
    if (installed.contains(QStringLiteral("Yu Gothic UI")))
        QSKIP("Yu Gothic UI is installed here: the default is used as it is");
    if (gui::effective_font_family(QStringLiteral("Yu Gothic UI")) == QStringLiteral("Yu Gothic UI"))
        QSKIP("no Japanese UI font is installed (fonts-noto-cjk)");
    QFile config(shell::config_path());
    QVERIFY(config.open(QIODevice::ReadOnly));
    // Kept byte for byte, to show at the end that choosing a substitute font did not change the
    // user's file.
    const QByteArray stored = config.readAll();
    config.close();
    gui::apply_stylesheet(shell::load_appearance_settings());

    gui::SetupWizard wizard;
    wizard.resize(900, 620);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    const QList<QLabel*> labels = wizard.findChildren<QLabel*>();
    QVERIFY(!labels.isEmpty());
    // Labels on wizard pages that are not showing are left out, since they have not been laid out.
    // A wrapped label is judged by its height at its present width, any other by its width, unless
    // its policy lets the layout ignore its size.
    for (const QLabel* label : labels) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        // The family asked for is the one drawn (no per-glyph substitution), and it writes Japanese.
        const QString family = QFontInfo(label->font()).family();
        // QFontInfo reports the font that is really used, QFont the one asked for; equal names
        // mean that Qt replaced nothing.
        QCOMPARE(family, label->font().family());
        QVERIFY2(QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese), qPrintable(family));
        // Laid out as measured: the whole text fits.
        if (label->wordWrap())
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
        else
            QVERIFY2(label->width() >= label->sizeHint().width() ||
                         label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored,
                     qPrintable(label->text()));
    }
    // The setting keeps the name the user's file holds.
    QCOMPARE(shell::load_appearance_settings().font_family, QStringLiteral("Yu Gothic UI"));
    // The same QFile can be opened again because it was closed after the first reading.
    QVERIFY(config.open(QIODevice::ReadOnly));
    QCOMPARE(config.readAll(), stored);
}

void LookTest::plain_buttons_keep_their_background_and_readable_text()
{
    for (const char* theme : {"light", "dark"}) {
        apply(theme);
        const bool dark = QLatin1String(theme) == QLatin1String("dark");
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* reply = new QPushButton(QStringLiteral("メインメーラーで返信"), &window);
        auto* save = new QPushButton(QStringLiteral("選択中の添付ファイルを保存"), &window);
        // A dialog's own button box is included because its buttons are made by Qt and carry no
        // object name of the program.
        auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &window);
        layout->addWidget(reply);
        layout->addWidget(save);
        layout->addWidget(box);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QColor window_bg = palette_colour(dark, &shell::Palette::bg);
        const QColor accent(QStringLiteral("#0078D4"));
        // The expected hover colour is computed with the program's own darken(), so it follows the
        // accent.
        const QColor hover(shell::darken(QStringLiteral("#0078D4"), 0.85));
        for (QPushButton* button : {reply, save, box->button(QDialogButtonBox::Ok)}) {
            const QString name = QStringLiteral("%1 %2").arg(QLatin1String(theme), button->text());
            for (const bool hovered : {false, true}) {
                // The pointer is moved away as well as onto the button: the one tested before
                // would otherwise leave it hovering over the controls.
                if (hovered)
                    QTest::mouseMove(button);
                else
                    QTest::mouseMove(&window, QPoint(1, 1));
                const QImage image = picture(button);
                // Four pixels in at half height lies inside the border and left of the centred
                // text, so it shows the plain fill.
                const QColor fill = image.pixelColor(4, image.height() / 2);
                QVERIFY2(near(fill, hovered ? hover : accent), qPrintable(name + u' ' + fill.name()));
                QVERIFY2(!near(fill, window_bg), qPrintable(name));
                // The margins keep the border and the rounded corners out of the search, where the
                // window behind could pass for the strongest colour.
                const QColor text = strongest(image, image.rect().adjusted(8, 4, -8, -4), fill);
                // 4.5 to 1 is the WCAG minimum for text of normal size.
                QVERIFY2(contrast(text, fill) >= 4.5,
                         qPrintable(QStringLiteral("%1: %2 on %3").arg(name, text.name(), fill.name())));
            }
        }
    }
}

void LookTest::clear_button_is_as_narrow_as_laid_out()
{
    gui::apply_stylesheet(shell::load_appearance_settings());
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QPushButton* clear = w.findChild<QPushButton*>(QStringLiteral("clearFilterBtn"));
    QVERIFY(clear != nullptr);
    QCOMPARE(clear->text(), QStringLiteral("✕"));
    // An exact width: the padding that the sheet gives to ordinary buttons would make this one
    // wider.
    QCOMPARE(clear->width(), 28);
    // The mark is drawn inside it, not cut away by the padding of wide buttons.
    const QImage image = picture(clear);
    // Taken at the top centre, above the mark, so that it is fill in any theme.
    const QColor fill = image.pixelColor(image.width() / 2, 3);
    QVERIFY(pixels_unlike(image, image.rect().adjusted(3, 3, -3, -3), fill) > 4);
}

void LookTest::labels_in_the_banner_are_transparent()
{
    for (const char* theme : {"light", "dark"}) {
        apply(theme);
        const bool dark = QLatin1String(theme) == QLatin1String("dark");
        QWidget window;
        auto* banner = new QFrame(&window);
        // Style sheets can select by object name, so a plain frame with this name stands in for
        // the real banner.
        banner->setObjectName(QStringLiteral("permittedBanner"));
        auto* row = new QHBoxLayout(banner);
        row->setContentsMargins(12, 12, 12, 12);
        auto* label = new QLabel(QStringLiteral("許可済みの送信者"), banner);
        // Taller than one line of text, so the label's corner shows its background and no part of
        // a letter.
        label->setMinimumHeight(40);
        row->addWidget(label);
        (new QVBoxLayout(&window))->addWidget(banner);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = picture(banner);
        // The label's geometry is relative to the banner, and the image is of the banner, so the
        // two share an origin.
        const QPoint corner = label->geometry().topLeft() + QPoint(1, 1);
        // The banner's own colour has to show here; a label that painted a background would cover
        // it with another.
        QVERIFY2(near(image.pixelColor(corner), palette_colour(dark, &shell::Palette::surface)),
                 qPrintable(image.pixelColor(corner).name()));
    }
}

void LookTest::disabled_menu_entries_and_combo_boxes_are_grey()
{
    for (const char* theme : {"light", "dark"}) {
        apply(theme);
        const bool dark = QLatin1String(theme) == QLatin1String("dark");
        const QColor surface = palette_colour(dark, &shell::Palette::surface);
        QMenu menu;
        QAction* enabled = menu.addAction(QStringLiteral("振り分け実行"));
        // The same text as the entry above, so only the state can account for a difference in
        // colour.
        QAction* disabled = menu.addAction(QStringLiteral("振り分け実行"));
        disabled->setEnabled(false);
        // The menu is never shown, so nothing else would apply the sheet or give it a size. The
        // polish comes first because the size hint depends on the sheet's padding.
        menu.ensurePolished();
        menu.resize(menu.sizeHint());
        const QImage image = picture(&menu);
        const QColor on = strongest(image, menu.actionGeometry(enabled), surface);
        const QColor off = strongest(image, menu.actionGeometry(disabled), surface);
        // Grey text on a light or dark surface is smoothed, and thin strokes may not reach the
        // full colour, hence the wider tolerance.
        QVERIFY2(near(off, palette_colour(dark, &shell::Palette::disabled_txt), 16), qPrintable(off.name()));
        // Matching the palette is not enough: the disabled entry also has to stand out less than
        // the enabled one.
        QVERIFY2(contrast(off, surface) < contrast(on, surface), theme);

        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* combo = new QComboBox(&window);
        combo->addItem(QStringLiteral("2026"));
        combo->setEnabled(false);
        layout->addWidget(combo);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage box = picture(combo);
        QVERIFY2(
            near(box.pixelColor(box.width() / 2, 3), palette_colour(dark, &shell::Palette::disabled_btn)),
            qPrintable(box.pixelColor(box.width() / 2, 3).name()));
    }
}

void LookTest::combo_and_spin_boxes_show_their_arrows_and_whole_entries()
{
    for (const char* theme : {"light", "dark"}) {
        apply(theme);
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* year = new QComboBox(&window);
        year->setFixedWidth(88); // as narrow as the mail list's month filter
        year->addItems({QStringLiteral("すべて"), QStringLiteral("2026"), QStringLiteral("12月")});
        layout->addWidget(year);
        auto* spin = new QSpinBox(&window);
        spin->setValue(993);
        layout->addWidget(spin);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = picture(year);
        // With the width of 88 this covers x from 66 to 83, and the fill is sampled just beyond
        // it, at x 84.
        const QRect arrow_area(year->width() - 22, 4, 18, year->height() - 8);
        const QColor fill = image.pixelColor(year->width() - 4, year->height() / 2);
        QVERIFY2(pixels_unlike(image, arrow_area, fill) > 3, theme);
        // Filled in by hand because the spin box's own initStyleOption() is protected. The style
        // needs the sub-controls and the button symbols to say where the arrows are.
        QStyleOptionSpinBox option;
        option.initFrom(spin);
        option.subControls = QStyle::SC_All;
        option.buttonSymbols = spin->buttonSymbols();
        const QImage spun = picture(spin);
        for (const auto control : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
            const QRect button = spin->style()
                                     ->subControlRect(QStyle::CC_SpinBox, &option, control, spin)
                                     .adjusted(3, 3, -3, -3);
            // Each button is compared with its own corner, so the test holds whatever background
            // the buttons have.
            QVERIFY2(pixels_unlike(spun, button, spun.pixelColor(button.topLeft())) > 3, theme);
        }

        year->showPopup();
        // The popup may be wider than the box, and has to be where 88 px is too little for an
        // entry.
        auto* view = year->view();
        QTRY_VERIFY(view->isVisible());
        // Every entry, with the item's padding on both sides, fits the popup's width.
        QVERIFY2(view->sizeHintForColumn(0) <= view->viewport()->width(), theme);
        for (int row = 0; row < year->count(); ++row) {
            // Text width plus 16 px for both sides. It is worked out for each entry apart from the
            // view's size hint, so a hint that leaves out the padding is caught too.
            const int needed = view->fontMetrics().horizontalAdvance(year->itemText(row)) + 16;
            QVERIFY2(needed <= view->viewport()->width(), qPrintable(year->itemText(row)));
        }
        year->hidePopup();
    }
}

void LookTest::checked_boxes_show_a_tick()
{
    for (const char* theme : {"light", "dark"}) {
        apply(theme);
        QWidget window;
        auto* box = new QCheckBox(QStringLiteral("次回から表示しない"), &window);
        box->setChecked(true);
        (new QVBoxLayout(&window))->addWidget(box);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        const QImage image = picture(box);
        const QColor accent(QStringLiteral("#0078D4"));
        // Drops 3 px on each side, which takes the indicator's border and rounded corners out of
        // the measurement.
        const QRect inner = indicator.adjusted(3, 3, -3, -3);
        // The corner of the inner square is clear of the tick, so it shows the fill.
        QVERIFY2(near(image.pixelColor(inner.topLeft()), accent, 24),
                 qPrintable(image.pixelColor(inner.topLeft()).name()));
        // A tick in white over the accent, not a solid square.
        QVERIFY2(near(strongest(image, inner, accent), Qt::white, 40), theme);
    }
}

void LookTest::the_sidebar_selection_is_one_piece()
{
    for (const char* theme : {"light", "dark"}) {
        apply(theme);
        const bool dark = QLatin1String(theme) == QLatin1String("dark");
        QWidget window;
        auto* tree = new QTreeWidget(&window);
        // The name by which the sheet can tell the sidebar from other trees, so the rules can be
        // tested without the main window.
        tree->setObjectName(QStringLiteral("folderSidebar"));
        tree->setColumnCount(2);
        tree->setHeaderHidden(true);
        auto* root = new QTreeWidgetItem(tree, {QStringLiteral("📁 仕事"), QStringLiteral("3")});
        // A child is selected, not the root, because its indentation adds a branch area to the
        // left, where a selection can break apart.
        auto* child = new QTreeWidgetItem(root, {QStringLiteral("📁 請求"), QStringLiteral("1")});
        root->setExpanded(true);
        (new QVBoxLayout(&window))->addWidget(tree);
        window.resize(260, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        tree->setCurrentItem(child);
        const QImage image = picture(tree->viewport());
        const QColor selected = palette_colour(dark, &shell::Palette::sel);
        const QRect row = tree->visualItemRect(child);
        // Along the row's edge, above the text: one run of the selection colour, from where it starts to
        // the right end of the row.
        const int y = row.top() + 2;
        int first = -1, last = -1, runs = 0;
        bool inside = false;
        for (int x = 0; x < image.width(); ++x) {
            const bool on = near(image.pixelColor(x, y), selected, 8);
            if (on && !inside) {
                // Counts a run where the colour begins. Pixels off, off, on, on, off, on give two
                // runs with first 2 and last 5, as a gap between the two columns would.
                ++runs;
                if (first < 0)
                    first = x;
            }
            if (on)
                last = x;
            inside = on;
        }
        // No run at all fails here too, so first and last are valid in the checks that follow.
        QVERIFY2(runs == 1, qPrintable(QStringLiteral("%1: %2 pieces").arg(QLatin1String(theme)).arg(runs)));
        // The run may stop up to 12 px short of the row's right end.
        QVERIFY2(last >= row.right() - 12, theme);
        QVERIFY2(first <= tree->visualRect(tree->indexFromItem(child, 0)).left(), theme);
    }
}

namespace {

// Three mails of one account, once per test function.
void add_some_mail()
{
    // The uids are fixed, so a test that loops over themes calls this once, before the loop. The
    // database is new for each test function.
    const qint64 account = add_account(QStringLiteral("me@example.com"));
    for (int n = 0; n < 3; ++n)
        add_mail(account, QString::number(n + 1), QStringLiteral("shop@example.com"), QStringLiteral("店"),
                 QStringLiteral("ご案内 %1").arg(n));
}

// The main window at its usual size.
std::unique_ptr<MainWindow> window_with_mail()
{
    // The window is shown but perhaps not yet on the screen; callers wait for that before they
    // grab a picture.
    auto window = std::make_unique<MainWindow>();
    window->resize(1280, 800);
    window->show();
    return window;
}

QListView* mail_list(MainWindow& w)
{
    return w.mail_page()->list_column()->list();
}

} // namespace

void LookTest::the_list_density_spaces_the_mail_list_and_the_sidebar()
{
    add_some_mail();
    apply("light");
    const std::unique_ptr<MainWindow> w = window_with_mail();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTreeWidget* tree = w->sidebar()->tree();
    QListView* list = mail_list(*w);
    QVERIFY(list->model()->rowCount() > 0);
    // The appearance page changes the density on the open window: the rows follow at once.
    int list_before = 0, tree_before = 0;
    // The order matters: each density has to give taller rows than the one before it. The first is
    // compared with 0 and so only has to have a height.
    for (const char* density : {"compact", "normal", "wide"}) {
        write_config(QStringLiteral(R"({"theme": "light", "list_density": "%1"})")
                         .arg(QLatin1String(density))
                         .toUtf8());
        gui::apply_stylesheet(shell::load_appearance_settings());
        // Lets the views handle the layout events that the new sheet has posted; before that the
        // rows could still have their old height.
        QCoreApplication::processEvents();
        const int list_row = list->visualRect(list->model()->index(0, 0)).height();
        const int tree_row = tree->visualItemRect(tree->topLevelItem(0)).height();
        QVERIFY2(list_row > list_before,
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(density)).arg(list_row)));
        QVERIFY2(tree_row > tree_before,
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(density)).arg(tree_row)));
        list_before = list_row;
        tree_before = tree_row;
    }
}

void LookTest::the_mail_list_selection_is_the_accent()
{
    add_some_mail();
    for (const char* theme : {"light", "dark"}) {
        apply(theme);
        const std::unique_ptr<MainWindow> w = window_with_mail();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QListView* list = mail_list(*w);
        // Row 1 is selected so that row 0 stays plain and can serve for comparison in the same
        // picture.
        select_row(*w, 1);
        const QRect row = list->visualRect(list->model()->index(1, 0));
        const QImage image = picture(list->viewport());
        // Right of the account bar and the text, near the row's right end.
        const QColor fill = image.pixelColor(row.right() - 6, row.center().y());
        QVERIFY2(near(fill, QColor(QStringLiteral("#0078D4"))),
                 qPrintable(QLatin1String(theme) + u' ' + fill.name()));
        const QColor text = strongest(image, row.adjusted(8, 2, -8, -2), fill);
        QVERIFY2(contrast(text, fill) >= 4.5, qPrintable(text.name()));
        // The selection only colours the row: its contents stay where an unselected row has them.
        const QRect plain = list->visualRect(list->model()->index(0, 0));
        const QColor plain_fill = image.pixelColor(plain.right() - 6, plain.center().y());
        // Each row is searched against its own fill, the accent or the plain background, so equal
        // columns mean that the contents did not shift.
        QCOMPARE(first_mark(image, row, fill), first_mark(image, plain, plain_fill));
    }
}

void LookTest::disabled_primary_buttons_are_grey()
{
    for (const char* theme : {"light", "dark"}) {
        apply(theme);
        const bool dark = QLatin1String(theme) == QLatin1String("dark");
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* enabled = new QPushButton(QStringLiteral("次へ"), &window);
        auto* disabled = new QPushButton(QStringLiteral("次へ"), &window);
        for (QPushButton* button : {enabled, disabled}) {
            // Set before the window is shown, so the first polish already finds the name.
            button->setObjectName(QStringLiteral("primaryBtn"));
            layout->addWidget(button);
        }
        disabled->setEnabled(false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage on = picture(enabled);
        const QImage off = picture(disabled);
        // The enabled button is checked as well, so a sheet that painted both of them grey would
        // fail.
        QVERIFY2(near(on.pixelColor(4, on.height() / 2), QColor(QStringLiteral("#0078D4"))), theme);
        const QColor fill = off.pixelColor(4, off.height() / 2);
        QVERIFY2(near(fill, palette_colour(dark, &shell::Palette::disabled_btn)), qPrintable(fill.name()));
        const QColor text = strongest(off, off.rect().adjusted(8, 4, -8, -4), fill);
        QVERIFY2(near(text, palette_colour(dark, &shell::Palette::disabled_txt), 24),
                 qPrintable(text.name()));
    }
}

void LookTest::focus_shows_on_the_tree_the_list_and_accent_buttons()
{
    add_some_mail();
    for (const char* theme : {"light", "dark"}) {
        apply(theme);
        const bool dark = QLatin1String(theme) == QLatin1String("dark");
        // Taken from the settings that apply() has just written, so it is the ring colour for this
        // theme.
        const QColor ring(shell::focus_colour(shell::load_appearance_settings()));
        const QColor window_bg = palette_colour(dark, &shell::Palette::bg);
        const std::unique_ptr<MainWindow> w = window_with_mail();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // A widget has the focus only in an active window, so being visible is not enough for the
        // checks below.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QPushButton* reply = nullptr;
        for (QPushButton* button : w->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("メインメーラーで返信"))
                reply = button;
        QVERIFY(reply != nullptr);
        // The reply button belongs to the display of a mail and shows only once one is selected.
        select_row(*w, 0);
        QTRY_VERIFY(reply->isVisible());
        const QList<QWidget*> focusable = {w->sidebar()->tree(), mail_list(*w), reply};
        for (QWidget* widget : focusable) {
            const QString name =
                QLatin1String(theme) + u' ' + QLatin1String(widget->metaObject()->className());
            // Takes the focus away from the widget before its first picture; the list or the tree
            // could already have it.
            w->setFocus();
            QCoreApplication::processEvents();
            // The left edge, half way down: the border, drawn with the focus and without it.
            const auto edge = [widget] {
                const QImage image = picture(widget);
                // One pixel from the left edge is where the ring runs, and half way down avoids
                // the corners.
                return image.pixelColor(1, image.height() / 2);
            };
            const QColor before = edge();
            // Given as if by the Tab key, the way in which a keyboard user meets the ring.
            widget->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY2(widget->hasFocus(), qPrintable(name));
            const QColor after = edge();
            QVERIFY2(near(after, ring, 8), qPrintable(name + u' ' + after.name() + u' ' + ring.name()));
            // Without this check a border that always has the ring's colour would pass, although
            // the focus would not show.
            QVERIFY2(!near(before, ring, 8), qPrintable(name + u' ' + before.name()));
            // 3 to 1 is the WCAG minimum for parts of controls, lower than that for text.
            QVERIFY2(contrast(after, window_bg) >= 3, qPrintable(name));
        }
        // Inside the ring a button keeps its accent, and the two are told apart 3:1.
        const QImage button = picture(reply);
        // Six pixels in is past the ring and still left of the text.
        const QColor fill = button.pixelColor(6, button.height() / 2);
        QVERIFY2(near(fill, QColor(QStringLiteral("#0078D4"))), qPrintable(fill.name()));
        QVERIFY2(contrast(ring, fill) >= 3, theme);
    }
}

// Qt's own file and print dialogs under the program's button padding: each button at least as wide as
// its text and icon need, with and without the focus.
void LookTest::qt_dialogs_give_their_buttons_the_room_they_ask_for()
{
    // Outlives the print dialogs, which are given its address and are built anew for each theme.
    QPrinter printer;
    for (const char* theme : {"light", "dark"}) {
        apply(theme);
        QFileDialog files(nullptr, QStringLiteral("保存"));
        // A native dialog would belong to the system: the sheet would not reach it and it would
        // have no Qt buttons to find.
        files.setOption(QFileDialog::DontUseNativeDialog);
        QPrintDialog print(&printer);
        // The type is spelled out because two pointers to different classes do not let the
        // compiler work out a common one.
        for (QDialog* dialog : std::initializer_list<QDialog*>{&files, &print}) {
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QList<QAbstractButton*> buttons;
            // Check boxes and radio buttons are abstract buttons too, but they are not drawn with
            // the padding of push buttons.
            for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
                if (button->isVisible() && qobject_cast<QCheckBox*>(button) == nullptr &&
                    qobject_cast<QRadioButton*>(button) == nullptr)
                    buttons.append(button);
            // With no buttons the loop below would pass without having checked anything.
            QVERIFY(!buttons.isEmpty());
            for (QAbstractButton* button : std::as_const(buttons)) {
                // The focus may change a button's border and with it the size it asks for, so both
                // widths are read while it has the focus.
                button->setFocus();
                QCoreApplication::processEvents();
                const QString name =
                    QStringLiteral("%1 %2 %3 %4")
                        .arg(QLatin1String(theme), QLatin1String(dialog->metaObject()->className()),
                             button->text(), button->toolTip());
                QVERIFY2(
                    button->width() >= button->sizeHint().width(),
                    qPrintable(
                        name +
                        QStringLiteral(": %1 < %2").arg(button->width()).arg(button->sizeHint().width())));
            }
            dialog->hide();
        }
    }
}

// The box that names a new folder for a sender: its label is short, its title long. The title bar draws
// the title larger and bold, beside the window's icon and buttons; the box leaves room for all of it.
void LookTest::the_folder_name_box_is_as_wide_as_its_title()
{
    gui::apply_stylesheet(shell::load_appearance_settings());
    const QString title = QStringLiteral("フォルダを作成して振り分ける");
    int width = 0;
    QString shown_title;
    // Queued before ask_text(), which blocks until the box is closed. The timer fires inside the
    // box's own event loop, reads the size and title, and cancels it. No Prompts object is alive
    // here, so a real box opens.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        width = box->width();
        shown_title = box->windowTitle();
        box->reject();
    });
    const std::optional<QString> answer = gui::ask_text(
        nullptr, title, QStringLiteral("送信者: a@b.jp\n\n作成するフォルダ名を入力してください:"),
        QStringLiteral("店"));
    QVERIFY(!answer);
    // Shows that the timer did meet this box; otherwise the title would be empty and the width 0.
    QCOMPARE(shown_title, title);
    QFont bar_font = QApplication::font();
    bar_font.setBold(true);
    // An estimate of the title bar's font: a 10 pt application font counts as 12 pt bold.
    bar_font.setPointSizeF(bar_font.pointSizeF() * 1.2);
    // Room for three items of 32 px, 96 px in all, on top of the width of the title.
    const int three_buttons = 3 * 32;
    QVERIFY2(width >= QFontMetrics(bar_font).horizontalAdvance(title) + three_buttons,
             qPrintable(QString::number(width)));
}

QTEST_MAIN(LookTest)
#include "look_test.moc"
