/*
 * Checks how the Authentication-Results fields of a message become a verdict on its From address,
 * and how that verdict is put into words. The table runs whole header blocks through
 * decode_header_block() and hands the collected fields and the sender address to judge_sender(),
 * so reading and judging are tested together. The single tests after it take the steps apart:
 * collecting the raw fields, finding the server's id, parsing one field and wording the summary.
 * The tests share no changing state and can run in any order.
 */
#include "mail/auth_results.h"
#include "mail/header_fields.h"
#include "mail/mime_decode.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using Kind = mail::AuthVerdict::Kind;

// A whole header block as the first fetch phase reads it, the account's authserv-id, and what the
// account's server is taken to have found about the From address.
struct BlockCase
{
    const char* name;
    const char* block;
    // Compared with the id in the topmost field. An empty one stands for an account whose server
    // id is not known, and then no field counts, whatever it says.
    const char* authserv_id;
    // NoResults is kept apart from Suspect: a message without usable results is not held against
    // its sender.
    Kind kind;
    // The order is fixed as dmarc, spf, dkim, whatever the order in the field. DMARC and SPF are
    // left out when the server gave no result for them, while DKIM is then written as none. It is
    // also none when the only passing signature belongs to an unrelated domain: dkim=pass for
    // mailer.example.net says nothing about a From at example.co.jp. With no usable result at all
    // the summary is empty.
    const char* summary;
};

