// The contact import dialog over a real store: choosing a file lists new addresses before those already on
// the whitelist, ticking and unticking, the notices of an empty file and of nothing ticked, and adding the
// ticked contacts with their names, which permits those senders.
#include "gui/app_state.h"
#include "gui/dialogs/mailer_import_dialog.h"
#include "gui_fixture.h"
#include "shell/appearance.h"
#include "shell/stylesheet.h"
#include "store/permissions.h"
#include "store/schema.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace gui_test;

namespace {

// Gives the import dialog small CSV files and compares its rows, labels, prompts and the resulting
// whitelist. item_lines and whitelist_lines flatten rows to strings, so a single comparison covers
// order, content and tick. A file arrives either through the choose button, with its path queued
// in Prompts beforehand, or straight through load_file. Most tests share OUTLOOK_FILE, whose two
// records yield three contacts: two addresses under one name and one without a name. Store and
// files are made afresh for each test.
QStringList item_lines(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        // A ticked row ends in [x], an unticked one in [ ], and a disabled one adds " off":
        // unticked and disabled gives [  off] with two blanks, the first of them standing for the
        // missing tick.
        out.append(QStringLiteral("%1 [%2%3]")
                       .arg(item->text(),
                            item->checkState() == Qt::Checked ? QStringLiteral("x") : QStringLiteral(" "),
                            item->flags().testFlag(Qt::ItemIsEnabled) ? QString() : QStringLiteral(" off")));
    }
    return out;
}

QStringList whitelist_lines()
{
    QStringList out;
    for (const store::WhitelistEntry& entry : store::get_all_whitelist())
        out.append(entry.address + QLatin1Char('=') + entry.display_name.value_or(QStringLiteral("-")));
    return out;
}

// The text colour the application style sheet gives the label.
QString text_colour(QLabel* label)
{
    // Style sheet rules reach a widget when it is polished, which normally happens on showing it.
    // These dialogs are never shown, so without this call the palette would still hold the
    // unstyled colour.
    label->ensurePolished();
    return label->palette().color(label->foregroundRole()).name().toUpper();
}

} // namespace

class MailerImportDialogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_data = std::make_unique<DataDir>();
        m_files = std::make_unique<QTemporaryDir>();
    }
    // Dialogs and AppState are locals of the tests and already gone here. The files go next and
    // the store last, in reverse order of creation.
    void cleanup()
    {
        m_files.reset();
        m_data.reset();
    }

    void starts_empty_with_the_formats_in_order();
    void a_chosen_file_lists_new_addresses_before_registered_ones();
    void an_empty_result_or_a_cancel_keeps_what_was_listed();
    void ticking_spares_registered_rows_and_nothing_ticked_is_told();
    void import_adds_the_ticked_contacts_and_permits_their_senders();
    void when_every_contact_is_registered_nothing_can_be_imported();
    void a_store_failure_keeps_what_was_added_and_says_how_far_it_got();

private:
    // Returns the path even if the file could not be opened; the test then fails when it compares
    // what was loaded. The QFile is closed on return, so the bytes are written out before the
    // dialog reads them.
    QString write_file(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_files->filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return path;
    }

    std::unique_ptr<DataDir> m_data;
    std::unique_ptr<QTemporaryDir> m_files;
};

// Known@Example.com is listed in other letter case; nameless@example.org is permitted by its domain entry.
const QByteArray OUTLOOK_FILE("名前,電子メール アドレス,電子メール 2 アドレス\r\n"
                              "山田 太郎,taro@example.com,known@example.com\r\n"
                              ",nameless@example.org,\r\n");

