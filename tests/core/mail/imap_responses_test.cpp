/*
 * Runs tables of IMAP response lines through the tokenizer and then through one reader per kind of
 * response, and compares the typed result. A row holds a name, the raw line and the expected
 * value, where an empty optional means that the reader has to turn the line down. Small builder
 * functions keep the expected values short, and the PrintTo overloads make failures readable. The
 * last test takes the lines of all tables again and cuts their token lists at each position, so a
 * new row is covered there as well.
 */
#include "mail/imap_responses.h"
#include "support/qt_print.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

using mail::Capabilities;
using mail::FetchItems;
using mail::ResponseCode;
using mail::ResponseStatus;
using mail::StatusResponse;

// Readable failures: the values of both sides. A set of atoms is a Qt type, found in the global namespace.
void PrintTo(const QSet<QByteArray>& atoms, std::ostream* os)
{
    // A QSet has no fixed order, so the atoms are sorted; otherwise two equal sets could print
    // differently and the real difference would be hard to find.
    QByteArrayList sorted(atoms.begin(), atoms.end());
    std::sort(sorted.begin(), sorted.end());
    *os << '{' << sorted.join(' ').toStdString() << '}';
}

namespace mail {

// Has to be in namespace mail, where GoogleTest finds it through the type of its argument.
void PrintTo(const FetchItems& items, std::ostream* os)
{
    *os << "seq " << items.sequence;
    // Items that are absent are left out of the text. A header that is there but empty still
    // prints as header "", and that is the difference between the NIL rows and the empty literals.
    if (items.uid)
        *os << " uid " << *items.uid;
    if (items.size)
        *os << " size " << *items.size;
    if (items.header)
        *os << " header \"" << items.header->toStdString() << '"';
    if (items.whole)
        *os << " whole \"" << items.whole->toStdString() << '"';
}

// The kind is printed as the number of its enumerator, counted in the order in which the enum
// declares them.
void PrintTo(const ResponseCode& code, std::ostream* os)
{
    *os << '[' << code.name.toStdString() << ' ' << static_cast<int>(code.kind) << ' ' << code.number << ' ';
    ::PrintTo(code.capabilities, os);
    *os << ']';
}

void PrintTo(const StatusResponse& status, std::ostream* os)
{
    *os << "tag \"" << status.tag.toStdString() << "\" status " << static_cast<int>(status.status) << ' ';
    // Without this check a status that carries no code would read an empty optional.
    if (status.code)
        PrintTo(*status.code, os);
    *os << " \"" << status.text.toStdString() << '"';
}

} // namespace mail

