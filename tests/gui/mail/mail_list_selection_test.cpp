// Several mails chosen at once in the mail list (Ctrl and Shift clicks): moving by the menu or a drag,
// marking read and unread, deleting by the menu or the Delete key act on the whole selection; the reading
// pane shows the current mail, and the sidebar's unread counts follow.
#include "gui/mail/mail_list_model.h"
#include "gui/mail/mail_list_view.h"
#include "gui_fixture.h"
#include "store/folders.h"
#include "store/permissions.h"

#include <QTest>

using namespace gui_test;

namespace {

enum class Selection {
    One,   // a click on the middle row
    Ctrl,  // a click on the first row, a Ctrl+click on the third
    Shift, // a click on the first row, a Shift+click on the third
};

enum class Action {
    MenuMove,        // 📁 趣味 from the menu of a selected row
    MenuMoveOutside, // 📁 趣味 from the menu of the middle row, which is not selected
    Drag,            // the selection dropped onto 趣味
    MarkRead,
    MarkUnread,
    MenuDelete,
    DeleteKey,
};

// "folder read-state", or "削除済み" for a mail no longer stored.
QString state_of(qint64 mail)
{
    const std::optional<store::MailRow> row = store::get_mail(mail);
    if (!row)
        return QStringLiteral("削除済み");
    return QStringLiteral("%1 %2").arg(row->folder_name.value_or(QStringLiteral("未分類")),
                                       row->is_read ? QStringLiteral("既読") : QStringLiteral("未読"));
}

void choose(MainWindow& w, Selection selection)
{
    switch (selection) {
    case Selection::One:
        click_row(w, 1);
        break;
    case Selection::Ctrl:
        click_row(w, 0);
        click_row(w, 2, Qt::ControlModifier);
        break;
    case Selection::Shift:
        click_row(w, 0);
        click_row(w, 2, Qt::ShiftModifier);
        break;
    }
}

void act(MainWindow& w, Action action)
{
    const int selected_row = current_row(w);
    switch (action) {
    case Action::MenuMove: {
        MenuChoice menu(QStringLiteral("📁 趣味"));
        list_context_menu(w, selected_row);
        break;
    }
    case Action::MenuMoveOutside: {
        MenuChoice menu(QStringLiteral("📁 趣味"));
        list_context_menu(w, 1);
        break;
    }
    case Action::Drag: {
        // The list's own drag (QDrag::exec would wait for a real pointer) around the drop it carries.
        gui::MailListView* list = w.mail_page()->list_column()->list();
        QTreeWidget* tree = w.sidebar()->tree();
        Q_EMIT list->drag_started();
        const bool dropped = drop_on(tree, tree_row(tree, QStringLiteral("📁 趣味")), dragged_payload(w));
        Q_EMIT list->drag_ended(dropped);
        QVERIFY(dropped);
        break;
    }
    case Action::MarkRead: {
        MenuChoice menu(QStringLiteral("既読にする"));
        list_context_menu(w, selected_row);
        break;
    }
    case Action::MarkUnread: {
        MenuChoice menu(QStringLiteral("未読にする"));
        list_context_menu(w, selected_row);
        break;
    }
    case Action::MenuDelete: {
        MenuChoice menu(QStringLiteral("🗑 削除"));
        list_context_menu(w, selected_row);
        break;
    }
    case Action::DeleteKey: {
        gui::MailListView* list = w.mail_page()->list_column()->list();
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Delete);
        break;
    }
    }
}

} // namespace

class MailListSelectionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }
    void actions_take_the_whole_selection_data();
    void actions_take_the_whole_selection();
    void unread_entry_follows_the_read_state();

private:
    std::unique_ptr<DataDir> m_data;
};

void MailListSelectionTest::actions_take_the_whole_selection_data()
{
    QTest::addColumn<int>("selection");
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("states");    // of the three mails, newest first
    QTest::addColumn<QStringList>("questions"); // the prompts shown, answered yes
    QTest::addColumn<QString>("work_unread");   // the sidebar's unread number of 仕事

    // A click makes its row current, which shows the mail and marks it read: the first and the third
    // mail are read once chosen by Ctrl, the middle one stays unread under Shift.
    const auto question = [](const QString& which) {
        return QStringList{QStringLiteral("削除確認: %1をローカルから削除しますか？\n"
                                          "（サーバー上のメールは削除されません）")
                               .arg(which)};
    };
    const QString gone = QStringLiteral("削除済み");
    QTest::newRow("Ctrl, moved by the menu")
        << int(Selection::Ctrl) << int(Action::MenuMove) << QStringList{"趣味 既読", "仕事 未読", "趣味 既読"}
        << QStringList() << QStringLiteral("1");
    QTest::newRow("Ctrl, dragged onto a folder")
        << int(Selection::Ctrl) << int(Action::Drag) << QStringList{"趣味 既読", "仕事 未読", "趣味 既読"}
        << QStringList() << QStringLiteral("1");
    QTest::newRow("Ctrl, the menu of a row outside the selection moves that row alone")
        << int(Selection::Ctrl) << int(Action::MenuMoveOutside)
        << QStringList{"仕事 既読", "趣味 未読", "仕事 既読"} << QStringList() << QString();
    QTest::newRow("Ctrl, marked unread")
        << int(Selection::Ctrl) << int(Action::MarkUnread)
        << QStringList{"仕事 未読", "仕事 未読", "仕事 未読"} << QStringList() << QStringLiteral("3");
    QTest::newRow("Shift, marked read")
        << int(Selection::Shift) << int(Action::MarkRead)
        << QStringList{"仕事 既読", "仕事 既読", "仕事 既読"} << QStringList() << QString();
    QTest::newRow("Shift, deleted by the menu")
        << int(Selection::Shift) << int(Action::MenuDelete) << QStringList{gone, gone, gone}
        << question(QStringLiteral("選択した3件のメール")) << QString();
    QTest::newRow("Ctrl, deleted by the Delete key")
        << int(Selection::Ctrl) << int(Action::DeleteKey) << QStringList{gone, "仕事 未読", gone}
        << question(QStringLiteral("選択した2件のメール")) << QStringLiteral("1");
    QTest::newRow("one mail, deleted by the Delete key")
        << int(Selection::One) << int(Action::DeleteKey) << QStringList{"仕事 未読", gone, "仕事 未読"}
        << question(QStringLiteral("このメール")) << QStringLiteral("2");
}

