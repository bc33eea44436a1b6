// Nothing changes without the user: a box, a dialog or a menu that closes gives the focus back to the
// mail list or the folder tree, and that must neither open nor mark read a mail nor switch the list; a
// right click acts on its row without choosing it. A click or the keyboard still opens a mail.
#include "gui/mail/mail_list_model.h"
#include "gui/mail/mail_list_view.h"
#include "gui/mail_scope.h"
#include "gui_fixture.h"
#include "store/folders.h"
#include "store/routing.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <deque>

using namespace gui_test;

namespace {

// Plays a modal box or a popup as far as the keyboard focus goes: a window of its own takes the focus
// while it is open, and the main window gets it back when it closes. Getting it back is when Qt's item
// views make a row current.
void take_focus_and_give_back(QWidget* window)
{
    QDialog box;
    auto* ok = new QPushButton(QStringLiteral("OK"), &box);
    ok->setFocus();
    box.show();
    box.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&box));
    box.hide();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QCoreApplication::processEvents();
}

QAction* find_entry(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->menu() != nullptr) {
            if (QAction* inner = find_entry(*action->menu(), text))
                return inner;
        } else if (!action->isSeparator() && action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// Answers every box, menu and dialog of the window like a user would, each taking the focus while open:
// menus choose the given entry (none for an empty one), questions and inputs take the scripted answers
// in turn, dialogs are cancelled.
class FocusTakingPrompts
{
public:
    FocusTakingPrompts(QWidget* window, const QString& entry, std::deque<std::optional<QString>> answers)
        : m_answers(std::move(answers))
    {
        gui::set_menu_handler([window, entry](QMenu& menu) -> QAction* {
            take_focus_and_give_back(window);
            return entry.isEmpty() ? nullptr : find_entry(menu, entry);
        });
        gui::set_prompt_handler([this, window](const gui::Prompt& prompt) -> std::optional<QString> {
            take_focus_and_give_back(window);
            m_titles.append(prompt.title);
            if (prompt.kind != gui::PromptKind::Question && prompt.kind != gui::PromptKind::TextInput)
                return std::nullopt;
            if (m_answers.empty())
                return std::nullopt;
            std::optional<QString> answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        });
        gui::set_dialog_handler([window](QDialog&) {
            take_focus_and_give_back(window);
            return int(QDialog::Rejected);
        });
    }
    ~FocusTakingPrompts()
    {
        gui::set_menu_handler({});
        gui::set_prompt_handler({});
        gui::set_dialog_handler({});
    }
    FocusTakingPrompts(const FocusTakingPrompts&) = delete;
    FocusTakingPrompts& operator=(const FocusTakingPrompts&) = delete;

    QStringList titles() const { return m_titles; }

private:
    std::deque<std::optional<QString>> m_answers;
    QStringList m_titles;
};

enum class Opener { MailMenu, FolderMenu, MenuBar };

struct Mails
{
    qint64 newest_unread;
    qint64 read;
    qint64 oldest_unread;
};

// Three mails of distinct senders, all unsorted, newest first in the list: unread, read, unread.
Mails three_mails()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    return {add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QStringLiteral("A"),
                     QStringLiteral("一通目"), QStringLiteral("2024-05-12T09:30:00+09:00")),
            add_mail(account, QStringLiteral("2"), QStringLiteral("b@x.example"), QStringLiteral("B"),
                     QStringLiteral("二通目"), QStringLiteral("2024-05-11T09:30:00+09:00"),
                     QStringLiteral("本文"), true),
            add_mail(account, QStringLiteral("3"), QStringLiteral("c@x.example"), QStringLiteral("C"),
                     QStringLiteral("三通目"), QStringLiteral("2024-05-10T09:30:00+09:00"))};
}

