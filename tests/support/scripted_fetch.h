#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <optional>
#include <vector>

// Scripts for test_support::FakeImapServer that play one whole fetch of the account me@x.example
// (password "pw"), as the fetch worker asks for it.
namespace test_support {

struct ScriptedMessage
{
    int uid;
    const char* from;
    const char* subject;
    bool permitted;
    const char* message_id = nullptr; // no Message-ID field when null
};

// A small text/plain message in UTF-8 with a fixed date.
QByteArray scripted_message(const QString& from, const QString& subject,
                            const QString& body = QStringLiteral("本文"));

// The SEARCH criterion of a fetch run today: "SINCE dd-Mon-yyyy", 90 days back.
QByteArray since_90_days();

// One whole run: the server lists `listed` under `uid_validity`, and the client must ask for exactly the
// headers of `read` (in order), then the bodies of the permitted ones, then log out. Anything else the
// client sends fails the script. With `stall_after`, the server answers that many bodies and then falls
// silent for a minute instead of answering the rest.
QByteArrayList scripted_run(int uid_validity, const QByteArray& listed,
                            const std::vector<ScriptedMessage>& read,
                            std::optional<int> stall_after = std::nullopt);

// One folder of a scripted run: the server lists `listed` under `uid_validity` and the client must ask
// for the headers of `read`, then the bodies of the permitted ones. Without a UIDVALIDITY the folder
// does not exist: EXAMINE is refused (NO), and the SEARCH sent with it fails.
struct ScriptedFolder
{
    const char* name;
    std::optional<int> uid_validity;
    QByteArray listed;
    std::vector<ScriptedMessage> read;
};

// scripted_run over several folders in turn on one connection, INBOX first as the client reads them;
// `stall_after` applies to INBOX's bodies.
QByteArrayList scripted_run_of_folders(const std::vector<ScriptedFolder>& folders,
                                       std::optional<int> stall_after = std::nullopt);

} // namespace test_support
