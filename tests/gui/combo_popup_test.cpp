#include "gui/common/appearance_access.h"
#include "gui/dialogs/account_dialog.h"
#include "gui/dialogs/mailer_import_dialog.h"
#include "gui/dialogs/search_dialog.h"
#include "gui/pages/pending_page.h"
#include "gui/pages/subfolder_panel.h"
#include "gui/wizard/setup_wizard.h"
#include "gui_fixture.h"
#include "shell/appearance.h"
#include "store/folders.h"
#include "store/permissions.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QtTest>
#include <functional>

using namespace gui_test;

// The drop-down lists of the program's combo boxes under its style sheet: each opens with every entry
// in full view, the last one included.
class ComboPopupTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void every_entry_shows_in_the_popup_data();
    void every_entry_shows_in_the_popup();

private:
    std::unique_ptr<DataDir> m_data;
    QString m_sheet;
};

namespace {

// A window holding combo boxes, and the one to open by its accessible name.
using Scene = std::function<std::unique_ptr<QWidget>(gui::AppState&)>;

struct PopupRows
{
    int entries = 0;
    int in_view = 0; // rows drawn from top to bottom inside the popup's viewport
};

PopupRows open_and_count(QComboBox* combo)
{
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    if (!QTest::qWaitFor([view] { return view->isVisible(); }))
        return {};
    PopupRows rows{combo->count(), 0};
    const QRect viewport = view->viewport()->rect();
    for (int row = 0; row < combo->count(); ++row) {
        const QRect drawn = view->visualRect(view->model()->index(row, combo->modelColumn()));
        rows.in_view += drawn.top() >= viewport.top() && drawn.bottom() <= viewport.bottom() ? 1 : 0;
    }
    combo->hidePopup();
    return rows;
}

QComboBox* combo_named(QWidget* root, const QString& name)
{
    for (QComboBox* combo : root->findChildren<QComboBox*>())
        if (combo->accessibleName() == name)
            return combo;
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Scene)

void ComboPopupTest::init()
{
    m_data = std::make_unique<DataDir>();
    m_sheet = qApp->styleSheet();
}

void ComboPopupTest::cleanup()
{
    qApp->setStyleSheet(m_sheet);
    m_data.reset();
}

void ComboPopupTest::every_entry_shows_in_the_popup_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("combo");
    QTest::addColumn<Scene>("scene");

    // The wizard on its account step, where the service box is.
    const Scene wizard = [](gui::AppState&) {
        auto shown = std::make_unique<gui::SetupWizard>();
        shown->next_button()->click();
        return shown;
    };
    const Scene editor = [](gui::AppState&) { return std::make_unique<gui::AccountDialog>(std::nullopt); };
    const Scene search = [](gui::AppState& state) {
        return std::make_unique<gui::SearchDialog>(state, QStringLiteral("請求"), std::nullopt);
    };
    const Scene import = [](gui::AppState& state) {
        return std::make_unique<gui::MailerImportDialog>(state);
    };
    const Scene window = [](gui::AppState&) { return std::make_unique<MainWindow>(); };
    const Scene subfolders = [](gui::AppState& state) {
        return std::make_unique<gui::SubfolderPanel>(state);
    };
    // A pending sender whose row offers the folders, the last of them at the end of the list.
    const Scene pending = [](gui::AppState& state) {
        const qint64 account = add_account(QStringLiteral("me@example.com"));
        for (const char* name : {"仕事", "家族", "お金"})
            store::create_folder(QString::fromUtf8(name));
        store::upsert_pending_sender(account, QStringLiteral("shop@example.com"), QStringLiteral("店"),
                                     QStringLiteral("ご案内"), QStringLiteral("2024-05-10T09:30:00+09:00"));
        auto page = std::make_unique<gui::PendingPage>(state);
        page->refresh();
        return page;
    };
    for (const char* theme : {"light", "dark"}) {
        const auto row = [theme](const char* name, const QString& combo, const Scene& scene) {
            QTest::addRow("%s %s", theme, name) << QString::fromLatin1(theme) << combo << scene;
        };
        row("wizard preset", QStringLiteral("メールサービス"), wizard);
        row("editor preset", QStringLiteral("メールサービス"), editor);
        row("editor colour", QStringLiteral("識別カラー"), editor);
        row("editor interval", QStringLiteral("受信チェック間隔"), editor);
        row("search parent", QStringLiteral("親フォルダ"), search);
        row("search rule", QStringLiteral("キーワードルール"), search);
        row("import format", QStringLiteral("メーラー形式"), import);
        row("list year", QStringLiteral("年"), window);
        row("list month", QStringLiteral("月"), window);
        row("subfolder field", QStringLiteral("照合する項目"), subfolders);
        row("pending folder", QStringLiteral("振り分け先: shop@example.com"), pending);
    }
}

void ComboPopupTest::every_entry_shows_in_the_popup()
{
    QFETCH(QString, theme);
    QFETCH(QString, combo);
    QFETCH(Scene, scene);
    write_config(QStringLiteral(R"({"theme": "%1"})").arg(theme).toUtf8());
    gui::apply_stylesheet(shell::load_appearance_settings());
    gui::AppState state;
    const std::unique_ptr<QWidget> root = scene(state);
    root->show();
    QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    QComboBox* box = combo_named(root.get(), combo);
    QVERIFY2(box != nullptr, qPrintable(combo));
    QVERIFY(box->count() > 0);
    // The month box opens once a year is chosen.
    box->setEnabled(true);
    // A click gives the box the focus before its list opens, and the focused box has a wider border.
    box->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(box->hasFocus());
    const PopupRows rows = open_and_count(box);
    QCOMPARE(rows.in_view, rows.entries);
}

QTEST_MAIN(ComboPopupTest)
#include "combo_popup_test.moc"