// In these rows a DMARC pass or fail settles the verdict, and SPF and DKIM are then only reported.
// Otherwise an SPF fail or softfail makes the sender suspect unless DKIM passed for the From
// domain or a parent of it. Results are gathered per method across the server's fields: in
// two_fields_topmost_counts, dmarc=pass comes from the first field and spf=fail from the second,
// whose dmarc=fail is ignored, so the sender passes. The position of a foreign field matters:
// below the server's own it is skipped, on top it leaves no results.
const BlockCase BLOCKS[] = {
    {"gmail_pass",
     "Delivered-To: me@gmail.com\r\n"
     "Received: by 2002:a05:6a10:1234 with SMTP id abc; Mon, 3 Mar 2025 01:00:00 -0800 (PST)\r\n"
     "Authentication-Results: mx.google.com;\r\n"
     "       dkim=pass header.i=@example.co.jp header.s=s1 header.b=Ab3dEf9h;\r\n"
     "       spf=pass (google.com: domain of boss@example.co.jp designates 192.0.2.10 as permitted sender)"
     " smtp.mailfrom=boss@example.co.jp;\r\n"
     "       dmarc=pass (p=REJECT sp=REJECT dis=NONE) header.from=example.co.jp\r\n"
     "From: =?UTF-8?B?5LiK5Y+4?= <boss@example.co.jp>\r\n"
     "Subject: hello\r\n\r\n",
     "mx.google.com", Kind::Passed, "dmarc=pass spf=pass dkim=pass"},
    {"gmail_dmarc_fail",
     "Authentication-Results: mx.google.com;\r\n"
     "       spf=softfail (google.com: domain of transitioning boss@example.co.jp does not designate"
     " 203.0.113.7 as permitted sender) smtp.mailfrom=boss@example.co.jp;\r\n"
     "       dmarc=fail (p=QUARANTINE sp=QUARANTINE dis=QUARANTINE) header.from=example.co.jp\r\n"
     "From: boss@example.co.jp\r\n\r\n",
     "mx.google.com", Kind::Suspect, "dmarc=fail spf=softfail dkim=none"},
    // Without a DMARC result the SPF failure alone decides, unless a signature of the From domain passed.
    {"spf_softfail_without_dmarc",
     "Authentication-Results: mx.google.com; spf=softfail smtp.mailfrom=example.co.jp\r\n"
     "From: boss@example.co.jp\r\n\r\n",
     "mx.google.com", Kind::Suspect, "spf=softfail dkim=none"},
    {"spf_fail_dkim_of_from_domain",
     "Authentication-Results: mx.google.com; spf=fail smtp.mailfrom=bounce.example.net;\r\n"
     " dkim=pass header.d=example.co.jp\r\nFrom: boss@example.co.jp\r\n\r\n",
     "mx.google.com", Kind::Passed, "spf=fail dkim=pass"},
    {"spf_fail_dkim_of_other_domain",
     "Authentication-Results: mx.google.com; spf=fail smtp.mailfrom=example.co.jp;\r\n"
     " dkim=pass header.d=mailer.example.net\r\nFrom: boss@example.co.jp\r\n\r\n",
     "mx.google.com", Kind::Suspect, "spf=fail dkim=none"},
    // A parent domain's signature (header.i) counts for a subdomain's From.
    {"spf_fail_dkim_of_parent_domain",
     "Authentication-Results: mx.google.com; spf=fail smtp.mailfrom=news.example.co.jp;\r\n"
     " dkim=pass header.i=@example.co.jp\r\nFrom: news@news.example.co.jp\r\n\r\n",
     "mx.google.com", Kind::Passed, "spf=fail dkim=pass"},
    // A domain that only ends like the From domain is no parent of it.
    {"dkim_of_lookalike_domain",
     "Authentication-Results: mx.google.com; spf=fail; dkim=pass header.d=co.jp.example.net\r\n"
     "From: boss@example.co.jp\r\n\r\n",
     "mx.google.com", Kind::Suspect, "spf=fail dkim=none"},
    {"dmarc_none_is_no_dmarc_result",
     "Authentication-Results: mx.google.com; dmarc=none header.from=example.co.jp;\r\n"
     " spf=softfail smtp.mailfrom=example.co.jp\r\nFrom: boss@example.co.jp\r\n\r\n",
     "mx.google.com", Kind::Suspect, "dmarc=none spf=softfail dkim=none"},
    {"dmarc_pass_outweighs_spf",
     "Authentication-Results: mx.google.com; dmarc=pass; spf=softfail\r\nFrom: boss@example.co.jp\r\n\r\n",
     "mx.google.com", Kind::Passed, "dmarc=pass spf=softfail dkim=none"},
    {"no_result", "Authentication-Results: mx.google.com; none\r\nFrom: boss@example.co.jp\r\n\r\n",
     "mx.google.com", Kind::NoResults, ""},
    {"no_field", "Received: from a by b\r\nFrom: boss@example.co.jp\r\n\r\n", "mx.google.com",
     Kind::NoResults, ""},
    // Anyone can write a field into the message they send: another id changes nothing.
    {"forged_field_with_foreign_id",
     "Authentication-Results: mail.attacker.example; dmarc=fail; spf=fail\r\n"
     "From: boss@example.co.jp\r\n\r\n",
     "mx.google.com", Kind::NoResults, ""},
    {"forged_pass_below_the_servers_fail",
     "Authentication-Results: mx.google.com; dmarc=fail header.from=example.co.jp\r\n"
     "Received: from attacker.example by relay.example\r\n"
     "Authentication-Results: attacker.example; dmarc=pass; spf=pass; dkim=pass header.d=example.co.jp\r\n"
     "From: boss@example.co.jp\r\n\r\n",
     "mx.google.com", Kind::Suspect, "dmarc=fail dkim=none"},
    // Two fields of the server: for each method the topmost result counts.
    {"two_fields_topmost_counts",
     "Authentication-Results: mx.google.com; dmarc=pass header.from=example.co.jp\r\n"
     "Authentication-Results: mx.google.com; dmarc=fail; spf=fail\r\n"
     "From: boss@example.co.jp\r\n\r\n",
     "mx.google.com", Kind::Passed, "dmarc=pass spf=fail dkim=none"},
    // The server's own field is the topmost one: a field another host wrote above it hides it.
    {"foreign_field_on_top",
     "Authentication-Results: relay.example.net; spf=pass\r\n"
     "Authentication-Results: mx.google.com; dmarc=fail\r\nFrom: boss@example.co.jp\r\n\r\n",
     "mx.google.com", Kind::NoResults, ""},
    {"id_compared_without_case",
     "Authentication-Results: MX.Google.COM; DMARC=Fail\r\nFrom: boss@example.co.jp\r\n\r\n", "mx.google.com",
     Kind::Suspect, "dmarc=fail dkim=none"},
    {"account_without_id",
     "Authentication-Results: mx.google.com; dmarc=fail\r\nFrom: boss@example.co.jp\r\n\r\n", "",
     Kind::NoResults, ""},
    // Outlook begins the field with its first result and names no authserv-id: nothing says which
    // server wrote it, so it is not taken as the account's server's verdict.
    {"outlook_without_id",
     "Authentication-Results: spf=fail (sender IP is 203.0.113.9)\r\n"
     " smtp.mailfrom=example.co.jp; dkim=none (message not signed)\r\n"
     " header.d=none;dmarc=fail action=none header.from=example.co.jp;compauth=fail\r\n"
     " reason=001\r\nFrom: boss@example.co.jp\r\n\r\n",
     "outlook.com", Kind::NoResults, ""},
    {"outlook_with_id",
     "Authentication-Results: outlook.office365.com; spf=pass (sender IP is 192.0.2.44)\r\n"
     " smtp.mailfrom=example.co.jp; dkim=pass (signature was verified)\r\n"
     " header.d=example.co.jp;dmarc=pass action=none header.from=example.co.jp;compauth=pass\r\n"
     " reason=100\r\nFrom: boss@example.co.jp\r\n\r\n",
     "outlook.office365.com", Kind::Passed, "dmarc=pass spf=pass dkim=pass"},
    {"yahoo_japan_softfail",
     "Authentication-Results: yahoo.co.jp; spf=softfail smtp.mailfrom=example.co.jp;\r\n"
     "\tdkim=neutral (no signature) header.i=@example.co.jp; dmarc=fail header.from=example.co.jp\r\n"
     "From: \"上司\" <boss@example.co.jp>\r\n\r\n",
     "yahoo.co.jp", Kind::Suspect, "dmarc=fail spf=softfail dkim=neutral"},
    // Postfix milters on a Dovecot/Pigeonhole host: a field per checker, a version number, tabs,
    // quoted values and comments with parentheses inside.
    {"milters_on_a_dovecot_host",
     "Return-Path: <boss@example.co.jp>\r\n"
     "Delivered-To: me@example.org\r\n"
     "Authentication-Results: mail.example.org; dmarc=fail (p=quarantine dis=none)"
     " header.from=example.co.jp\r\n"
     "Authentication-Results: mail.example.org;\r\n"
     "\tdkim=fail reason=\"signature verification failed\" (2048-bit key; unprotected key (test))\r\n"
     "\theader.d=example.co.jp header.i=@example.co.jp header.b=\"AbC12dEf\"; dkim-atps=neutral\r\n"
     "Authentication-Results: mail.example.org 1; spf=softfail (domain owner discourages use of this"
     " host) smtp.mailfrom=example.co.jp\r\n"
     "From: boss@example.co.jp\r\n\r\n",
     "mail.example.org", Kind::Suspect, "dmarc=fail spf=softfail dkim=fail"},
    {"method_version_and_quoted_id",
     "Authentication-Results: \"mail.example.org\"; spf/1 = pass smtp.mailfrom=example.co.jp;\r\n"
     " dkim/1=pass header.d=\"example.co.jp\"\r\nFrom: boss@example.co.jp\r\n\r\n",
     "mail.example.org", Kind::Passed, "spf=pass dkim=pass"},
};

