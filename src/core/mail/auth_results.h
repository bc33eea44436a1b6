#pragma once

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

// The receiving server's verdict on a message's sender, as it writes it into Authentication-Results
// fields (RFC 8601) before delivery. Only the fields the account's own server signs count: anyone can
// write such a field into the message they send, so a field under another authserv-id changes nothing.
// Stateless; any thread may call.
namespace mail {

// One result of a field: "dkim=pass header.d=example.com" gives method "dkim", result "pass" and the
// property ("header.d", "example.com"). Method, result and property names lower-cased; values as written.
struct AuthResult
{
    QString method;
    QString result;
    std::vector<std::pair<QString, QString>> properties;

    // The value of the first property of that name ("header.d"), or empty.
    QString property(const QString& name) const;
};

// One Authentication-Results field. authserv_id is lower-cased, and empty for a field that names none
// (some providers begin the field with the first result).
struct AuthResultsField
{
    QString authserv_id;
    std::vector<AuthResult> results;
};

// Reads one field value (folded or not; comments in parentheses are passed over, quoted strings taken
// whole). Never throws: what cannot be read as a result is left out.
AuthResultsField parse_authentication_results(const QByteArray& value);

// The authserv-id of the topmost field (the one the last server wrote), lower-cased; empty when the
// header has none or the field names none.
QString top_authserv_id(const std::vector<QByteArray>& fields);

// What the account's server found. Suspect: DMARC failed, or (without a DMARC result: none, temperror or
// permerror count as none) SPF failed or soft-failed and no DKIM signature of the From domain (or a parent
// domain of it) passed. NoResults: no field of the account's server at the top of the header (or the
// account knows no authserv-id yet), or no DMARC, SPF or DKIM result in it; such mail is judged by its
// sender alone. `summary` lists what was found, "dmarc=fail spf=softfail dkim=none", for the store and
// the log (auth_summary_words turns it into sentences).
struct AuthVerdict
{
    enum class Kind { NoResults, Passed, Suspect };
    Kind kind = Kind::NoResults;
    QString summary;
};

// `fields` in header order, topmost first. The fields of the account's server are the run of fields at
// the top that carry `authserv_id` (compared without regard to case); for each method the topmost result
// counts, and every DKIM result is looked at.
AuthVerdict judge_sender(const std::vector<QByteArray>& fields, const QString& authserv_id,
                         const QString& from_address);

// The summary of a verdict in plain Japanese, one sentence per method and line, for the pending page.
QString auth_summary_words(const QString& summary);

} // namespace mail
