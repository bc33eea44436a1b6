#pragma once

// The stored-mail fixture that the store and mail-list benchmarks share: one data directory per size with
// accounts, the routing configuration and generated mails, built once with plain inserts in one
// transaction.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <random>
#include <vector>

namespace bench {

// Occurs in the subject of 1 % of the generated mails.
extern const QString SEARCH_TEXT;

// Deterministic texts, senders and raw-message filler.
struct Generator
{
    std::mt19937 random{20240501};
    QByteArray filler; // base64-like lines to cut raw messages from

    Generator();
    int between(int low, int high) { return low + static_cast<int>(random() % (high - low + 1)); }
    // Japanese and English business text of at least `bytes` UTF-8 bytes.
    QString text(int bytes);
    QString sender(int index) const;
};

// 2 accounts; 200 whitelist entries (20 domain entries, each assigned to a root folder; 180 addresses,
// half of them assigned); 20 root folders (every fifth muted), each with 3 subfolders of 5 rules; `mails`
// mails with a subject of about 40 characters, a plain body of 2-5 KB and a raw message of 10-50 KB, two
// thirds read, spread over all folders. `indexed` false drops the index of the unread counts.
class StoreFixture
{
public:
    StoreFixture(int mails, bool indexed);
    // Points APPDATA at this fixture's data directory.
    void activate() const;
    // The directory APPDATA points at.
    QString path() const { return m_dir.path(); }
    const std::vector<qint64>& roots() const { return m_roots; }
    const std::vector<qint64>& all_folders() const { return m_all; }
    Generator& generator() { return m_gen; }

private:
    QTemporaryDir m_dir;
    Generator m_gen;
    std::vector<qint64> m_roots;
    std::vector<qint64> m_all;
};

// The fixture of `mails` mails for `purpose` (fixtures of one purpose are shared between benchmarks),
// built on first use and activated.
StoreFixture& store_fixture(int mails, const char* purpose = "shared", bool indexed = true);

} // namespace bench
