// Renders the main window of the data directory that APPDATA names into a PNG file, after one fetch and
// with one mail selected, as a user would see it:
//
//     tsugumipost-screenshot OUT.png [--size 1280x800] [--select TEXT] [--html] [--view VIEW]
//
//     tsugumipost-screenshot OUT.png --scene SCENE
//
// --scene renders one of the account windows instead of the main window: wizard-1 to wizard-4 (the
// first-run wizard's welcome, accounts, folders and permitted-senders steps, with example entries),
// account-editor (the editor of the first account) or accounts-page (the accounts page; a second
// example account is added to the demo directory when it holds only one), update-dialog (the box that
// offers a newer version), question-box (the delete confirmation, with Qt's Japanese standard buttons)
// or fetch-error (the dialog after a refused login).
// --select picks the first mail whose list row contains TEXT (the first mail when none does); --html
// switches the reading pane to the mail's HTML body. --view shows, instead of the mail page, the pending
// senders ("pending"), the sorting rules with the first root folder ("rules"), the rules of a subfolder
// with the other permission settings open ("subfolders"), the appearance page ("appearance"), or grabs the
// search dialog ("search") or the contact import dialog with an example address book loaded
// ("mailer-import"); "minimum" is the mail page with the window at its minimum size, "pending-minimum" and
// "rules-minimum" those two pages at the minimum size, "sidebar" grabs the folder sidebar alone with the
// first folder that holds unread mail selected, and "focus" shows the focus ring on the folder tree (left
// part) and on the reading pane's accent button (right part). Runs on any
// Qt platform; scripts/screenshot uses the offscreen one. Exit status 0 when the file was written, 1 when the
// fetch failed or nothing was saved.
#include "fetch/fetch_thread.h"
#include "gui/app_state.h"
#include "gui/common/account_fields.h"
#include "gui/common/appearance_access.h"
#include "gui/common/palette_probe.h"
#include "gui/common/qt_translation.h"
#include "gui/common/ui_prompts.h"
#include "gui/dialogs/account_dialog.h"
#include "gui/dialogs/fetch_error_dialog.h"
#include "gui/dialogs/mailer_import_dialog.h"
#include "gui/dialogs/search_dialog.h"
#include "gui/fetch/fetch_bar.h"
#include "gui/fetch/fetch_controller.h"
#include "gui/mail/mail_header_widget.h"
#include "gui/mail/mail_list_column.h"
#include "gui/mail/mail_list_model.h"
#include "gui/mail/mail_list_view.h"
#include "gui/mail/mail_page.h"
#include "gui/mail/reading_pane.h"
#include "gui/main_window.h"
#include "gui/menus/log_viewer.h"
#include "gui/menus/update_check.h"
#include "gui/page.h"
#include "gui/pages/accounts_page.h"
#include "gui/pages/permission_settings.h"
#include "gui/pages/rules_page.h"
#include "gui/sidebar/folder_sidebar.h"
#include "gui/sidebar/folder_tree_widget.h"
#include "gui/wizard/setup_wizard.h"
#include "gui/wizard/wizard_account_step.h"
#include "gui/wizard/wizard_list_step.h"
#include "shell/appearance.h"
#include "shell/logging.h"
#include "shell/paths.h"
#include "shell/stylesheet.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/schema.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>
#include <optional>

namespace {

constexpr int FETCH_TIMEOUT_MS = 120000;

void fail(const QString& text)
{
    std::fprintf(stderr, "tsugumipost-screenshot: %s\n", qUtf8Printable(text));
}

// Waits, with the event loop running, until done() holds or the time is up; an open message box (a
// fetch error, a missing account) ends the wait at once with its text.
bool wait_for(const std::function<bool()>& done, int timeout_ms, QString& box_text)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeout_ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
                box_text = box->windowTitle() + QStringLiteral(": ") + box->text();
                return false;
            }
        }
        if (done())
            return true;
    }
    box_text = QStringLiteral("timed out");
    return false;
}

