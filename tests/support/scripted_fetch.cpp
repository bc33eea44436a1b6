/*
 * Builds the step list for a whole fetch: greeting and login, then each folder, then logout. A
 * folder adds its EXAMINE and SEARCH, a header phase and a body phase. One tag counter is passed
 * by reference through all of these, so the expected tags run on without gaps, as the client
 * numbers its commands. A false return means the script stalls, and nothing may be added after
 * that point.
 */
#include "support/scripted_fetch.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <iterator>

namespace test_support {

QByteArray scripted_message(const QString& from, const QString& subject, const QString& body)
{
    // The three texts are filled in by a single arg call, so a %1 inside a subject is not replaced
    // again.
    return QStringLiteral("From: %1\r\nSubject: %2\r\nDate: Mon, 3 Mar 2025 10:00:00 +0900\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\n\r\n%3\r\n")
        .arg(from, subject, body)
        .toUtf8();
}

// Gives the date alone; the callers write SINCE before it. The C locale keeps the month name
// English: on 3 March 2025 the result is 03-Dec-2024.
QByteArray since_90_days()
{
    return QLocale::c()
        .toString(QDateTime::currentDateTime().addDays(-90).date(), QStringLiteral("dd-MMM-yyyy"))
        .toLatin1();
}

namespace {

QByteArray tag_text(int n)
{
    // Pads to four digits, so 2 becomes A0002.
    return "A" + QByteArray::number(n).rightJustified(4, '0');
}

QByteArray answer(const ScriptedMessage& m, bool whole, const QByteArray& bytes)
{
    const QByteArray item =
        whole ? "BODY[]" : "RFC822.SIZE " + QByteArray::number(bytes.size()) + " BODY[HEADER]";
    // Sent with "S| " because the literal must be exactly as long as the count in braces. The
    // sequence number is always 1; the UID tells the messages apart.
    return "S| * 1 FETCH (UID " + QByteArray::number(m.uid) + ' ' + item + " {" +
           QByteArray::number(bytes.size()) + "}\r\n" + bytes + ")\r\n";
}

// One phase of one folder from tag `tag` on. False when the script stalls in this phase.
bool add_phase(QByteArrayList& script, int& tag, const std::vector<ScriptedMessage>& messages, bool whole,
               std::optional<int> stall_after)
{
    // All commands of a phase are read before the first answer goes out. With two messages from
    // tag 4, the script expects A0004 and A0005, then answers them in that order.
    const int first = tag;
    for (const ScriptedMessage& m : messages) {
        script << "C: " + tag_text(tag++) + " UID FETCH " + QByteArray::number(m.uid) +
                      (whole ? " (UID BODY.PEEK[])" : " (UID RFC822.SIZE BODY.PEEK[HEADER])");
    }
    for (std::size_t i = 0; i < messages.size(); ++i) {
        // Checked before answering, so 0 stalls ahead of the first body, and a value equal to the
        // number of bodies does not stall at all.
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
}

// The EXAMINE, SEARCH and both phases of one folder. False when the script stalls.
bool add_folder(QByteArrayList& script, int& tag, const ScriptedFolder& folder,
                std::optional<int> stall_after)
{
    // Both tags are used up even for a folder that does not exist, so the next folder starts two
    // higher.
    const QByteArray examine = tag_text(tag++);
    const QByteArray search = tag_text(tag++);
    script << "C: " + examine + " EXAMINE \"" + folder.name + "\"";
    if (!folder.uid_validity) {
        script << "S: " + examine + " NO Mailbox doesn't exist: " + folder.name
               << "C: " + search + " UID SEARCH SINCE " + since_90_days()
               << "S: " + search + " BAD No mailbox selected";
        return true;
    }
    script << "S: * 3 EXISTS"
           << "S: * OK [UIDVALIDITY " + QByteArray::number(*folder.uid_validity) + "] UIDs valid"
           << "S: " + examine + " OK [READ-ONLY] Examined"
           << "C: " + search + " UID SEARCH SINCE " + since_90_days() << "S: * SEARCH " + folder.listed
           << "S: " + search + " OK Search done";
    // The header phase gets no stall value and cannot stall, so its result is not needed.
    add_phase(script, tag, folder.read, false, std::nullopt);
    std::vector<ScriptedMessage> permitted;
    std::copy_if(folder.read.begin(), folder.read.end(), std::back_inserter(permitted),
                 [](const ScriptedMessage& m) { return m.permitted; });
    return add_phase(script, tag, permitted, true, stall_after);
}

} // namespace

QByteArrayList scripted_run(int uid_validity, const QByteArray& listed,
                            const std::vector<ScriptedMessage>& read, std::optional<int> stall_after)
{
    return scripted_run_of_folders({{"INBOX", uid_validity, listed, read}}, stall_after);
}

QByteArrayList scripted_run_of_folders(const std::vector<ScriptedFolder>& folders,
                                       std::optional<int> stall_after)
{
    QByteArrayList script{"S: * OK [CAPABILITY IMAP4rev1] Fake ready.",
                          R"(C: A0001 LOGIN "me@x.example" "pw")", "S: A0001 OK Logged in"};
    int tag = 2;
    for (const ScriptedFolder& folder : folders) {
        // Compares as QByteArray because the name is a plain char pointer, and == on two of those
        // would compare addresses.
        if (!add_folder(script, tag, folder, folder.name == QByteArray("INBOX") ? stall_after : std::nullopt))
            return script;
    }
    script << "C: " + tag_text(tag) + " LOGOUT"
           << "S: " + tag_text(tag) + " OK done";
    return script;
}

} // namespace test_support
