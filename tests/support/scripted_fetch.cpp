#include "support/scripted_fetch.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <iterator>

namespace test_support {

QByteArray scripted_message(const QString& from, const QString& subject, const QString& body)
{
    return QStringLiteral("From: %1\r\nSubject: %2\r\nDate: Mon, 3 Mar 2025 10:00:00 +0900\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\n\r\n%3\r\n")
        .arg(from, subject, body)
        .toUtf8();
}

QByteArray since_90_days()
{
    return QLocale::c()
        .toString(QDateTime::currentDateTime().addDays(-90).date(), QStringLiteral("dd-MMM-yyyy"))
        .toLatin1();
}

QByteArrayList scripted_run(int uid_validity, const QByteArray& listed,
                            const std::vector<ScriptedMessage>& read, std::optional<int> stall_after)
{
    QByteArrayList script{"S: * OK [CAPABILITY IMAP4rev1] Fake ready.",
                          R"(C: A0001 LOGIN "me@x.example" "pw")",
                          "S: A0001 OK Logged in",
                          R"(C: A0002 EXAMINE "INBOX")",
                          "S: * 3 EXISTS",
                          "S: * OK [UIDVALIDITY " + QByteArray::number(uid_validity) + "] UIDs valid",
                          "S: A0002 OK [READ-ONLY] Examined",
                          "C: A0003 UID SEARCH SINCE " + since_90_days(),
                          "S: * SEARCH " + listed,
                          "S: A0003 OK Search done"};
    int tag = 4;
    const auto tag_text = [](int n) { return "A" + QByteArray::number(n).rightJustified(4, '0'); };
    const auto answer = [&](const ScriptedMessage& m, bool whole, const QByteArray& bytes) {
        const QByteArray item =
            whole ? "BODY[]" : "RFC822.SIZE " + QByteArray::number(bytes.size()) + " BODY[HEADER]";
        return "S| * 1 FETCH (UID " + QByteArray::number(m.uid) + ' ' + item + " {" +
               QByteArray::number(bytes.size()) + "}\r\n" + bytes + ")\r\n";
    };
    // False when the script stalls in this phase.
    const auto phase = [&](const std::vector<ScriptedMessage>& messages, bool whole) {
        const int first = tag;
        for (const ScriptedMessage& m : messages) {
            script << "C: " + tag_text(tag++) + " UID FETCH " + QByteArray::number(m.uid) +
                          (whole ? " (UID BODY.PEEK[])" : " (UID RFC822.SIZE BODY.PEEK[HEADER])");
        }
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (whole && stall_after && static_cast<int>(i) == *stall_after) {
                script << "WAIT 60000";
                return false;
            }
            QByteArray bytes =
                scripted_message(QString::fromUtf8(messages[i].from), QString::fromUtf8(messages[i].subject));
            if (messages[i].message_id)
                bytes.prepend(QByteArray("Message-ID: ") + messages[i].message_id + "\r\n");
            script << answer(messages[i], whole, bytes)
                   << "S: " + tag_text(first + static_cast<int>(i)) + " OK done";
        }
        return true;
    };
    phase(read, false);
    std::vector<ScriptedMessage> permitted;
    std::copy_if(read.begin(), read.end(), std::back_inserter(permitted),
                 [](const ScriptedMessage& m) { return m.permitted; });
    if (!phase(permitted, true))
        return script;
    script << "C: " + tag_text(tag) + " LOGOUT"
           << "S: " + tag_text(tag) + " OK done";
    return script;
}

} // namespace test_support