bool fetch_finished(gui::MainWindow& window)
{
    return window.fetch_controller()->worker() != nullptr && !window.fetch_controller()->is_running() &&
           window.fetch_bar()->fetch_button()->isEnabled();
}

bool select_mail(gui::MainWindow& window, const QString& text)
{
    gui::MailListColumn* view = window.mail_page()->list_column();
    gui::MailListModel* model = view->model();
    if (model->rowCount() == 0)
        return false;
    int row = 0;
    for (int i = 0; i < model->rowCount(); ++i) {
        if (!text.isEmpty() && model->index(i).data().toString().contains(text)) {
            row = i;
            break;
        }
    }
    view->list()->setCurrentIndex(model->index(row));
    return true;
}

void show_html(gui::MainWindow& window)
{
    QPushButton* toggle = window.mail_page()->reading_pane()->html_toggle();
    if (toggle->isVisible())
        toggle->click();
}

// Lets layout and style settle, then saves the widget; true when the file was written.
bool grab_widget(QWidget& widget, const QString& out)
{
    widget.show();
    QString ignored;
    wait_for([] { return false; }, 500, ignored);
    return widget.grab().save(out, "PNG");
}

void add_entries(gui::WizardListStep* step, const QStringList& entries)
{
    for (const QString& entry : entries) {
        step->input()->setText(entry);
        step->add_button()->click();
    }
}

// The wizard on step 1 to 4, filled as a user would have it; nothing is saved.
bool render_wizard(int step, const QString& out)
{
    gui::SetupWizard wizard;
    gui::WizardAccountStep* accounts = wizard.account_step();
    accounts->fields()->email_edit()->setText(QStringLiteral("taro@tsugumi-demo.example"));
    accounts->fields()->password_edit()->setText(QStringLiteral("demo-password"));
    accounts->fields()->host_edit()->setText(QStringLiteral("imap.tsugumi-demo.example"));
    accounts->add_form_account();
    accounts->fields()->email_edit()->setText(QStringLiteral("hanako@gmail.com"));
    accounts->fields()->preset_box()->setCurrentText(QStringLiteral("Gmail"));
    add_entries(wizard.folder_step(),
                {QStringLiteral("仕事"), QStringLiteral("通知"), QStringLiteral("購入履歴")});
    add_entries(wizard.sender_step(),
                {QStringLiteral("boss@tsugumi-demo.example"), QStringLiteral("@shop.example")});
    for (int i = 1; i < step; ++i) {
        if (i == 2)
            accounts->fields()->email_edit()->clear(); // the second address is only shown on the account step
        wizard.next_button()->click();
    }
    wizard.resize(wizard.minimumSize());
    return grab_widget(wizard, out);
}

bool render_account_editor(const QString& out)
{
    const std::vector<store::Account> accounts = store::get_all_accounts();
    gui::AccountDialog dialog(accounts.empty() ? std::nullopt : std::optional<store::Account>(accounts[0]));
    return grab_widget(dialog, out);
}

bool render_accounts_page(const QSize& size, const QString& out)
{
    if (store::get_all_accounts_without_passwords().size() < 2)
        store::save_account(QStringLiteral("info@tsugumi-demo.example"), QStringLiteral("demo-password"),
                            QStringLiteral("imap.tsugumi-demo.example"), 993, true, QStringLiteral("#27AE60"),
                            30);
    gui::AppState state;
    gui::AccountsPage page(state);
    page.resize(size);
    return grab_widget(page, out);
}

// The log viewer over the data directory's own log, as "アプリログを表示" shows it.
bool render_log_viewer(const QString& out)
{
    QFile log(shell::log_path());
    if (!log.open(QIODevice::ReadOnly))
        return false;
    gui::LogViewerDialog dialog(
        gui::last_lines(QString::fromUtf8(log.readAll()), gui::LogViewerDialog::KEPT_LINES));
    return grab_widget(dialog, out);
}