// Makes a failure name the row; GoogleTest would otherwise print the bytes of the struct, which
// are mostly pointers.
void PrintTo(const BlockCase& row, std::ostream* os)
{
    *os << row.name;
}

class ServerVerdict : public testing::TestWithParam<BlockCase>
{
};

// The sender address comes from the same decoded block as the results, so the From forms in the
// table, such as an encoded or quoted display name, must be reduced to the bare address before
// domains can be compared. Kind and summary are checked separately, so one failing still shows the
// other.
TEST_P(ServerVerdict, judges_the_from_address_by_the_accounts_server)
{
    const BlockCase& row = GetParam();
    const mail::HeaderSummary header = mail::decode_header_block(row.block);
    const mail::AuthVerdict verdict = mail::judge_sender(
        header.authentication_results, QString::fromUtf8(row.authserv_id), header.sender_address);
    EXPECT_EQ(verdict.kind, row.kind);
    EXPECT_EQ(verdict.summary, QString::fromUtf8(row.summary));
}

INSTANTIATE_TEST_SUITE_P(AuthResults, ServerVerdict, testing::ValuesIn(BLOCKS),
                         [](const auto& row) { return std::string(row.param.name); });

// The second field has a lower-case name and is still found, so names are matched without case.
// Its value keeps the line break and the space of the folded line, while the space after the colon
// is dropped. The last line looks like a third field but stands after the blank line, in the body,
// and must not be read.
TEST(AuthResults, header_reader_keeps_every_field_in_order_with_its_folding)
{
    const QByteArray block = "Authentication-Results: a.example; spf=pass\r\n"
                             "Subject: s\r\n"
                             "authentication-results: b.example;\r\n dkim=fail\r\n"
                             "\r\n"
                             "Authentication-Results: body.example; dmarc=pass\r\n";
    const mail::HeaderFields fields = mail::read_header_fields(block);
    // Stops the test on a wrong count, since the next lines index both entries.
    ASSERT_EQ(fields.authentication_results.size(), 2u);
    EXPECT_EQ(fields.authentication_results[0], "a.example; spf=pass");
    EXPECT_EQ(fields.authentication_results[1], "b.example;\r\n dkim=fail");
}

