#include "mail/header_start.h"
#include "mail/mime_decode.h"
#include "support/qt_print.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

namespace {

struct StartCase
{
    const char* name;
    QByteArray raw;
    QByteArray readable;
};

const StartCase STARTS[] = {
    {"ordinary_block_unchanged", "From: a@x.example\r\n\r\nbody\r\n", "From: a@x.example\r\n\r\nbody\r\n"},
    {"byte_order_mark",
     "\xEF\xBB\xBF"
     "From: a@x.example\r\n\r\n",
     "From: a@x.example\r\n\r\n"},
    {"blank_lines_of_spaces_and_tabs", "   \r\n\t\n  \r\nFrom: a@x.example\n\n", "From: a@x.example\n\n"},
    {"indented_first_field", "  From: a@x.example\r\n", "From: a@x.example\r\n"},
    {"mark_then_blank_line", "\xEF\xBB\xBF \r\nFrom: a@x.example\r\n", "From: a@x.example\r\n"},
    {"bare_cr_line_ends", "From: a@x.example\rSubject: s\r\rbody\r",
     "From: a@x.example\r\nSubject: s\r\n\r\nbody\r\n"},
    // With any LF present a CR is not a line end of its own: mixed messages keep their bytes.
    {"cr_kept_when_lf_present", "From: a@x.example\r\nX: a\rb\n\n", "From: a@x.example\r\nX: a\rb\n\n"},
    // CRs before CRLF are part of the line end, in the header and the body alike; a CR elsewhere stays.
    {"cr_cr_lf_line_ends", "From: a@x.example\r\r\nX: a\rb\r\r\r\n\r\r\nbody\r\r\n\r",
     "From: a@x.example\r\nX: a\rb\r\n\r\nbody\r\n\r"},
    // Only the start counts: later folding and blank lines are the message's own.
    {"folding_after_the_first_field_kept", "From: a@x.example\r\n Name\r\n\r\n  body\r\n",
     "From: a@x.example\r\n Name\r\n\r\n  body\r\n"},
    {"empty", "", ""},
    {"white_space_only", " \r\n\t", ""},
};

void PrintTo(const StartCase& row, std::ostream* os)
{
    *os << row.name;
}

class HeaderStart : public testing::TestWithParam<StartCase>
{
};

TEST_P(HeaderStart, becomes_readable)
{
    EXPECT_EQ(mail::readable_header_start(GetParam().raw), GetParam().readable);
}

INSTANTIATE_TEST_SUITE_P(Mail, HeaderStart, testing::ValuesIn(STARTS),
                         [](const auto& row) { return std::string(row.param.name); });

// Real messages with such starts give their sender from the header block alone and from the whole
// message, and the stored bytes stay as they came.
TEST(HeaderStartCorpus, real_messages_give_their_sender)
{
    const std::pair<const char*, const char*> files[] = {
        {"jhillyerd-enmime/low-quality/bad-header-start.raw.eml", "james@makita.skynet"},
        {"mailgun-flanker/messages/iphone.eml", "someone@somewhere.com"},
        {"php-mime-mail-parser-php-mime-mail-parser/mails/m0011.eml", "name@company.com"},
        {"joruri-joruri-mail/charset/utf-8-8bit.eml", "admin@localhost"},
        {"sisimai-set-of-emails/mac/lhost-biglobe-01.eml", "postmaster@biglobe.ne.jp"},
    };
    for (const auto& [path, sender] : files) {
        SCOPED_TRACE(path);
        const QByteArray raw = test_support::test_data(QStringLiteral("corpus/") + path);
        ASSERT_FALSE(raw.isEmpty());
        EXPECT_EQ(mail::decode_header_block(raw).sender_address, QString::fromLatin1(sender));
        const mail::MailMessage message = mail::decode_message(QStringLiteral("1"), raw);
        EXPECT_EQ(message.sender_address, QString::fromLatin1(sender));
        EXPECT_EQ(message.raw_bytes, raw);
    }
}

} // namespace