// The box as the update check shows it (plain text, Yes the default), with a made-up newer version.
bool render_update_dialog(const QString& out)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("アップデートのお知らせ"),
                    gui::update_offer_text(QStringLiteral("1.2")), QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    return grab_widget(box, out);
}

// The question the mail list asks before deleting a mail, as ask_yes_no shows it.
bool render_question_box(const QString& out)
{
    QMessageBox box(
        QMessageBox::Question, QStringLiteral("削除確認"),
        QStringLiteral("このメールをローカルから削除しますか？\n（サーバー上のメールは削除されません）"),
        QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    return grab_widget(box, out);
}

// The dialog after a fetch whose login the server refused.
bool render_fetch_error(const QString& out)
{
    gui::FetchErrorDialog dialog(
        QStringLiteral("demo@tsugumi-demo.example"),
        QStringLiteral("ログインに失敗しました。メールアドレスとパスワードを確認してください。"));
    return grab_widget(dialog, out);
}

// One of the --scene renderings; its exit status.
int render_scene(const QString& scene, const QSize& size, const QString& out)
{
    bool written = false;
    try {
        if (scene.startsWith(QLatin1String("wizard-")) && scene.mid(7).toInt() >= 1 &&
            scene.mid(7).toInt() <= 4)
            written = render_wizard(scene.mid(7).toInt(), out);
        else if (scene == QLatin1String("account-editor"))
            written = render_account_editor(out);
        else if (scene == QLatin1String("accounts-page"))
            written = render_accounts_page(size, out);
        else if (scene == QLatin1String("log-viewer"))
            written = render_log_viewer(out);
        else if (scene == QLatin1String("update-dialog"))
            written = render_update_dialog(out);
        else if (scene == QLatin1String("question-box"))
            written = render_question_box(out);
        else if (scene == QLatin1String("fetch-error"))
            written = render_fetch_error(out);
        else {
            fail(QStringLiteral("unknown scene %1").arg(scene));
            return 2;
        }
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
        return 1;
    }
    if (!written)
        fail(QStringLiteral("cannot write %1").arg(out));
    return written ? 0 : 1;
}

// The id of the first folder with that name, or empty.
std::optional<qint64> folder_named(const QString& name)
{
    for (const store::Folder& folder : store::get_all_folders()) {
        if (folder.name == name)
            return folder.id;
    }
    return std::nullopt;
}

// Shows a management page for the views other than the mail page and the search dialog; false for an
// unknown view.
bool show_management_view(gui::MainWindow& window, const QString& view)
{
    if (view == QStringLiteral("pending")) {
        window.show_page(gui::Page::Pending);
        return true;
    }
    if (view != QStringLiteral("rules") && view != QStringLiteral("subfolders"))
        return false;
    window.show_page(gui::Page::Rules);
    if (view == QStringLiteral("rules"))
        return true;
    auto* rules = window.findChild<gui::RulesPage*>();
    if (const std::optional<qint64> sub = folder_named(QStringLiteral("見積・請求")))
        rules->select_folder(*sub);
    rules->permission_settings()->toggle_button()->setChecked(true);
    // The subfolder group and the opened section below it are what this view is about.
    if (auto* scroll = rules->findChild<QScrollArea*>())
        scroll->ensureWidgetVisible(rules->permission_settings(), 0, 0);
    return true;
}

// The search dialog over the window, as the sidebar's "search and make a subfolder" opens it.
bool grab_search_dialog(gui::MainWindow& window, const QString& out)
{
    gui::SearchDialog dialog(*window.app_state(), QStringLiteral("請求"),
                             folder_named(QStringLiteral("仕事")), &window);
    dialog.resize(560, 680);
    dialog.show();
    QString ignored;
    wait_for([] { return false; }, 500, ignored);
    return dialog.grab().save(out, "PNG");
}

// The sidebar alone, with the first folder row that shows an unread count selected (the one band of the
// selection over the accent's text colour).
bool grab_sidebar(gui::MainWindow& window, const QString& out)
{
    QTreeWidget* tree = window.sidebar()->tree();
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
        if (!(*it)->text(1).isEmpty() && (*it)->parent() != nullptr) {
            tree->setCurrentItem(*it);
            break;
        }
    }
    QString ignored;
    wait_for([] { return false; }, 800, ignored);
    return window.sidebar()->grab().save(out, "PNG");
}