void MailerImportDialogTest::starts_empty_with_the_formats_in_order()
{
    // Declared before the dialog that is built on it, and therefore destroyed after it; the other
    // tests keep the same order.
    gui::AppState state;
    gui::MailerImportDialog dialog(state);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("メーラーからホワイトリストをインポート"));
    QStringList formats;
    for (int i = 0; i < dialog.format_box()->count(); ++i)
        formats.append(dialog.format_box()->itemText(i));
    QCOMPARE(formats,
             (QStringList{QStringLiteral("Outlook（連絡先エクスポート）"),
                          QStringLiteral("Gmail（Google コンタクト）"),
                          QStringLiteral("Thunderbird（連絡先）"), QStringLiteral("汎用CSV（自動検出）")}));
    QCOMPARE(dialog.format_box()->currentIndex(), 0);
    QCOMPARE(dialog.file_label()->text(), QStringLiteral("ファイルが選択されていません"));
    QCOMPARE(dialog.count_label()->text(), QStringLiteral("検出: 0 件"));
    QVERIFY(!dialog.import_button()->isEnabled());
    QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    // Joined to one string, so that a failure prints the names of the controls concerned.
    QCOMPARE(unnamed_controls(&dialog).join(u'|'), QString());
}

void MailerImportDialogTest::a_chosen_file_lists_new_addresses_before_registered_ones()
{
    store::add_whitelist(QStringLiteral("Known@Example.com"));
    store::add_whitelist(QStringLiteral("@example.org"));
    const QString path = write_file(QStringLiteral("contacts.csv"), OUTLOOK_FILE);
    qApp->setStyleSheet(shell::build_stylesheet(shell::load_appearance_settings()));
    // The style sheet belongs to the application, not to this dialog. The guard takes it off again
    // even when a comparison returns early, so that later tests run unstyled.
    const auto unstyle = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    gui::AppState state;
    gui::MailerImportDialog dialog(state);
    // Grey until a file is chosen, then in the text colour, at the same size.
    QCOMPARE(text_colour(dialog.file_label()), shell::muted_text_colour(false).toUpper());
    Prompts prompts;
    // Queued before the click, because the file prompt is opened and answered while the click is
    // being handled.
    prompts.answer(path);
    QTest::mouseClick(dialog.choose_button(), Qt::LeftButton);

    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown().at(0).kind, gui::PromptKind::OpenFile);
    QCOMPARE(prompts.shown().at(0).title, QStringLiteral("CSVファイルを選択"));
    QCOMPARE(prompts.shown().at(0).text, QStringLiteral("CSV ファイル (*.csv);;すべてのファイル (*)"));
    QCOMPARE(dialog.file_label()->text(), QStringLiteral("contacts.csv"));
    QCOMPARE(text_colour(dialog.file_label()),
             shell::font_colour(shell::load_appearance_settings(), false).toUpper());
    QCOMPARE(dialog.file_label()->font().pixelSize(), 12);
    // The new address comes first, then the two registered ones in file order. known matches its
    // own entry despite the capitals, nameless only through the domain entry, which its row names.
    // Both are disabled and unticked.
    QCOMPARE(
        item_lines(dialog.list()),
        (QStringList{QStringLiteral("taro@example.com  （山田 太郎） [x]"),
                     QStringLiteral("known@example.com  （山田 太郎）  ※登録済み [  off]"),
                     QStringLiteral("nameless@example.org  ※登録済み（ドメイン @example.org） [  off]")}));
    QCOMPARE(dialog.count_label()->text(), QStringLiteral("検出: 3 件（新規: 1 件）"));
    QCOMPARE(dialog.note_label()->text(),
             QStringLiteral("※ 2 件は既にホワイトリストに登録済みのためグレー表示"));
    QVERIFY(dialog.import_button()->isEnabled());

    // The format is the one of the moment of choosing: changing it does not reload.
    dialog.format_box()->setCurrentIndex(2);
    QCOMPARE(dialog.list()->count(), 3);
}