// Shows and activates the window with the keyboard focus in the mail list and no mail current.
bool focus_the_list(MainWindow& w)
{
    w.show();
    w.activateWindow();
    if (!QTest::qWaitForWindowActive(&w))
        return false;
    gui::MailListView* list = w.mail_page()->list_column()->list();
    list->setFocus(Qt::MouseFocusReason);
    return QTest::qWaitFor([&] { return list->hasFocus(); }) && current_row(w) == -1;
}

// A right click as the desktop delivers it: the press and release, and the context menu request.
void right_click(QWidget* viewport, const QPoint& pos)
{
    QTest::mousePress(viewport, Qt::RightButton, {}, pos);
    QContextMenuEvent request(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &request);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, pos);
}

int row_of(MainWindow& w, qint64 mail)
{
    return w.mail_page()->list_column()->model()->row_of(mail).value_or(-1);
}

} // namespace

class FocusReturnTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }

    void closing_a_box_opens_no_mail_data();
    void closing_a_box_opens_no_mail();
    void right_click_acts_without_choosing_data();
    void right_click_acts_without_choosing();
    void the_users_choice_opens_a_mail();

private:
    std::unique_ptr<DataDir> m_data;
};

void FocusReturnTest::closing_a_box_opens_no_mail_data()
{
    QTest::addColumn<int>("opener");
    QTest::addColumn<bool>("unsorted_view");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("answers"); // "-" for cancel
    QTest::addColumn<QStringList>("titles");  // the boxes shown, in order
    const auto row = [](const char* name, Opener opener, bool unsorted, const QString& entry,
                        const QStringList& answers, const QStringList& titles) {
        QTest::newRow(name) << int(opener) << unsorted << entry << answers << titles;
    };
    const QString remove = QStringLiteral("🗑 削除");
    const QString create = QStringLiteral("📁 フォルダを作成して振り分ける");
    const QString confirm = QStringLiteral("削除確認");
    row("mail menu dismissed", Opener::MailMenu, false, QString(), {}, {});
    row("mail delete cancelled", Opener::MailMenu, false, remove, {QStringLiteral("no")}, {confirm});
    row("mail delete confirmed", Opener::MailMenu, false, remove, {QStringLiteral("yes")}, {confirm});
    const QString name_box = QStringLiteral("フォルダを作成して振り分ける");
    row("folder from mail, sorted", Opener::MailMenu, true, create, {QStringLiteral("Bさん")},
        {name_box, QStringLiteral("振り分け完了")});
    row("folder from mail cancelled", Opener::MailMenu, true, create, {QStringLiteral("-")}, {name_box});
    row("folder delete cancelled", Opener::FolderMenu, false, QStringLiteral("削除"), {QStringLiteral("no")},
        {confirm});
    row("folder delete confirmed", Opener::FolderMenu, false, QStringLiteral("削除"), {QStringLiteral("yes")},
        {confirm});
    row("folder rename cancelled", Opener::FolderMenu, false, QStringLiteral("名前を変更"),
        {QStringLiteral("-")}, {QStringLiteral("名前を変更")});
    row("notification settings cancelled", Opener::MenuBar, false, QString(), {}, {});
}

void FocusReturnTest::closing_a_box_opens_no_mail()
{
    QFETCH(int, opener);
    QFETCH(bool, unsorted_view);
    QFETCH(QString, entry);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, titles);
    const Mails mails = three_mails();
    store::create_folder(QStringLiteral("仕事"));
    MainWindow w;
    if (unsorted_view)
        w.app_state()->set_scope(gui::MailScope::unsorted());
    QVERIFY(focus_the_list(w));
    const gui::MailScope scope = w.app_state()->scope();

    std::deque<std::optional<QString>> scripted;
    for (const QString& answer : answers)
        scripted.push_back(answer == QLatin1String("-") ? std::nullopt : std::optional<QString>(answer));
    FocusTakingPrompts prompts(&w, entry, std::move(scripted));
    switch (Opener(opener)) {
    case Opener::MailMenu:
        list_context_menu(w, row_of(w, mails.read));
        break;
    case Opener::FolderMenu:
        tree_context_menu(w, tree_row(w.sidebar()->tree(), QStringLiteral("📁 仕事")));
        break;
    case Opener::MenuBar:
        menu_entry(w.menuBar(), {QStringLiteral("設定"), QStringLiteral("通知の設定...")})->trigger();
        break;
    }
    QTRY_COMPARE(prompts.titles(), titles); // a re-sort's notice comes when it has ended

    QCOMPARE(w.mail_page()->reading_pane()->current_mail(), std::nullopt);
    QCOMPARE(current_row(w), -1);
    QCOMPARE(store::get_mail(mails.newest_unread)->is_read, 0);
    QCOMPARE(store::get_mail(mails.oldest_unread)->is_read, 0);
    QCOMPARE(store::get_unread_count(store::FOLDER_ALL, true), 2);
    if (Opener(opener) != Opener::FolderMenu || answers != QStringList{QStringLiteral("yes")})
        QCOMPARE(w.app_state()->scope(), scope);
}