// The focus ring twice in one picture: the left part of the window (sidebar and mail list) with the folder
// tree focused, the right part (the reading pane) with its accent button "メインメーラーで返信" focused.
bool grab_focus(gui::MainWindow& window, const QString& out)
{
    QString ignored;
    QWidget* tree = window.sidebar()->tree();
    QWidget* reply = window.mail_page()->reading_pane()->header()->reply_button();
    tree->setFocus(Qt::TabFocusReason);
    wait_for([] { return false; }, 800, ignored);
    const QImage left = window.grab().toImage();
    reply->setFocus(Qt::TabFocusReason);
    wait_for([] { return false; }, 300, ignored);
    const QImage right = window.grab().toImage();
    const int split = window.mail_page()->reading_pane()->mapTo(&window, QPoint(0, 0)).x() * left.width() /
                      std::max(1, window.width());
    QImage both = right;
    QPainter painter(&both);
    painter.drawImage(QPoint(0, 0), left, QRect(0, 0, split, left.height()));
    painter.end();
    return both.save(out, "PNG");
}

// The pending senders or the sorting rules with the window at its minimum size; false for any other view.
bool grab_minimum_page(gui::MainWindow& window, const QString& view, const QString& out)
{
    const QString page = view.chopped(int(std::size("-minimum")) - 1);
    if (!view.endsWith(QLatin1String("-minimum")) || !show_management_view(window, page))
        return false;
    window.resize(window.minimumSize());
    QString ignored;
    wait_for([] { return false; }, 800, ignored);
    return window.grab().save(out, "PNG");
}

// The appearance page in the demo's theme; false for any other view.
bool show_appearance_view(gui::MainWindow& window, const QString& view)
{
    if (view != QStringLiteral("appearance"))
        return false;
    window.show_page(gui::Page::Appearance);
    return true;
}