namespace {

// The order follows the fields of FetchItems: sequence, uid, size, header, whole. Giving {} leaves
// an item out, so items(6, 11, {}, {}, "hi") is message 6 with UID 11 and a body, but with neither
// size nor header. An empty string in place of {} means that the item came with no bytes.
FetchItems items(quint64 sequence, std::optional<quint64> uid, std::optional<qint64> size = std::nullopt,
                 std::optional<QByteArray> header = std::nullopt,
                 std::optional<QByteArray> whole = std::nullopt)
{
    return FetchItems{sequence, uid, size, std::move(header), std::move(whole)};
}

// Write the atoms in upper case, as the readers return them, with exactly one space between them:
// two spaces in a row would put an empty atom into the set.
Capabilities atoms(const char* spaced)
{
    Capabilities set;
    for (const QByteArray& atom : QByteArray(spaced).split(' '))
        set.insert(atom);
    return set;
}

// Number and capabilities stay at 0 and empty for codes that have none. The same goes for codes of
// kind Other, whose argument is not kept: [HIGHESTMODSEQ 715194045007] is expected with the number
// 0.
ResponseCode code(ResponseCode::Kind kind, const char* name, quint64 number = 0, Capabilities caps = {})
{
    return ResponseCode{kind, name, number, std::move(caps)};
}

// An untagged response, which starts with "*", has an empty tag here.
StatusResponse status(const char* tag, ResponseStatus word, std::optional<ResponseCode> response_code,
                      const char* text)
{
    return StatusResponse{tag, word, std::move(response_code), QString::fromUtf8(text)};
}

// One row of a table for a reader that returns T. A {} in the last place makes the optional itself
// empty, whereas Numbers{} or 0 is a value that was read. Mixing them up turns "rejected" into
// "accepted but empty".
template <typename T> struct Case
{
    // Becomes part of the test's name, so it may hold letters, digits and underscores only and
    // must not repeat within a table.
    const char* name;
    // The raw bytes including the CRLF. A number in braces must match the bytes behind it: "From:
    // a" has 7 and its CRLF 2, hence {9}.
    QByteArray line;
    std::optional<T> expected; // empty: the line is rejected
};

// Without this overload GoogleTest would describe a row by a dump of its bytes.
template <typename T> void PrintTo(const Case<T>& row, std::ostream* os)
{
    *os << row.name;
}

// A generic lambda, so that the same naming function serves tables with different row types.
const auto row_name = [](const auto& row) { return std::string(row.param.name); };

// ---- FETCH ---------------------------------------------------------------------------------------

const QByteArray HEAD = "From: a\r\n";

// Items may come in any order, before or after a literal, and items that are not needed are passed
// over together with their values. A broken item costs the whole response and not just itself. The
// two large numbers end differently: a size of 18446744073709551615 still fits in 64 unsigned bits
// and is capped to 2^48 = 281474976710656, while a UID one higher no longer fits and the line is
// rejected.
const Case<FetchItems> FETCH_LINES[] = {
    {"dovecot_header_phase", "* 1 FETCH (UID 42 RFC822.SIZE 2345 BODY[HEADER] {9}\r\nFrom: a\r\n)\r\n",
     items(1, 42, 2345, HEAD)},
    // Cyrus puts FLAGS first when the message is new to the session.
    {"cyrus_flags_first",
     "* 3 FETCH (FLAGS (\\Recent $NotJunk) UID 7 RFC822.SIZE 12 BODY[HEADER] {9}\r\nFrom: a\r\n)\r\n",
     items(3, 7, 12, HEAD)},
    {"courier_uid_after_the_literal", "* 2 FETCH (BODY[HEADER] {9}\r\nFrom: a\r\n UID 8 RFC822.SIZE 99)\r\n",
     items(2, 8, 99, HEAD)},
    {"rfc822_header_form", "* 4 FETCH (UID 9 RFC822.HEADER {9}\r\nFrom: a\r\n)\r\n", items(4, 9, {}, HEAD)},
    // A field subset is not the header block that the receiver asked for.
    {"header_fields_is_not_the_header_block",
     "* 5 FETCH (UID 10 BODY[HEADER.FIELDS (FROM SUBJECT)] {9}\r\nFrom: a\r\n)\r\n", items(5, 10)},
    {"header_fields_not_is_not_either",
     "* 5 FETCH (UID 10 BODY[HEADER.FIELDS.NOT (RECEIVED)] {9}\r\nFrom: a\r\n)\r\n", items(5, 10)},
    {"text_section_is_not_the_whole_message", "* 5 FETCH (UID 10 BODY[TEXT] {2}\r\nhi)\r\n", items(5, 10)},
    {"whole_message", "* 6 FETCH (UID 11 BODY[] {15}\r\nFrom: a\r\n\r\nhi\r\n)\r\n",
     items(6, 11, {}, {}, "From: a\r\n\r\nhi\r\n")},
    {"rfc822_whole_form", "* 6 FETCH (UID 11 RFC822 {2}\r\nhi)\r\n", items(6, 11, {}, {}, "hi")},
    {"partial_with_origin", "* 7 FETCH (UID 12 BODY[]<0> {3}\r\nabc)\r\n", items(7, 12, {}, {}, "abc")},
    {"empty_literal", "* 2 FETCH (BODY[] {0}\r\n UID 7)\r\n", items(2, 7, {}, {}, "")},
    {"quoted_header", "* 8 FETCH (UID 13 BODY[HEADER] \"X: y\")\r\n", items(8, 13, {}, "X: y")},
    // Dovecot's answer for a message expunged since the search: the item, without data.
    {"dovecot_nil_for_expunged", "* 9 FETCH (UID 14 BODY[HEADER] NIL)\r\n", items(9, 14)},
    {"lower_case_items", "* 1 fetch (uid 5 rfc822.size 3 body[header] {4}\r\nX:\r\n)\r\n",
     items(1, 5, 3, QByteArray("X:\r\n"))},
    {"unsolicited_flags_update", "* 4 FETCH (FLAGS (\\Seen))\r\n", items(4, {})},
    {"other_items_passed_over",
     "* 2 FETCH (UID 5 MODSEQ (12345) INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" BINARY.SIZE[1] 7 "
     "ENVELOPE (NIL \"s\" ((\"N\" NIL \"a\" \"b.example\")) NIL) RFC822.SIZE 44)\r\n",
     items(2, 5, 44)},
    {"keyword_with_bracket_beside_a_section",
     "* 2 FETCH (UID 5 FLAGS (\\Seen foo[1) RFC822.SIZE 9 BODY[HEADER] {4}\r\nX:\r\n)\r\n",
     items(2, 5, 9, QByteArray("X:\r\n"))},
    {"size_capped", "* 1 FETCH (UID 1 RFC822.SIZE 18446744073709551615)\r\n", items(1, 1, qint64(1) << 48)},
    {"odd_spacing", "*  7   FETCH ( UID  8 )  \r\n", items(7, 8)},
    // Rejected: not a FETCH response, or one that breaks the grammar.
    {"exists", "* 12 EXISTS\r\n", {}},
    {"fetch_without_list", "* 1 FETCH\r\n", {}},
    {"no_sequence_number", "* FETCH (UID 1)\r\n", {}},
    {"sequence_not_a_number", "* x FETCH (UID 1)\r\n", {}},
    {"tagged", "A1 FETCH (UID 1)\r\n", {}},
    {"items_not_in_a_list", "* 1 FETCH UID 1\r\n", {}},
    {"uid_without_value", "* 1 FETCH (UID)\r\n", {}},
    {"uid_not_a_number", "* 1 FETCH (UID abc)\r\n", {}},
    {"uid_beyond_64_bits", "* 1 FETCH (UID 18446744073709551616)\r\n", {}},
    {"uid_as_a_list", "* 1 FETCH (UID (1))\r\n", {}},
    {"size_quoted", "* 1 FETCH (UID 1 RFC822.SIZE \"12\")\r\n", {}},
    {"header_as_an_atom", "* 1 FETCH (UID 1 BODY[HEADER] X)\r\n", {}},
    {"header_as_a_list", "* 1 FETCH (UID 1 BODY[HEADER] (X))\r\n", {}},
    {"section_without_value", "* 1 FETCH (UID 1 BODY[HEADER])\r\n", {}},
    {"last_item_without_value", "* 1 FETCH (UID 1 FLAGS)\r\n", {}},
    {"item_name_quoted", "* 1 FETCH (\"UID\" 1)\r\n", {}},
    {"item_name_a_number", "* 1 FETCH (5 UID 1)\r\n", {}},
    {"tokens_after_the_list", "* 1 FETCH (UID 1) extra\r\n", {}},
    {"two_lists", "* 1 FETCH (UID 1) (UID 2)\r\n", {}},
};

// Empty on purpose, like the fixtures below: GoogleTest needs a class of its own for each row type
// and suite name.
class FetchLine : public testing::TestWithParam<Case<FetchItems>>
{
};

TEST_P(FetchLine, reads_as_recorded)
{
    // Both sides are optionals, so this one comparison covers rejected lines as well as values
    // that were read.
    EXPECT_EQ(mail::parse_fetch(mail::parse_response(GetParam().line)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Imap, FetchLine, testing::ValuesIn(FETCH_LINES), row_name);

// ---- SEARCH --------------------------------------------------------------------------------------

using Numbers = std::vector<quint64>;

// A search without hits gives an empty list, while a line that is no SEARCH response gives no list
// at all; a receiver that confused them could take a foreign line for an empty mailbox. One token
// that does not fit rejects the whole line: "1 x 2" does not become 1, nor 1 and 2. The number
// 4294967295 is 2^32 - 1, the highest UID that IMAP allows.
const Case<Numbers> SEARCH_LINES[] = {
    {"dovecot", "* SEARCH 3 17 4294967295\r\n", Numbers{3, 17, 4294967295ULL}},
    {"nothing_found", "* SEARCH\r\n", Numbers{}},
    {"nothing_found_trailing_space", "* SEARCH \r\n", Numbers{}},
    {"lower_case", "* search 5\r\n", Numbers{5}},
    // Order and repeats as the server sent them; the receiver drops repeats.
    {"unsorted_with_repeat", "* SEARCH 9 2 9\r\n", Numbers{9, 2, 9}},
    // A server without ESEARCH answers UID SEARCH this way only; ESEARCH is never asked for.
    {"esearch_is_not_search", "* ESEARCH (TAG \"A3\") UID ALL 1:3\r\n", {}},
    {"zero", "* SEARCH 0\r\n", {}},
    {"atom_among_numbers", "* SEARCH 1 x 2\r\n", {}},
    {"modseq_of_condstore", "* SEARCH 1 (MODSEQ 917162500)\r\n", {}},
    {"tagged", "A1 SEARCH 1\r\n", {}},
    {"sequence_before_search", "* 1 SEARCH\r\n", {}},
};

class SearchLine : public testing::TestWithParam<Case<Numbers>>
{
};

// Also holds the reader to the order of the server, since two vectors are equal only if their
// elements are in the same order.
TEST_P(SearchLine, reads_as_recorded)
{
    EXPECT_EQ(mail::parse_search(mail::parse_response(GetParam().line)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Imap, SearchLine, testing::ValuesIn(SEARCH_LINES), row_name);

// ---- EXISTS --------------------------------------------------------------------------------------

const Case<quint64> EXISTS_LINES[] = {
    {"dovecot", "* 23 EXISTS\r\n", 23},
    {"empty_mailbox", "* 0 EXISTS\r\n", 0},
    {"lower_case", "* 4 exists\r\n", 4},
    {"recent_is_not_exists", "* 4 RECENT\r\n", {}},
    {"expunge_is_not_exists", "* 4 EXPUNGE\r\n", {}},
    {"count_missing", "* EXISTS\r\n", {}},
    {"word_after_count", "* 4 EXISTS now\r\n", {}},
    {"tagged", "A1 4 EXISTS\r\n", {}},
    // "Still here" keep-alive lines of an idling server are no news.
    {"keep_alive", "* OK Still here\r\n", {}},
};

class ExistsLine : public testing::TestWithParam<Case<quint64>>
{
};

// For an empty mailbox the result is the value 0, which differs from no result. Code that uses
// parse_exists has to ask whether there is a value before it looks at the number.
TEST_P(ExistsLine, reads_as_recorded)
{
    EXPECT_EQ(mail::parse_exists(mail::parse_response(GetParam().line)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Imap, ExistsLine, testing::ValuesIn(EXISTS_LINES), row_name);

// The number is the position of a message, and positions start at 1, so 0 is rejected. In EXISTS
// the number is a count and 0 is allowed.
const Case<quint64> EXPUNGE_LINES[] = {
    {"dovecot", "* 3 EXPUNGE\r\n", 3},
    {"zero", "* 0 EXPUNGE\r\n", {}},
    {"exists_is_not_expunge", "* 3 EXISTS\r\n", {}},
    {"tagged", "A1 3 EXPUNGE\r\n", {}},
};

class ExpungeLine : public testing::TestWithParam<Case<quint64>>
{
};

// The numbers differ in meaning between EXISTS and EXPUNGE although the lines look alike, so each
// reader has to turn down the other's word.
TEST_P(ExpungeLine, reads_as_recorded)
{
    EXPECT_EQ(mail::parse_expunge(mail::parse_response(GetParam().line)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Imap, ExpungeLine, testing::ValuesIn(EXPUNGE_LINES), row_name);

// ---- LIST -----------------------------------------------------------------------------------------

using mail::ListEntry;

// Attributes are expected in upper case with their backslash. The delimiter is empty when the
// server sent NIL, and the name holds the bytes as sent, without quotes but with its encoding
// untouched.
ListEntry listed(QSet<QByteArray> attributes, const char* delimiter, const QByteArray& name)
{
    return ListEntry{std::move(attributes), delimiter, name};
}

// The name may arrive as an atom, a quoted string, a literal or plain digits, and all of them end
// up as the same kind of bytes: 2024 is the name "2024" and not a number. Among the attributes a
// number is an error. Upper case applies to the attributes alone, since changing the name would
// point to another mailbox.
const Case<ListEntry> LIST_LINES[] = {
    {"dovecot_junk", "* LIST (\\HasNoChildren \\Junk) \".\" Junk\r\n",
     listed({"\\HASNOCHILDREN", "\\JUNK"}, ".", "Junk")},
    // Gmail's folders sit below "[Gmail]", quoted; the Japanese name is modified UTF-7.
    {"gmail_quoted_hierarchy", "* LIST (\\HasNoChildren \\Junk) \"/\" \"[Gmail]/&j,dg0TDhMPww6w-\"\r\n",
     listed({"\\HASNOCHILDREN", "\\JUNK"}, "/", "[Gmail]/&j,dg0TDhMPww6w-")},
    {"no_attributes_name_with_space", "* LIST () \"/\" \"Spam Mail\"\r\n", listed({}, "/", "Spam Mail")},
    {"name_as_literal", "* LIST () \"/\" {4}\r\nSpam\r\n", listed({}, "/", "Spam")},
    {"nil_delimiter", "* LIST (\\Noselect) NIL \"\"\r\n", listed({"\\NOSELECT"}, "", "")},
    {"digits_are_a_name", "* LIST () \".\" 2024\r\n", listed({}, ".", "2024")},
    // LIST-EXTENDED may follow the name with extended data.
    {"extended_data_after_the_name", "* LIST (\\Junk) \"/\" Junk (\"CHILDINFO\" (\"SUBSCRIBED\"))\r\n",
     listed({"\\JUNK"}, "/", "Junk")},
    {"lsub_is_not_list", "* LSUB () \"/\" Junk\r\n", {}},
    {"name_missing", "* LIST () \"/\"\r\n", {}},
    {"attributes_not_a_list", "* LIST \\Junk \"/\" Junk\r\n", {}},
    {"number_among_attributes", "* LIST (1) \"/\" Junk\r\n", {}},
    {"tagged", "A1 LIST () \"/\" Junk\r\n", {}},
};

class ListLine : public testing::TestWithParam<Case<ListEntry>>
{
};

// Attributes are compared as a set, so their order on the line does not matter, but the name and
// the delimiter must match byte for byte.
TEST_P(ListLine, reads_as_recorded)
{
    EXPECT_EQ(mail::parse_list(mail::parse_response(GetParam().line)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Imap, ListLine, testing::ValuesIn(LIST_LINES), row_name);

// ---- Status responses and their codes ------------------------------------------------------------

using K = ResponseCode::Kind;
using S = ResponseStatus;

// OK, NO and BAD may stand behind a tag or "*", but BYE and PREAUTH behind "*" only. Words and
// code names are read without regard to case and code names come back in upper case, while the tag
// stays as written, as in "a2". The text is what follows the code, without the space between them;
// a line that ends after the word has an empty text.
const Case<StatusResponse> STATUS_LINES[] = {
    {"dovecot_uidvalidity", "* OK [UIDVALIDITY 1700000000] UIDs valid\r\n",
     status("", S::Ok, code(K::UidValidity, "UIDVALIDITY", 1700000000), "UIDs valid")},
    {"cyrus_uidvalidity", "* OK [UIDVALIDITY 1700000000] Ok\r\n",
     status("", S::Ok, code(K::UidValidity, "UIDVALIDITY", 1700000000), "Ok")},
    {"uidnext", "* OK [UIDNEXT 4392] Predicted next UID\r\n",
     status("", S::Ok, code(K::UidNext, "UIDNEXT", 4392), "Predicted next UID")},
    {"lower_case_code", "* ok [uidnext 7] next\r\n",
     status("", S::Ok, code(K::UidNext, "UIDNEXT", 7), "next")},
    {"dovecot_examine_done", "A0003 OK [READ-ONLY] Examine completed (0.001 + 0.000 secs).\r\n",
     status("A0003", S::Ok, code(K::Other, "READ-ONLY"), "Examine completed (0.001 + 0.000 secs).")},
    {"permanentflags", "* OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] Flags permitted.\r\n",
     status("", S::Ok, code(K::Other, "PERMANENTFLAGS"), "Flags permitted.")},
    {"highestmodseq", "* OK [HIGHESTMODSEQ 715194045007] Highest\r\n",
     status("", S::Ok, code(K::Other, "HIGHESTMODSEQ"), "Highest")},
    {"login_refused", "A0007 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n",
     status("A0007", S::No, code(K::Other, "AUTHENTICATIONFAILED"), "Authentication failed.")},
    {"bad_without_code", "A0004 BAD Error in IMAP command UID FETCH: Invalid uidset\r\n",
     status("A0004", S::Bad, {}, "Error in IMAP command UID FETCH: Invalid uidset")},
    {"lower_case_status", "a2 bad unknown command\r\n", status("a2", S::Bad, {}, "unknown command")},
    {"without_text", "* OK\r\n", status("", S::Ok, {}, "")},
    {"dovecot_bye", "* BYE Logging out\r\n", status("", S::Bye, {}, "Logging out")},
    {"dovecot_bye_idle", "* BYE Disconnected for inactivity.\r\n",
     status("", S::Bye, {}, "Disconnected for inactivity.")},
    {"cyrus_bye", "* BYE LOGOUT received\r\n", status("", S::Bye, {}, "LOGOUT received")},
    {"courier_bye", "* BYE Courier-IMAP server shutting down\r\n",
     status("", S::Bye, {}, "Courier-IMAP server shutting down")},
    {"bye_in_japanese", "* BYE \xe3\x81\x95\xe3\x82\x88\xe3\x81\xaa\xe3\x82\x89\r\n",
     status("", S::Bye, {}, "さよなら")},
    {"preauth", "* PREAUTH [CAPABILITY IMAP4rev1 IDLE] Logged in as me\r\n",
     status("", S::Preauth, code(K::Capability, "CAPABILITY", 0, atoms("IMAP4REV1 IDLE")),
            "Logged in as me")},
    // A status response with a code that cannot be read is still a status response.
    {"unreadable_code_left_out", "* OK [UIDVALIDITY abc] UIDs valid\r\n",
     status("", S::Ok, {}, "UIDs valid")},
    // Rejected.
    {"tagged_bye", "A1 BYE bye\r\n", {}},
    {"tagged_preauth", "A1 PREAUTH hi\r\n", {}},
    {"exists", "* 3 EXISTS\r\n", {}},
    {"capability_line", "* CAPABILITY IMAP4rev1\r\n", {}},
    {"continuation", "+ Ready for literal data\r\n", {}},
    {"unknown_word", "A1 DONE fine\r\n", {}},
};

class StatusLine : public testing::TestWithParam<Case<StatusResponse>>
{
};

// Puts three readers on the same response, as they have to agree with each other: one that calls a
// line OK while another rejects it would lead callers in different directions.
TEST_P(StatusLine, reads_as_recorded)
{
    const mail::ImapResponse response = mail::parse_response(GetParam().line);
    const std::optional<StatusResponse> parsed = mail::parse_status(response);
    EXPECT_EQ(parsed, GetParam().expected);
    // For a rejected line the left operand of && is false, so is_ok() has to be false as well.
    // PREAUTH, NO, BAD and BYE are not OK either.
    EXPECT_EQ(mail::is_ok(response), parsed && parsed->status == S::Ok);
    // The guard is needed because the code is reached through the optional, which is empty for
    // rejected lines.
    if (parsed) {
        EXPECT_EQ(mail::parse_code(response), parsed->code);
    }
}

INSTANTIATE_TEST_SUITE_P(Imap, StatusLine, testing::ValuesIn(STATUS_LINES), row_name);

// Codes whose argument is missing or of the wrong kind; the status around them stays readable.
const Case<ResponseCode> UNREADABLE_CODES[] = {
    {"no_code", "* OK ready\r\n", {}},
    {"uidvalidity_without_number", "* OK [UIDVALIDITY] x\r\n", {}},
    {"uidvalidity_atom", "* OK [UIDVALIDITY abc] x\r\n", {}},
    {"uidvalidity_zero", "* OK [UIDVALIDITY 0] x\r\n", {}},
    {"uidvalidity_two_numbers", "* OK [UIDVALIDITY 5 6] x\r\n", {}},
    {"uidvalidity_beyond_64_bits", "* OK [UIDVALIDITY 18446744073709551616] x\r\n", {}},
    {"uidnext_quoted", "* OK [UIDNEXT \"5\"] x\r\n", {}},
    {"capability_empty", "* OK [CAPABILITY] ready\r\n", {}},
    {"capability_quoted_atom", "* OK [CAPABILITY IMAP4rev1 \"IDLE\"] ready\r\n", {}},
    {"name_not_an_atom", "* OK [123] x\r\n", {}},
    {"name_quoted", "* OK [\"UIDNEXT\" 5] x\r\n", {}},
};

// The rows leave the expected value empty, so the test spells out std::nullopt itself and uses
// nothing but the line.
class UnreadableCode : public testing::TestWithParam<Case<ResponseCode>>
{
};

// A code that cannot be read must not cost the status around it: "* OK [UIDVALIDITY 0] x" is still
// an OK, just without a code. Without that, an odd code could make a command that succeeded look
// unanswered.
TEST_P(UnreadableCode, is_left_out)
{
    const mail::ImapResponse response = mail::parse_response(GetParam().line);
    EXPECT_EQ(mail::parse_code(response), std::nullopt);
    const std::optional<StatusResponse> parsed = mail::parse_status(response);
    // ASSERT and not EXPECT, as the next lines reach through the optional and must not run when it
    // is empty.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->status, S::Ok);
    EXPECT_EQ(parsed->code, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Imap, UnreadableCode, testing::ValuesIn(UNREADABLE_CODES), row_name);

// ---- CAPABILITY ----------------------------------------------------------------------------------

const Case<Capabilities> CAPABILITY_LINES[] = {
    {"dovecot_greeting_code",
     "* OK [CAPABILITY IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+ STARTTLS AUTH=PLAIN] "
     "Dovecot (Debian) ready.\r\n",
     atoms("IMAP4REV1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+ STARTTLS AUTH=PLAIN")},
    {"cyrus_greeting_code",
     "* OK [CAPABILITY IMAP4rev1 LITERAL+ ID ENABLE STARTTLS AUTH=PLAIN AUTH=LOGIN SASL-IR] mail.example.org "
     "Cyrus IMAP 3.6.1 server ready\r\n",
     atoms("IMAP4REV1 LITERAL+ ID ENABLE STARTTLS AUTH=PLAIN AUTH=LOGIN SASL-IR")},
    {"courier_greeting_code",
     "* OK [CAPABILITY IMAP4rev1 UIDPLUS CHILDREN NAMESPACE THREAD=ORDEREDSUBJECT THREAD=REFERENCES SORT "
     "QUOTA IDLE ACL ACL2=UNION STARTTLS] Courier-IMAP ready. Copyright 1998-2018 Double Precision, Inc.  "
     "See COPYING for distribution information.\r\n",
     atoms("IMAP4REV1 UIDPLUS CHILDREN NAMESPACE THREAD=ORDEREDSUBJECT THREAD=REFERENCES SORT QUOTA IDLE ACL "
           "ACL2=UNION STARTTLS")},
    {"dovecot_line",
     "* CAPABILITY IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE SORT SPECIAL-USE LITERAL+ "
     "APPENDLIMIT=35651584 I18NLEVEL=1\r\n",
     atoms("IMAP4REV1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE SORT SPECIAL-USE LITERAL+ APPENDLIMIT=35651584 "
           "I18NLEVEL=1")},
    {"plain_port_before_starttls", "* CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED\r\n",
     atoms("IMAP4REV1 STARTTLS LOGINDISABLED")},
    {"lower_case_atoms", "* capability imap4rev1 idle auth=plain\r\n", atoms("IMAP4REV1 IDLE AUTH=PLAIN")},
    {"after_login_in_the_tagged_ok", "A0001 OK [CAPABILITY IMAP4rev1 IDLE MOVE] Logged in\r\n",
     atoms("IMAP4REV1 IDLE MOVE")},
    {"preauth_greeting", "* PREAUTH [CAPABILITY IMAP4rev1] ready\r\n", atoms("IMAP4REV1")},
    // Rejected: no atoms, a non-atom among them, or no capabilities at all.
    {"empty_line", "* CAPABILITY\r\n", {}},
    {"empty_code", "* OK [CAPABILITY] ready\r\n", {}},
    {"quoted_among_atoms", "* CAPABILITY IMAP4rev1 \"IDLE\"\r\n", {}},
    {"list_among_atoms", "* CAPABILITY IMAP4rev1 (IDLE)\r\n", {}},
    {"tagged_line", "A1 CAPABILITY IMAP4rev1\r\n", {}},
    {"other_code", "* OK [READ-ONLY] done\r\n", {}},
    {"plain_greeting", "* OK IMAP4rev1 Service Ready\r\n", {}},
};

// Capabilities are found in two forms: in an untagged CAPABILITY line, or in the code of a status
// response, be it the greeting, a PREAUTH or the tagged OK after a login. A tagged line with the
// word CAPABILITY is neither of these.
class CapabilityLine : public testing::TestWithParam<Case<Capabilities>>
{
};

// One token that is not an atom rejects the whole list: IMAP4rev1 followed by a quoted "IDLE"
// gives nothing, not a set with just IMAP4REV1. A shortened set would look complete to the caller
// and hide what the server offers.
TEST_P(CapabilityLine, reads_as_recorded)
{
    EXPECT_EQ(mail::parse_capabilities(mail::parse_response(GetParam().line)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Imap, CapabilityLine, testing::ValuesIn(CAPABILITY_LINES), row_name);

// ---- Cut token lists -----------------------------------------------------------------------------

// The tokenizer hands over whole responses only, but the readers must not lean on that to stay inside
// the token list: every recorded line cut after any token is read without a fault.
TEST(ImapResponses, token_lists_cut_anywhere_are_read_safely)
{
    QByteArrayList lines;
    // Generic because the tables have different row types; the lines are the one thing needed from
    // them. A new table has to be added to the calls below to take part.
    const auto add = [&lines](const auto& table) {
        for (const auto& row : table)
            lines << row.line;
    };
    add(FETCH_LINES);
    add(SEARCH_LINES);
    add(EXISTS_LINES);
    add(EXPUNGE_LINES);
    add(STATUS_LINES);
    add(UNREADABLE_CODES);
    add(CAPABILITY_LINES);
    add(LIST_LINES);
    for (const QByteArray& line : lines) {
        const mail::ImapResponse whole = mail::parse_response(line);
        // Asked of the whole response first, since the check at the end of the loop means
        // something only for lines that were a FETCH to begin with.
        const bool is_fetch = mail::parse_fetch(whole).has_value();
        // Runs from no tokens at all up to and including the full list, so a response of 3 tokens
        // is read 4 times.
        for (std::size_t cut = 0; cut <= whole.tokens.size(); ++cut) {
            // Only the token list is shortened; the line stays whole. The tokens are copied into a
            // vector of their own that ends at the cut, so reading on past it leaves the vector
            // and does not quietly find the next token.
            const mail::ImapResponse part{line, {whole.tokens.begin(), whole.tokens.begin() + cut}};
            // Kept for the check below, whereas the results of the other readers are thrown away:
            // for them the test asks only that they return, whatever the answer.
            const std::optional<FetchItems> fetch = mail::parse_fetch(part);
            (void)mail::parse_search(part);
            (void)mail::parse_exists(part);
            (void)mail::parse_expunge(part);
            (void)mail::parse_status(part);
            (void)mail::parse_capabilities(part);
            (void)mail::parse_list(part);
            (void)mail::is_ok(part);
            // A FETCH list cut before its ")" is not a FETCH response.
            if (is_fetch && cut < whole.tokens.size()) {
                // The full list is left out by the condition above, as there the FETCH has its
                // closing parenthesis and is read normally.
                EXPECT_EQ(fetch, std::nullopt) << line.toStdString() << " cut after " << cut;
            }
        }
    }
}

} // namespace
