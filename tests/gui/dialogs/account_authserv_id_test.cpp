// The account editor's authserv-id: the name learnt at the first fetch is shown, and what the user writes
// there is saved (trimmed, lower-cased; empty: learnt again).
#include "gui/dialogs/account_dialog.h"
#include "gui_fixture.h"
#include "store/accounts.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace gui_test;

// Carries one case through store, editor and store again: the account is saved, given its learnt
// name, opened in the editor, edited, confirmed with OK and read back. The rows come from
// shown_and_saved_data, and QtTest runs init and cleanup around each of them, so every row works
// on its own DataDir.
class AccountAuthservIdTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }

    void shown_and_saved_data();
    void shown_and_saved();

private:
    std::unique_ptr<DataDir> m_data;
};

void AccountAuthservIdTest::shown_and_saved_data()
{
    QTest::addColumn<QString>("learnt");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("learnt and kept") << "mx.google.com"
                                     << "mx.google.com"
                                     << "mx.google.com";
    // Surrounding blanks and capitals in one value: a save that only trims, or only lower-cases,
    // fails this row.
    QTest::newRow("corrected") << "mail.attacker.example"
                               << " MX.Example.jp "
                               << "mx.example.jp";
    QTest::newRow("emptied to be learnt again") << "mx.google.com"
                                                << ""
                                                << "";
    QTest::newRow("none yet") << ""
                              << ""
                              << "";
}

void AccountAuthservIdTest::shown_and_saved()
{
    QFETCH(QString, learnt);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    const qint64 id = store::save_account(QStringLiteral("authserv@example.jp"), QStringLiteral("pw"),
                                          QStringLiteral("imap.example.jp"));
    // Has to come before get_account below, since the dialog is built from the record read there.
    store::set_authserv_id(id, learnt);

    gui::AccountDialog dialog(store::get_account(id));
    QCOMPARE(dialog.authserv_id_field()->text(), learnt);
    dialog.authserv_id_field()->setText(typed);
    dialog.button_box()->button(QDialogButtonBox::Ok)->click();
    // Checked before the store: in the first and last rows the learnt and saved names are equal,
    // so an OK that was refused would otherwise go unnoticed.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(store::get_account(id)->authserv_id, saved);
}

QTEST_MAIN(AccountAuthservIdTest)
#include "account_authserv_id_test.moc"
