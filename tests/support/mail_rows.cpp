/*
 * Writes received_mails rows by binding each field to one prepared INSERT, which is reset after a
 * row so that it can run again.
 */
#include "support/mail_rows.h"

#include "store/schema.h"

#include <atomic>

namespace test_support {

namespace {

QString fresh_uid()
{
    // Atomic, so inserts from several threads draw different numbers. The first uid is auto-1.
    static std::atomic<qint64> next{0};
    return QStringLiteral("auto-%1").arg(++next);
}

} // namespace

MailInserter::MailInserter(store::Connection& db)
    : m_db(db)
    , m_insert(db, "INSERT INTO received_mails (account_id, uid, sender_address, sender_name, subject,"
                   " received_at, body, has_attachments, raw_bytes, is_read, folder_id, created_at)"
                   " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)")
{
}

qint64 MailInserter::insert(const MailFields& mail)
{
    m_insert.bind(1, mail.account_id);
    m_insert.bind(2, mail.uid.isEmpty() ? fresh_uid() : mail.uid);
    m_insert.bind(3, mail.sender_address);
    m_insert.bind(4, mail.sender_name);
    m_insert.bind(5, mail.subject);
    m_insert.bind(6, mail.received_at);
    m_insert.bind(7, mail.body);
    m_insert.bind(8, mail.has_attachments);
    m_insert.bind_blob(9, mail.raw_bytes);
    m_insert.bind(10, mail.is_read);
    m_insert.bind(11, mail.folder_id);
    m_insert.bind(12, mail.created_at);
    m_insert.run();
    m_insert.reset();
    return m_db.last_insert_rowid();
}

qint64 insert_mail(const MailFields& mail)
{
    // Prepares the statement anew on each call; for many rows one MailInserter kept by the caller
    // saves that work.
    return MailInserter(store::get_connection()).insert(mail);
}

} // namespace test_support
