/*
 * Matches the messages of a renumbered mailbox to rows already stored. EarlierMail::read indexes
 * the older rows by Message-ID or by a key made of other fields, take looks a message up and uses
 * up the row it finds, and move_to_uid_validity writes new UIDs to the rows it is given.
 */
#include "store/earlier_mail.h"

#include "mail/header_fields.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "store/text.h"

namespace store {

namespace {

// The start of a stored message that holds its header: a Message-ID past it is not looked for.
constexpr qint64 HEADER_BYTES = 65536;

QString fields_key(const QString& sender_address, const QString& received_at, const QString& subject,
                   qint64 size)
{
    return QStringLiteral("%1\n%2\n%3\n%4").arg(sender_address, received_at, subject).arg(size);
}

} // namespace

EarlierMail EarlierMail::read(qint64 account_id, qint64 uid_validity, const QString& mailbox)
{
    Connection& db = get_connection();
    Statement query(
        db, "SELECT id, message_id, sender_address, received_at, coalesce(subject, ''),"
            " length(raw_bytes), CASE WHEN message_id IS NULL THEN substr(raw_bytes, 1, ?3) END"
            " FROM received_mails WHERE account_id = ?1 AND uid_validity NOT IN (0, ?2) AND mailbox = ?4");
    query.bind(1, account_id);
    query.bind(2, uid_validity);
    query.bind(3, HEADER_BYTES);
    query.bind(4, mailbox);
    EarlierMail mail;
    while (query.step()) {
        const qint64 id = query.int64(0);
        const QString message_id =
            query.is_null(1) ? mail::message_id_text(
                                   mail::read_header_fields(query.blob(6)).message_id.value_or(QByteArray()))
                             : query.text(1);
        QString by_fields;
        // A row with neither a Message-ID nor stored bytes has no size to compare and gets no
        // index entry, so take cannot find it.
        if (message_id.isEmpty() && !query.is_null(5)) {
            by_fields = fields_key(query.text(2), query.text(3), query.text(4), query.int64(5));
            mail.m_by_fields.insert(by_fields, id);
        } else if (!message_id.isEmpty()) {
            mail.m_by_message_id.insert(message_id, id);
        }
        mail.m_keys.insert(id, {message_id, by_fields});
    }
    return mail;
}

// A Message-ID that is not found does not fall back to the other fields; those are tried for a
// message without one, and then only when its size is known.
std::optional<qint64> EarlierMail::take(const QString& message_id, const QString& sender_address,
                                        const QString& received_at, const QString& subject,
                                        std::optional<qint64> size)
{
    std::optional<qint64> found;
    if (!message_id.isEmpty()) {
        const auto it = m_by_message_id.constFind(message_id);
        if (it != m_by_message_id.cend())
            found = it.value();
    } else if (size) {
        const auto it = m_by_fields.constFind(fields_key(sender_address, received_at, subject, *size));
        if (it != m_by_fields.cend())
            found = it.value();
    }
    if (!found)
        return std::nullopt;
    // Removing the pair of key and row id leaves other rows with the same key in place: two rows
    // sharing a Message-ID answer two calls, and a third gets nothing. The key this row lacks is
    // empty and removes nothing.
    const auto [id_key, fields] = m_keys.take(*found);
    m_by_message_id.remove(id_key, *found);
    m_by_fields.remove(fields, *found);
    return found;
}

void move_to_uid_validity(qint64 account_id, qint64 uid_validity,
                          const std::vector<std::pair<qint64, quint64>>& rows)
{
    if (rows.empty())
        return;
    Connection& db = get_connection();
    Transaction tx(db, Transaction::Mode::Immediate);
    // OR IGNORE leaves a row as it was when its new UID would break a uniqueness rule, so the
    // other rows still move.
    Statement update(db, "UPDATE OR IGNORE received_mails SET uid = ?3, uid_validity = ?4"
                         " WHERE id = ?1 AND account_id = ?2");
    for (const auto& [id, uid] : rows) {
        update.bind(1, id);
        update.bind(2, account_id);
        update.bind(3, uid_text(uid));
        update.bind(4, uid_validity);
        update.run();
        // SQLite refuses new bindings on a statement that has run until it is reset.
        update.reset();
    }
    tx.commit();
}

} // namespace store
