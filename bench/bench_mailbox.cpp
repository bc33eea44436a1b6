/*
 * Generates a synthetic Japanese INBOX and installs it for a user of a test Dovecot server.
 * make_message seeds one random generator from the message index and hands it by reference through
 * the sender, trace header and text helpers, so the order of draws determines the content: an
 * added or moved draw changes what follows it in each message. prepare_bench_mailbox registers the
 * user first, writes the messages as maildir files if there is no Maildir yet, then has doveadm
 * index the INBOX and compares its count with the shape.
 */
#include "bench_mailbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStringList>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unistd.h>

namespace bench {

namespace {

// whitelist() puts "@" before this domain, while sender_of() writes addresses at its "sales."
// subdomain, so the entry has to cover subdomains for those senders to be permitted.
const char* const PERMITTED_DOMAIN = "partner.example.co.jp";
const char* const PERMITTED_ADDRESS = "boss@company.example";
// user_for() reuses this password for the users of the other mailbox sizes.
const BenchUser USER{QStringLiteral("bench@example.test"), QStringLiteral("bench-secret")};

const char* const PHRASES[] = {
    "お世話になっております。",
    "ご確認のほどよろしくお願いいたします。",
    "本日の会議の議事録を共有します。",
    "添付の資料をご覧ください。",
    "来週の予定について調整させてください。",
    "請求書を送付いたします。",
    "納品日が確定しましたのでご連絡します。",
    "プロジェクトの進捗を報告します。",
    "変更点は以下の通りです。",
    "ご不明な点がございましたら担当者までお問い合わせください。",
    "先日はありがとうございました。",
    "① 仕様の確認 ② 見積書の送付 ③ 日程の調整",
    "株式会社サンプル 髙橋",
    "The release schedule has moved by one week.",
    "Please find the updated report below.",
};
const char* const SUBJECTS[] = {
    "【ご案内】年末年始の営業について",
    "定例会議の議事録",
    "見積書送付のご連絡",
    "Re: 納品スケジュール",
    "セミナー開催のお知らせ",
    "請求書（12月分）",
    "Weekly report",
    "【重要】パスワード変更のお願い",
    "キャンペーンのご案内",
    "Fwd: 打ち合わせ資料",
};
const char* const FAMILY_NAMES[] = {"佐藤", "鈴木", "髙橋", "田中", "伊藤", "渡辺", "山本", "中村"};
const char* const GIVEN_NAMES[] = {"太郎", "花子", "健一", "美咲", "翔", "愛"};

// Throws when ICU reports a failure. A character the charset cannot hold is no failure, because
// ucnv_convert substitutes it by default.
QByteArray to_iso2022jp(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // ICU functions return at once when the incoming status is already a failure, so it has to
    // start at zero.
    UErrorCode status = U_ZERO_ERROR;
    // Leaves room for the escape sequences around each switch of character set. A lone kanji is 3
    // bytes in UTF-8 and becomes 3 + 2 + 3 = 8 bytes, against the 3 * 4 + 16 = 28 reserved.
    std::string out(static_cast<std::size_t>(utf8.size()) * 4 + 16, '\0');
    const int32_t n = ucnv_convert("ISO-2022-JP", "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                                   utf8.constData(), static_cast<int32_t>(utf8.size()), &status);
    if (U_FAILURE(status))
        throw std::runtime_error("ISO-2022-JP conversion failed");
    // The buffer is larger than the result, so only the n converted bytes are copied out.
    return QByteArray(out.data(), n);
}

// Base64 cut into lines of 76 characters, each ending in CRLF.
QByteArray folded_base64(const QByteArray& bytes, const QByteArray& indent = {})
{
    const QByteArray b64 = bytes.toBase64();
    QByteArray out;
    // The last line may be shorter: 100 bytes give 136 base64 characters, cut into 76 and 60.
    // Empty input gives no line at all, and an indent comes on top of the 76 characters.
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += indent + b64.mid(i, 76) + "\r\n";
    return out;
}

QByteArray encoded_word(const QString& text, bool iso2022jp)
{
    if (iso2022jp)
        return "=?ISO-2022-JP?B?" + to_iso2022jp(text).toBase64() + "?=";
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

// The size counts raw bytes before encoding, so 9 bytes give 12 characters. Each byte takes one
// draw from the caller's generator.
QByteArray random_b64(std::mt19937& rng, int bytes)
{
    QByteArray raw(bytes, '\0');
    for (char& c : raw)
        c = static_cast<char>(rng() & 0xff);
    return raw.toBase64();
}

QByteArray rfc5322_date(const QDateTime& when)
{
    // The C locale keeps day and month names in English on any system. The offset is fixed text,
    // so the clock fields of the argument must already show Japan time, as those from
    // message_time() do.
    return QLocale::c().toString(when, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() + " +0900";
}

QDateTime message_time(const MailboxShape& shape, int index)
{
    // Oldest message 60 days back, evenly spaced up to about now.
    const qint64 span = qint64(60) * 24 * 3600;
    // For 5000 messages the step is 5184000 / 5000 = 1036 whole seconds, which puts the last
    // message about 84 minutes before now. The max() avoids a division by zero for an empty shape.
    const qint64 step = span / std::max(1, shape.messages);
    // Moves the clock fields nine hours ahead of UTC to match the offset that rfc5322_date()
    // appends.
    const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(9 * 3600);
    return now.addSecs(-span + step * index);
}

// The domain is kept apart from the address because the trace headers, the Message-ID and the
// unsubscribe link use it alone.
struct Sender
{
    QString name;
    QByteArray address;
    QByteArray domain;
};

Sender sender_of(const MailboxShape& shape, int index, std::mt19937& rng)
{
    Sender s;
    s.name = QString::fromUtf8(FAMILY_NAMES[rng() % std::size(FAMILY_NAMES)]) + QStringLiteral(" ") +
             QString::fromUtf8(GIVEN_NAMES[rng() % std::size(GIVEN_NAMES)]);
    if (is_permitted(shape, index)) {
        // Permitted senders alternate between the two whitelist entries. With the default shape,
        // index 3 gives 3 / 10 = 0 and a domain sender, index 13 gives 1 and the exact address,
        // index 23 the domain again.
        if ((index / shape.permitted_every) % 2 == 0) {
            s.domain = QByteArray("sales.") + PERMITTED_DOMAIN;
            s.address = "user" + QByteArray::number(index % 7) + '@' + s.domain;
        } else {
            s.address = PERMITTED_ADDRESS;
            s.domain = "company.example";
        }
    } else {
        // About 300 distinct strangers at 60 domains.
        const int who = static_cast<int>(rng() % 300);
        // Five addresses share each domain: 7, 67, 127, 187 and 247 all fall on shop7.
        s.domain = "shop" + QByteArray::number(who % 60) + ".example.com";
        s.address = "info" + QByteArray::number(who) + '@' + s.domain;
    }
    return s;
}

// The minimum is measured in UTF-8 bytes, line breaks included, whatever charset the text is sent
// in later. The result can exceed it by up to one phrase and its line break.
QString japanese_text(std::mt19937& rng, int min_bytes)
{
    QString text;
    while (text.toUtf8().size() < min_bytes) {
        text += QString::fromUtf8(PHRASES[rng() % std::size(PHRASES)]);
        text += (rng() % 3 == 0) ? QStringLiteral("\r\n\r\n") : QStringLiteral("\r\n");
    }
    return text;
}

QByteArray trace_headers(const Sender& s, const QDateTime& when, std::mt19937& rng)
{
    const QByteArray date = rfc5322_date(when);
    QByteArray h = "Return-Path: <" + s.address + ">\r\nDelivered-To: bench@example.test\r\n";
    for (int hop = 0; hop < 3; ++hop) {
        h += "Received: from mx" + QByteArray::number(hop + 1) + '.' + s.domain + " (mx" +
             QByteArray::number(hop + 1) + '.' + s.domain + " [192.0.2." + QByteArray::number(rng() % 250) +
             "])\r\n\tby mail.example.test (Postfix) with ESMTPS id " + random_b64(rng, 9) +
             "\r\n\tfor <bench@example.test>; " + date + "\r\n";
    }
    h += "Authentication-Results: mail.example.test;\r\n\tdkim=pass header.d=" + s.domain +
         " header.s=sel1 header.b=" + random_b64(rng, 6) + ";\r\n\tspf=pass smtp.mailfrom=" + s.address +
         ";\r\n\tdmarc=pass (policy=none) header.from=" + s.domain + "\r\n";
    // The body hash and signature are random bytes with the lengths of a SHA-256 digest and a
    // 2048-bit RSA signature, so the header has a realistic size but does not verify.
    h += "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=" + s.domain +
         "; s=sel1;\r\n\tt=" + QByteArray::number(when.toSecsSinceEpoch()) + "; bh=" + random_b64(rng, 32) +
         ";\r\n\th=From:To:Subject:Date:Message-ID:MIME-Version:Content-Type;\r\n\tb=";
    const QByteArray signature = random_b64(rng, 256);
    // Each later piece starts on a new line with a tab and a space, which keeps it part of the
    // same header field. The 344 characters make four pieces of 70 and one of 64.
    for (qsizetype i = 0; i < signature.size(); i += 70)
        h += (i ? "\r\n\t " : "") + signature.mid(i, 70);
    // The final CRLF ends the signature field, so make_message() can append the next header
    // directly.
    return h + "\r\n";
}

// The result begins with its own content headers and ends in CRLF. It can therefore finish the
// top-level header block of a plain message or follow a boundary line as a part.
QByteArray body_part(const QString& text, bool iso2022jp)
{
    // ISO-2022-JP consists of 7-bit bytes only, so the text needs no transfer encoding, unlike
    // UTF-8.
    if (iso2022jp)
        return "Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" +
               to_iso2022jp(text) + "\r\n";
    return "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           folded_base64(text.toUtf8());
}

} // namespace

QSet<QString> whitelist()
{
    return {QStringLiteral("@") + QLatin1String(PERMITTED_DOMAIN), QLatin1String(PERMITTED_ADDRESS)};
}

// permitted_every must not be zero, since it is a divisor here and in sender_of(). An offset equal
// to or above it permits no message.
bool is_permitted(const MailboxShape& shape, int index)
{
    return index % shape.permitted_every == shape.permitted_offset;
}

QByteArray make_message(const MailboxShape& shape, int index)
{
    // The multiplier is odd, so different indexes give different seeds modulo 2^32.
    std::mt19937 rng(static_cast<std::mt19937::result_type>(index) * 2654435761u + 17);
    const QDateTime when = message_time(shape, index);
    const Sender s = sender_of(shape, index, rng);
    // Three in ten messages use ISO-2022-JP, for the sender name, the subject and the plain text
    // alike. An HTML part stays UTF-8.
    const bool iso = rng() % 10 < 3;
    const QString subject =
        QString::fromUtf8(SUBJECTS[rng() % std::size(SUBJECTS)]) + QStringLiteral(" [#%1]").arg(index);
    QByteArray m = trace_headers(s, when, rng);
    m += "Message-ID: <" + QByteArray::number(when.toSecsSinceEpoch()) + '.' + QByteArray::number(index) +
         '@' + s.domain + ">\r\n";
    m += "Date: " + rfc5322_date(when) + "\r\n";
    m += "From: " + encoded_word(s.name, iso) + " <" + s.address + ">\r\n";
    m += "To: bench@example.test\r\n";
    m += "Subject: " + encoded_word(subject, iso) + "\r\n";
    m += "MIME-Version: 1.0\r\nX-Mailer: Bench Mailer 4.2\r\n";
    if (rng() % 4 == 0)
        m += "List-Unsubscribe: <https://" + s.domain + "/unsubscribe?id=" + random_b64(rng, 24) + ">\r\n";
    const QString text = japanese_text(rng, 1500 + static_cast<int>(rng() % 3500));
    // Values 0 to 5 make a plain text message, 6 to 8 one with an HTML alternative, and 9 one with
    // an attachment.
    const unsigned kind = rng() % 10;
    if (kind < 6)
        return m + body_part(text, iso);
    // The underscore is not in the base64 alphabet, so no encoded part can contain the boundary.
    const QByteArray boundary = "=_bench_" + QByteArray::number(index);
    if (kind < 9) {
        QString html =
            QStringLiteral("<html><body><p>") + text.toHtmlEscaped() + QStringLiteral("</p></body></html>");
        // The line breaks are replaced after toHtmlEscaped(), which would otherwise turn the
        // inserted tags into visible text.
        html.replace(QStringLiteral("\r\n"), QStringLiteral("<br>\r\n"));
        m += "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary +
             "\r\n" + body_part(text, iso) + "--" + boundary +
             "\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
             folded_base64(html.toUtf8()) + "--" + boundary + "--\r\n";
        return m;
    }
    // Random content stands behind the PDF label; 6000 bytes become 8000 base64 characters.
    QByteArray attachment(6000, '\0');
    for (char& c : attachment)
        c = static_cast<char>(rng() & 0xff);
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary + "\r\n" +
         body_part(text, iso) + "--" + boundary +
         "\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\nContent-Disposition: attachment; "
         "filename=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         folded_base64(attachment) + "--" + boundary + "--\r\n";
    return m;
}

namespace {

QString required_env(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    // A variable set to an empty string counts as missing.
    if (value.isEmpty())
        throw std::runtime_error(std::string(name) + " is not set (run inside scripts/with-test-session)");
    return value;
}

QByteArray doveadm(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("doveadm"),
                  QStringList{QStringLiteral("-c"), required_env("TSUGUMI_TEST_IMAP_CONFIG")} + arguments);
    // waitForFinished() also returns false when the program cannot be started, so that case, a run
    // of over five minutes, a crash and a nonzero exit code all end in the same exception.
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error("doveadm " + arguments.join(QLatin1Char(' ')).toStdString() +
                                 " failed: " + process.readAllStandardError().toStdString());
    return process.readAllStandardOutput();
}

// The user of the default shape keeps its name; every other size has a user (and an INBOX) of its own.
BenchUser user_for(const MailboxShape& shape)
{
    // Only the message count selects the user: 200 messages give bench200, while shapes that
    // differ just in their permitted senders share one.
    if (shape.messages == MailboxShape().messages)
        return USER;
    return {QStringLiteral("bench%1@example.test").arg(shape.messages), USER.password};
}

int message_count(const BenchUser& user)
{
    const QByteArray out = doveadm({QStringLiteral("mailbox"), QStringLiteral("status"), QStringLiteral("-u"),
                                    user.name, QStringLiteral("messages"), QStringLiteral("INBOX")});
    // Takes the number after the equals sign, as in "messages=5000". Output without one yields 0,
    // which prepare_bench_mailbox() then compares with the shape.
    return out.trimmed().split('=').value(1).toInt();
}

// The passwd-file that start-dovecot writes beside its configuration; Dovecot rereads it on change.
void add_user(const BenchUser& user, const QString& home)
{
    QFile users(QFileInfo(required_env("TSUGUMI_TEST_IMAP_CONFIG")).dir().filePath(QStringLiteral("users")));
    if (!users.open(QIODevice::ReadWrite | QIODevice::Append))
        throw std::runtime_error("cannot open the test server's users file");
    // Append mode sends writes to the end of the file, but the search for an existing entry has to
    // read from the start.
    users.seek(0);
    for (const QByteArray& line : users.readAll().split('\n')) {
        // The colon makes the whole name match, not just a prefix of a longer one.
        if (line.startsWith(user.name.toUtf8() + ':'))
            return;
    }
    // The empty fields between the password and the home directory are uid, gid and gecos of the
    // passwd-file format.
    users.write((user.name + QStringLiteral(":{PLAIN}") + user.password + QStringLiteral("::::") + home +
                 QStringLiteral("::\n"))
                    .toUtf8());
}

void write_maildir(const MailboxShape& shape, const QString& home, uid_t owner, gid_t group)
{
    const QString maildir = home + QStringLiteral("/Maildir");
    for (const char* sub : {"cur", "new", "tmp"}) {
        if (!QDir().mkpath(maildir + QLatin1Char('/') + QLatin1String(sub)))
            throw std::runtime_error("cannot create the bench maildir");
    }
    // mkpath() may have created all five directories, so each is handed over. A failed chown is
    // ignored and the run goes on.
    for (const QString& path : {home, maildir, maildir + QStringLiteral("/cur"),
                                maildir + QStringLiteral("/new"), maildir + QStringLiteral("/tmp")})
        (void)::chown(QFile::encodeName(path).constData(), owner, group);
    for (int i = 0; i < shape.messages; ++i) {
        // Built before the file name, which carries the message size.
        const QByteArray message = make_message(shape, i);
        // In the name below, the index keeps messages of the same second apart, and "2," without
        // flag letters leaves the message unread.
        const QDateTime when = message_time(shape, i);
        // Dovecot gives new maildir files their UIDs in the order of the time stamps in their names.
        const QString name = QStringLiteral("%1/cur/%2.M%3P%4.tsugumi-bench,S=%5:2,")
                                 .arg(maildir)
                                 .arg(when.toSecsSinceEpoch())
                                 .arg(i)
                                 .arg(::getpid())
                                 .arg(message.size());
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly) || file.write(message) != message.size())
            throw std::runtime_error("cannot write a bench message");
        // The file must still be open here, since setFileTime() fails on a closed one.
        file.setFileTime(when, QFileDevice::FileModificationTime);
        file.close();
        (void)::chown(QFile::encodeName(name).constData(), owner, group);
    }
}

} // namespace

BenchUser prepare_bench_mailbox(const MailboxShape& shape)
{
    const QString mail_dir = required_env("TSUGUMI_TEST_IMAP_MAIL_DIR");
    struct stat owner
    {
    };
    // The owner and group of the mail directory are adopted for the new files, so that they match
    // the rest of the test mail.
    if (::stat(QFile::encodeName(mail_dir).constData(), &owner) != 0)
        throw std::runtime_error("cannot read the test mail directory");
    const BenchUser user = user_for(shape);
    const QString home = mail_dir + QLatin1Char('/') + user.name;
    // The entry must exist before the doveadm calls below, which look the user up by name.
    add_user(user, home);
    // Only the existence of the directory is tested. A Maildir with a different number of messages
    // is not refilled, and the count check below throws.
    if (!QDir(home + QStringLiteral("/Maildir")).exists())
        write_maildir(shape, home, owner.st_uid, owner.st_gid);
    doveadm({QStringLiteral("index"), QStringLiteral("-u"), user.name, QStringLiteral("INBOX")});
    const int count = message_count(user);
    if (count != shape.messages)
        throw std::runtime_error("the bench INBOX holds " + std::to_string(count) + " messages, not " +
                                 std::to_string(shape.messages));
    return user;
}

} // namespace bench