void MailerImportDialogTest::an_empty_result_or_a_cancel_keeps_what_was_listed()
{
    const QString good = write_file(QStringLiteral("good.csv"), OUTLOOK_FILE);
    const QString other = write_file(QStringLiteral("thunderbird.csv"), "Primary Email\ncarol@example.org\n");
    gui::AppState state;
    gui::MailerImportDialog dialog(state);
    // Goes round the file prompt and takes the format as an argument instead of from the box.
    dialog.load_file(good, store::MailerFormat::Outlook);
    const QStringList listed = item_lines(dialog.list());
    const QString count = dialog.count_label()->text();

    Prompts prompts;
    // No answer is queued yet, so Prompts lets this file prompt end as a cancel.
    QTest::mouseClick(dialog.choose_button(), Qt::LeftButton); // cancelled
    prompts.answer(other);
    QTest::mouseClick(dialog.choose_button(), Qt::LeftButton); // Outlook columns are not in it
    // Two file prompts but one notice: the cancel is silent, and only the file without usable
    // addresses is reported.
    QCOMPARE(prompts.lines(),
             (QStringList{QStringLiteral("CSVファイルを選択: CSV ファイル (*.csv);;すべてのファイル (*)"),
                          QStringLiteral("CSVファイルを選択: CSV ファイル (*.csv);;すべてのファイル (*)"),
                          QStringLiteral("結果: メールアドレスが見つかりませんでした。\n"
                                         "フォーマットを変えて再度お試しください。")}));
    QCOMPARE(item_lines(dialog.list()), listed);
    QCOMPARE(dialog.count_label()->text(), count);
    QVERIFY(dialog.import_button()->isEnabled());
}

void MailerImportDialogTest::ticking_spares_registered_rows_and_nothing_ticked_is_told()
{
    // Only this address is registered here, without the domain entry, so nameless counts as new.
    store::add_whitelist(QStringLiteral("known@example.com"));
    gui::AppState state;
    gui::MailerImportDialog dialog(state);
    dialog.load_file(write_file(QStringLiteral("c.csv"), OUTLOOK_FILE), store::MailerFormat::Outlook);
    QTest::mouseClick(dialog.clear_all_button(), Qt::LeftButton);
    // Filtered by "[x" without the closing bracket, so that a row both ticked and disabled would
    // be caught too.
    QCOMPARE(item_lines(dialog.list()).filter(QStringLiteral("[x")).size(), 0);
    QTest::mouseClick(dialog.select_all_button(), Qt::LeftButton);
    // Ticking all must pass over the disabled row. It is the last one because registered addresses
    // are listed after new ones.
    QCOMPARE(item_lines(dialog.list()).last(),
             QStringLiteral("known@example.com  （山田 太郎）  ※登録済み [  off]"));
    // taro and nameless, the two new addresses.
    QCOMPARE(item_lines(dialog.list()).filter(QStringLiteral("[x]")).size(), 2);

    QTest::mouseClick(dialog.clear_all_button(), Qt::LeftButton);
    Prompts prompts;
    QTest::mouseClick(dialog.import_button(), Qt::LeftButton);
    QCOMPARE(prompts.lines(),
             QStringList{QStringLiteral("確認: インポートするアドレスが選択されていません。")});
    QCOMPARE(dialog.result(), int(QDialog::Rejected)); // still open
    QCOMPARE(whitelist_lines(), QStringList{QStringLiteral("known@example.com=")});
}