void FocusReturnTest::right_click_acts_without_choosing_data()
{
    QTest::addColumn<bool>("on_folder");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("unread");
    QTest::newRow("mail, menu dismissed") << false << QString() << 2;
    QTest::newRow("mail, search by subject") << false << QStringLiteral("🔍 この件名で検索") << 2;
    QTest::newRow("folder, menu dismissed") << true << QString() << 2;
    // Acts on the folder under the pointer (which holds one unread mail), not on the listed scope.
    QTest::newRow("folder, mark read") << true << QStringLiteral("✓ すべて既読にする") << 1;
}

void FocusReturnTest::right_click_acts_without_choosing()
{
    QFETCH(bool, on_folder);
    QFETCH(QString, entry);
    QFETCH(int, unread);
    const Mails mails = three_mails();
    const qint64 folder = store::create_folder(QStringLiteral("仕事"));
    store::update_mail_folder(mails.oldest_unread, folder);
    MainWindow w;
    QVERIFY(focus_the_list(w));
    gui::set_dialog_handler([](QDialog&) { return int(QDialog::Rejected); }); // the search dialog
    MenuChoice menu(entry);
    QAbstractItemView* view = w.mail_page()->list_column()->list();
    QRect rect = view->visualRect(w.mail_page()->list_column()->model()->index(0));
    if (on_folder) {
        QTreeWidget* tree = w.sidebar()->tree();
        view = tree;
        rect = tree->visualItemRect(tree_row(tree, QStringLiteral("📁 仕事")));
    }
    right_click(view->viewport(), rect.center());
    gui::set_dialog_handler({});
    QVERIFY(menu.opened());
    QCOMPARE(w.app_state()->scope(), gui::MailScope::all());
    QCOMPARE(current_row(w), -1);
    QCOMPARE(w.mail_page()->reading_pane()->current_mail(), std::nullopt);
    QCOMPARE(store::get_unread_count(store::FOLDER_ALL, true), unread);
    QCOMPARE(store::get_mail(mails.newest_unread)->is_read, 0);
}

void FocusReturnTest::the_users_choice_opens_a_mail()
{
    const Mails mails = three_mails();
    MainWindow w;
    QVERIFY(focus_the_list(w));
    gui::MailListView* list = w.mail_page()->list_column()->list();
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(w.mail_page()->reading_pane()->current_mail(), std::optional<qint64>(mails.newest_unread));
    QCOMPARE(store::get_mail(mails.newest_unread)->is_read, 1);
    QVERIFY(list->selectionModel()->isSelected(list->currentIndex()));

    const QModelIndex last = w.mail_page()->list_column()->model()->index(row_of(w, mails.oldest_unread));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(last).center());
    QCOMPARE(w.mail_page()->reading_pane()->current_mail(), std::optional<qint64>(mails.oldest_unread));
    QCOMPARE(store::get_unread_count(store::FOLDER_ALL, true), 0);
}

QTEST_MAIN(FocusReturnTest)
#include "focus_return_test.moc"