void MailListSelectionTest::actions_take_the_whole_selection()
{
    QFETCH(int, selection);
    QFETCH(int, action);
    QFETCH(QStringList, states);
    QFETCH(QStringList, questions);
    QFETCH(QString, work_unread);
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 work = store::create_folder(QStringLiteral("仕事"));
    store::create_folder(QStringLiteral("趣味"));
    store::add_sender_to_folder(QStringLiteral("boss@corp.example"), QString(), work);
    QList<qint64> mails;
    for (const char* day : {"12", "11", "10"})
        mails << add_mail(account, QString::fromLatin1(day), QStringLiteral("boss@corp.example"), QString(),
                          QStringLiteral("件名 %1").arg(QLatin1String(day)),
                          QStringLiteral("2024-05-%1T09:00:00+09:00").arg(QLatin1String(day)),
                          QStringLiteral("本文"), false, work);
    MainWindow w;
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    gui::MailListColumn* column = w.mail_page()->list_column();

    choose(w, Selection(selection));
    const QList<qint64> chosen = column->chosen_mail_ids();
    // The pane shows the current mail, the last one clicked.
    QCOMPARE(w.mail_page()->reading_pane()->current_mail(),
             std::optional<qint64>(mails[Selection(selection) == Selection::One ? 1 : 2]));
    Prompts prompts;
    prompts.answer(QStringLiteral("yes"));
    act(w, Action(action));

    QCOMPARE(prompts.lines(), questions);
    QCOMPARE((QStringList{state_of(mails[0]), state_of(mails[1]), state_of(mails[2])}), states);
    QCOMPARE(tree_row(w.sidebar()->tree(), QStringLiteral("📁 仕事"))->text(1), work_unread);
    // What stays listed stays selected; the pane lets go of a deleted current mail.
    QList<qint64> still_chosen;
    for (qint64 id : chosen) {
        if (store::get_mail(id))
            still_chosen << id;
    }
    QCOMPARE(column->chosen_mail_ids(), still_chosen);
    const std::optional<qint64> shown = w.mail_page()->reading_pane()->current_mail();
    QVERIFY(!shown || store::get_mail(*shown));
    QCOMPARE(shown.has_value(), questions.isEmpty()); // only a delete took the shown mail
}

// The menu offers 既読にする while a chosen mail is unread and 未読にする while one is read.
void MailListSelectionTest::unread_entry_follows_the_read_state()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(), QStringLiteral("新しい"),
             QStringLiteral("2024-05-11T09:00:00+09:00"));
    add_mail(account, QStringLiteral("2"), QStringLiteral("a@x.example"), QString(), QStringLiteral("古い"),
             QStringLiteral("2024-05-10T09:00:00+09:00"), QStringLiteral("本文"), true);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const auto read_entries = [&w](int row) {
        MenuChoice menu;
        list_context_menu(w, row);
        QStringList found;
        for (const QString& entry : menu.entries()) {
            if (entry == QStringLiteral("既読にする") || entry == QStringLiteral("未読にする"))
                found << entry;
        }
        return found;
    };
    QCOMPARE(read_entries(0), QStringList{QStringLiteral("既読にする")});
    QCOMPARE(read_entries(1), QStringList{QStringLiteral("未読にする")});
    // Both chosen: the Ctrl+click made the first current, which read it.
    click_row(w, 1);
    click_row(w, 0, Qt::ControlModifier);
    QCOMPARE(read_entries(0), QStringList{QStringLiteral("未読にする")});
    {
        MenuChoice menu(QStringLiteral("未読にする"));
        list_context_menu(w, 0);
    }
    QCOMPARE(store::get_unread_count(), 2);
    QVERIFY(row_bold(w, 0));
    QVERIFY(row_bold(w, 1));
    QCOMPARE(w.status_summary()->text(), QStringLiteral("未読 2 件 / 全 2 件"));
}

QTEST_MAIN(MailListSelectionTest)
#include "mail_list_selection_test.moc"