void MailerImportDialogTest::import_adds_the_ticked_contacts_and_permits_their_senders()
{
    const qint64 account = add_account(QStringLiteral("me@example.net"));
    // A sender waiting for a decision, whose address is also in the file: the import has to settle
    // it as well.
    store::upsert_pending_sender(account, QStringLiteral("taro@example.com"), QStringLiteral("山田"),
                                 QStringLiteral("件名"), QStringLiteral("2024-05-10T09:30:00+09:00"));
    gui::AppState state;
    QSignalSpy pending(&state, &gui::AppState::pending_changed);
    gui::MailerImportDialog dialog(state);
    dialog.load_file(write_file(QStringLiteral("c.csv"), OUTLOOK_FILE), store::MailerFormat::Outlook);
    // Added elsewhere after the file was listed: skipped as a duplicate.
    store::add_whitelist(QStringLiteral("known@example.com"));

    Prompts prompts;
    QTest::mouseClick(dialog.import_button(), Qt::LeftButton);
    // The three contacts were new and ticked when the file was loaded. known was registered since,
    // so 3 - 1 = 2 are added.
    QCOMPARE(prompts.lines(),
             QStringList{QStringLiteral("インポート完了: 2 件をホワイトリストに追加しました。\n"
                                        "1 件は重複のためスキップしました。")});
    // known keeps its empty name: a skipped duplicate does not take over 山田 太郎 from the file.
    // nameless has no name in the file, so its name is empty too.
    QCOMPARE(whitelist_lines(),
             (QStringList{QStringLiteral("known@example.com="), QStringLiteral("nameless@example.org="),
                          QStringLiteral("taro@example.com=山田 太郎")}));
    QCOMPARE(store::get_pending_count(), 0);
    // One signal for the whole import, although two contacts were added.
    QCOMPARE(pending.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void MailerImportDialogTest::when_every_contact_is_registered_nothing_can_be_imported()
{
    // TARO in capitals has to match the lower-case address of the file, or it would be counted as
    // new.
    for (const char* address : {"TARO@example.com", "known@example.com", "nameless@example.org"})
        store::add_whitelist(QString::fromLatin1(address));
    gui::AppState state;
    gui::MailerImportDialog dialog(state);
    dialog.load_file(write_file(QStringLiteral("c.csv"), OUTLOOK_FILE), store::MailerFormat::Outlook);
    QCOMPARE(dialog.list()->count(), 3);
    QCOMPARE(dialog.count_label()->text(), QStringLiteral("検出: 3 件（新規: 0 件）"));
    QCOMPARE(dialog.note_label()->text(),
             QStringLiteral("※ 3 件は既にホワイトリストに登録済みのためグレー表示"));
    // Rows in the list are not enough to enable the button; at least one of them has to be new.
    QVERIFY(!dialog.import_button()->isEnabled());
}

// Nothing is registered beforehand, so the contacts are added in file order: taro, known,
// nameless. The trigger aborts only the third insert, and the two before it are expected to stay,
// so the import must not be undone as a whole.
void MailerImportDialogTest::a_store_failure_keeps_what_was_added_and_says_how_far_it_got()
{
    // The last address of the list is refused by the database itself.
    store::get_connection().exec("CREATE TRIGGER refuse BEFORE INSERT ON whitelist WHEN NEW.address = "
                                 "'nameless@example.org' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    gui::AppState state;
    QSignalSpy pending(&state, &gui::AppState::pending_changed);
    gui::MailerImportDialog dialog(state);
    dialog.load_file(write_file(QStringLiteral("c.csv"), OUTLOOK_FILE), store::MailerFormat::Outlook);
    Prompts prompts;
    QTest::mouseClick(dialog.import_button(), Qt::LeftButton);
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown().at(0).title, QStringLiteral("エラー"));
    // Only the end is compared, with the number added before the stop; the text in front of it is
    // left open.
    QVERIFY2(prompts.shown().at(0).text.endsWith(QStringLiteral("\n\n2 件を追加したところで中断しました。")),
             qPrintable(prompts.shown().at(0).text));
    // The order is that of get_all_whitelist, not of adding: taro went in before known.
    QCOMPARE(whitelist_lines(), (QStringList{QStringLiteral("known@example.com=山田 太郎"),
                                             QStringLiteral("taro@example.com=山田 太郎")}));
    // Emitted after a broken-off import too, because two senders were permitted before the failure
    // and views of pending mail have to follow.
    QCOMPARE(pending.count(), 1);
    // Not accepted, so the dialog stays open after the error.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

QTEST_MAIN(MailerImportDialogTest)
#include "mailer_import_dialog_test.moc"
