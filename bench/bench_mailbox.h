#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

namespace bench {

// The shape of the generated INBOX. Message i (0-based) gets UID order i, a Date i steps after the
// oldest one (all within the last 60 days) and "[#i]" in its subject; every tenth message, at
// i % 10 == 3, comes from a sender that whitelist() permits, so the last message is a stranger's.
struct MailboxShape
{
    int messages = 5000;
    int permitted_every = 10;
    int permitted_offset = 3;
};

// Whitelist entries that permit exactly the generated permitted senders (a domain entry and an
// exact address).
QSet<QString> whitelist();
bool is_permitted(const MailboxShape& shape, int index);

// One realistic message: a header block of about 1.2-2 KB (Received chain, DKIM signature,
// authentication results, encoded-word From and Subject in UTF-8 and ISO-2022-JP style
// mixtures) and a body of a few KB of Japanese text, as text/plain, multipart/alternative with
// HTML, or with a small attachment. Deterministic for a given index.
QByteArray make_message(const MailboxShape& shape, int index);

// A dedicated user of the test Dovecot that start-dovecot runs (TSUGUMI_TEST_IMAP_CONFIG), one per
// message count: its
// passwd-file entry is added when missing, and its INBOX is filled directly as maildir files (owned
// like the rest of the test mail) unless it already holds the shape's message count. Then the
// mailbox is indexed with doveadm so that the first IMAP access does not pay for it.
// Throws std::runtime_error with the reason on any failure.
struct BenchUser
{
    QString name;
    QString password;
};
BenchUser prepare_bench_mailbox(const MailboxShape& shape);

} // namespace bench
