// The mail list's model: row texts and roles, read state kept in place, the drag payload.
#include "gui/mail/mail_list_model.h"
#include "gui/mail/mime_types.h"

#include <QFont>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <memory>

// Checks the list model without a view: rows go in through set_rows, and the tests read them back
// through roles, flags and drag data. Two of the tests attach signal spies before changing the
// read state, so they can tell a change of single rows from a full reset. The row text and the
// payload format are also checked through static functions that need no model instance. Nothing
// here opens a store or a window; the rows are built by hand.
class MailListModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void item_texts();
    void item_shows_unread_bold_and_account_colour();
    void read_state_changes_only_the_rows_it_touches();
    void drag_payload_carries_the_ids_of_the_rows();
};

namespace {

// Subject, sender name and folder are not set here, so tests that use these rows should not rely
// on their text. The text itself is covered by item_texts.
store::MailRow mail_row(qint64 id, bool read, const QString& color = QStringLiteral("#4A90D9"))
{
    store::MailRow row;
    row.id = id;
    row.is_read = read;
    row.account_color = color;
    row.account_email = QStringLiteral("me@example.jp");
    row.sender_address = QStringLiteral("a@x.example");
    row.received_at = timestamp::Timestamp::from_stored(QStringLiteral("2024-05-10T09:30:00+09:00"));
    return row;
}

// Reads the font through the index, the way a view gets it, so the tests see the weight that would
// be drawn and not a flag inside the model.
bool bold(const gui::MailListModel& model, int row)
{
    return qvariant_cast<QFont>(model.index(row).data(Qt::FontRole)).bold();
}

} // namespace

void MailListModelTest::item_texts()
{
    struct Case
    {
        // Printed by QVERIFY2 when a case fails, since the loop gives no data row name to tell the
        // cases apart.
        const char* name;
        std::optional<QString> sender_name;
        QString address;
        std::optional<QString> subject;
        std::optional<QString> folder;
        QString text;
    };
    const Case cases[] = {
        {"name wins", QStringLiteral("山田 太郎"), QStringLiteral("yamada@example.jp"),
         QStringLiteral("会議の件"), QStringLiteral("仕事"),
         QStringLiteral("山田 太郎   2024-05-10\n会議の件   [仕事]")},
        {"address without name", QString(), QStringLiteral("yamada@example.jp"), QStringLiteral("件名"),
         std::nullopt, QStringLiteral("yamada@example.jp   2024-05-10\n件名")},
        {"neither: date only", std::nullopt, QString(), std::nullopt, std::nullopt,
         QStringLiteral("2024-05-10\n（件名なし）")},
        {"empty subject", QStringLiteral("A"), QString(), QString(), QString(),
         QStringLiteral("A   2024-05-10\n（件名なし）")},
    };
    for (const Case& c : cases) {
        // A fresh row for each case keeps optional fields of the case before from leaking in. The
        // id and the read state are not set, because the text does not depend on them here.
        store::MailRow row;
        row.sender_name = c.sender_name;
        row.sender_address = c.address;
        row.subject = c.subject;
        row.folder_name = c.folder;
        row.received_at = timestamp::Timestamp::from_stored(QStringLiteral("2024-05-10T09:30:00+09:00"));
        QVERIFY2(gui::MailListModel::text_for(row) == c.text, c.name);
    }
}

void MailListModelTest::item_shows_unread_bold_and_account_colour()
{
    gui::MailListModel model;
    // A colour other than the helper's default, so the colour check below can't pass on a fixed
    // value.
    model.set_rows({mail_row(7, false, QStringLiteral("#D94A4A"))});
    // This plain index is used again after mark_read. That works because marking a row read
    // neither resets the model nor moves rows.
    const QModelIndex row = model.index(0);
    QCOMPARE(row.data(gui::MailListModel::MailIdRole).toLongLong(), 7);
    QVERIFY(bold(model, 0));
    QCOMPARE(row.data(gui::MailListModel::AccountColorRole).toString(), QStringLiteral("#D94A4A"));
    QCOMPARE(row.data(Qt::ToolTipRole).toString(), QStringLiteral("受信先: me@example.jp"));
    // The unread state reaches a screen reader, not only the weight of the text.
    QCOMPARE(row.data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("未読"));
    QVERIFY(!row.data(Qt::DecorationRole).value<QIcon>().isNull());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.mark_read(0);
    QVERIFY(row.data(gui::MailListModel::IsReadRole).toBool());
    QVERIFY(!bold(model, 0));
    QCOMPARE(row.data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("既読"));
    QCOMPARE(changed.count(), 1);
    model.mark_read(0); // already read: nothing changes
    QCOMPARE(changed.count(), 1);
}

void MailListModelTest::read_state_changes_only_the_rows_it_touches()
{
    gui::MailListModel model;
    model.set_rows({mail_row(1, false), mail_row(2, false), mail_row(3, true), mail_row(4, true)});
    QCOMPARE(model.row_of(3), std::optional<int>(2));
    QCOMPARE(model.row_of(99), std::nullopt);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // 1 stays unread, 2 was read elsewhere, 3 was marked unread again, 4 stays read.
    model.apply_unread({1, 3, 42});
    // Bold stands for unread, by row: ids 1 and 3 are in the unread set, 2 and 4 are not. Id 42
    // has no row here and must be ignored.
    const bool expected[] = {true, false, true, false};
    for (int row = 0; row < 4; ++row)
        QCOMPARE(bold(model, row), expected[row]);
    // Ids 2 and 3 flipped. Their rows are neighbours and still give two signals, so one signal
    // covering both rows would fail here.
    QCOMPARE(changed.count(), 2);
    // A reset would make a view drop its selection and current row, which is why read states are
    // updated in place.
    QCOMPARE(reset.count(), 0);
}

void MailListModelTest::drag_payload_carries_the_ids_of_the_rows()
{
    // The ids keep the order they are given in; a sorted payload would read 3,5,41.
    QCOMPARE(gui::MailListModel::payload_for({3, 41, 5}), QByteArray("3,41,5"));
    gui::MailListModel model;
    model.set_rows({mail_row(12, true), mail_row(15, false), mail_row(20, false)});
    QCOMPARE(model.mimeTypes(), QStringList{gui::MIME_MAIL_IDS});
    QVERIFY(model.flags(model.index(0)).testFlag(Qt::ItemIsDragEnabled));
    // mimeData hands its object to the caller, hence the unique_ptr. Row 2 is passed before row 0,
    // so the payload must be 20,12.
    const std::unique_ptr<QMimeData> mime(model.mimeData({model.index(2), model.index(0)}));
    QVERIFY(mime != nullptr);
    QCOMPARE(mime->data(gui::MIME_MAIL_IDS), QByteArray("20,12"));
    // With no rows there is no payload object at all, and a Qt item view starts no drag when it
    // gets null.
    QVERIFY(model.mimeData({}) == nullptr);
}

QTEST_MAIN(MailListModelTest)
#include "mail_list_model_test.moc"