// The id is lower-cased and a version number after it is dropped: "mail.example.org 1" gives
// mail.example.org. A value that begins with a result, holds only a comment, or is missing because
// there are no fields gives no id. In the first row the second field names other.example, which
// must not be used.
TEST(AuthResults, learns_the_id_of_the_topmost_field)
{
    const struct
    {
        std::vector<QByteArray> fields;
        QString id;
    } rows[] = {
        {{"MX.Google.com; dmarc=pass", "other.example; spf=fail"}, QStringLiteral("mx.google.com")},
        {{"mail.example.org 1; spf=pass"}, QStringLiteral("mail.example.org")},
        {{"spf=pass (sender IP is 192.0.2.1) smtp.mailfrom=example.jp"}, QString()}, // names none
        {{"(comment only)"}, QString()},
        {{}, QString()},
    };
    // A null and an empty QString compare equal in Qt, so the rows without an id accept either.
    for (const auto& row : rows)
        EXPECT_EQ(mail::top_authserv_id(row.fields), row.id) << row.fields.size();
}

TEST(AuthResults, parser_reads_properties_and_passes_over_what_it_cannot_read)
{
    const mail::AuthResultsField field = mail::parse_authentication_results(
        "mx.example; = broken; dkim=pass (good (nested) sig) header.d=example.jp header.b=\"a;b\";"
        " spf; auth=pass smtp.auth=user@example.jp");
    EXPECT_EQ(field.authserv_id, QStringLiteral("mx.example"));
    ASSERT_EQ(field.results.size(), 2u);
    EXPECT_EQ(field.results[0].method, QStringLiteral("dkim"));
    EXPECT_EQ(field.results[0].property(QStringLiteral("header.d")), QStringLiteral("example.jp"));
    EXPECT_EQ(field.results[0].property(QStringLiteral("header.b")), QStringLiteral("a;b"));
    EXPECT_EQ(field.results[1].method, QStringLiteral("auth"));
    EXPECT_EQ(field.results[1].property(QStringLiteral("smtp.auth")), QStringLiteral("user@example.jp"));
}

// The input has the form of the summary that judge_sender() returns, so a change to that format
// has to be made here too. Each result becomes one sentence on its own line, in the order given,
// with no line break after the last. The text for dkim=none speaks of a missing signature of the
// sender's domain, not of any signature, which also fits a message signed only by another domain.
TEST(AuthResults, summary_reads_as_plain_japanese)
{
    EXPECT_EQ(mail::auth_summary_words(QStringLiteral("dmarc=fail spf=softfail dkim=none")),
              QStringLiteral("差出人のドメインの認証に失敗しました（DMARC）。\n"
                             "送信サーバーは差出人のドメインに認められていないようです（SPF）。\n"
                             "差出人のドメインの電子署名がありません（DKIM）。"));
}

} // namespace