// The contact import dialog after an Outlook export was chosen: two new addresses and one that the demo's
// whitelist holds already.
bool grab_mailer_import_dialog(gui::MainWindow& window, const QString& out)
{
    const QString path =
        QDir(qEnvironmentVariable("APPDATA")).filePath(QStringLiteral("outlook-contacts.csv"));
    QFile csv(path);
    if (!csv.open(QIODevice::WriteOnly))
        return false;
    csv.write("名前,電子メール アドレス,電子メール 2 アドレス\r\n"
              "山田 和子,kazuko.yamada@kazoku-mail.example,\r\n"
              "佐々木 健,ken.sasaki@tsugumi-demo.example,k.sasaki@mobile.example\r\n"
              "高橋 美咲,misaki.takahashi@univ-alumni.example,\r\n");
    csv.close();
    gui::MailerImportDialog dialog(*window.app_state(), &window);
    gui::set_prompt_handler([&path](const gui::Prompt&) { return std::optional<QString>(path); });
    dialog.choose_button()->click();
    gui::set_prompt_handler({});
    dialog.resize(560, 520);
    dialog.show();
    QString ignored;
    wait_for([] { return false; }, 500, ignored);
    return dialog.grab().save(out, "PNG");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ツグミポスト"));
    QApplication::setOrganizationName(QStringLiteral("TsugumiPost"));
    QApplication::setQuitOnLastWindowClosed(false);
    gui::install_qt_translation(app);

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("out"), QStringLiteral("PNG file to write"));
    const QCommandLineOption size({QStringLiteral("size")}, QStringLiteral("window size WxH"),
                                  QStringLiteral("WxH"), QStringLiteral("1280x800"));
    const QCommandLineOption select({QStringLiteral("select")},
                                    QStringLiteral("text of the mail row to select"), QStringLiteral("TEXT"));
    const QCommandLineOption html({QStringLiteral("html")}, QStringLiteral("show the HTML body"));
    const QCommandLineOption scene({QStringLiteral("scene")}, QStringLiteral("account window to render"),
                                   QStringLiteral("SCENE"));
    const QCommandLineOption view(
        {QStringLiteral("view")},
        QStringLiteral("mail, pending, rules, subfolders, appearance, search, mailer-import, minimum, "
                       "pending-minimum, rules-minimum, sidebar or focus"),
        QStringLiteral("VIEW"), QStringLiteral("mail"));
    parser.addOptions({size, select, html, scene, view});
    parser.process(app);
    const QStringList positional = parser.positionalArguments();
    const QStringList dims = parser.value(size).split(QLatin1Char('x'));
    if (positional.size() != 1 || dims.size() != 2 || dims[0].toInt() <= 0 || dims[1].toInt() <= 0) {
        fail(QStringLiteral("usage: tsugumipost-screenshot OUT.png [--size WxH] [--select TEXT] [--html]"));
        return 2;
    }
    if (qEnvironmentVariable("APPDATA").isEmpty()) {
        fail(QStringLiteral("APPDATA must name the demo directory"));
        return 2;
    }

    try {
        shell::setup_logging();
        store::initialize_db();
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
        return 1;
    }
    // As the program's start-up does: the style sheet decides the look.
    gui::install_palette_dark_probe();
    gui::apply_stylesheet(shell::load_appearance_settings());

    if (parser.isSet(scene)) {
        const int scene_code =
            render_scene(parser.value(scene), QSize(dims[0].toInt(), dims[1].toInt()), positional[0]);
        shell::stop_logging();
        return scene_code;
    }

    int code = 1;
    {
        gui::MainWindow window;
        window.resize(dims[0].toInt(), dims[1].toInt());
        window.show();
        QString box_text;
        window.fetch_controller()->fetch(std::nullopt);
        if (!wait_for([&window] { return fetch_finished(window); }, FETCH_TIMEOUT_MS, box_text)) {
            fail(QStringLiteral("the fetch did not finish: %1").arg(box_text));
        } else if (!select_mail(window, parser.value(select))) {
            fail(QStringLiteral("the fetch brought no mail"));
        } else {
            if (parser.isSet(html))
                show_html(window);
            const QString chosen = parser.value(view);
            bool saved = false;
            if (chosen == QStringLiteral("search")) {
                saved = grab_search_dialog(window, positional[0]);
            } else if (chosen == QStringLiteral("mailer-import")) {
                saved = grab_mailer_import_dialog(window, positional[0]);
            } else if (chosen == QStringLiteral("sidebar")) {
                saved = grab_sidebar(window, positional[0]);
            } else if (chosen == QStringLiteral("focus")) {
                saved = grab_focus(window, positional[0]);
            } else if (chosen == QStringLiteral("pending-minimum") ||
                       chosen == QStringLiteral("rules-minimum")) {
                saved = grab_minimum_page(window, chosen, positional[0]);
            } else if (chosen == QStringLiteral("minimum")) {
                window.resize(window.minimumSize());
                wait_for([] { return false; }, 800, box_text);
                saved = window.grab().save(positional[0], "PNG");
            } else if (chosen == QStringLiteral("mail") || show_management_view(window, chosen) ||
                       show_appearance_view(window, chosen)) {
                // Let the toast and the layout settle; only the main window is grabbed.
                wait_for([] { return false; }, 800, box_text);
                saved = window.grab().save(positional[0], "PNG");
            } else {
                fail(QStringLiteral("unknown view %1").arg(chosen));
            }
            if (saved)
                code = 0;
            else
                fail(QStringLiteral("cannot write %1").arg(positional[0]));
        }
    }
    shell::stop_logging();
    return code;
}
