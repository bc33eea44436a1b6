/*
 * Checks SASL messages byte for byte against literals: the table rows call the builders during
 * static initialisation, and one parameterised test compares each row.
 */
#include "mail/sasl.h"

#include <gtest/gtest.h>

namespace {

struct SaslMessageCase
{
    const char* name;
    QByteArray message;
    QByteArray expected;
};

// The plain row passes its length, 1 + 6 + 1 + 9 = 17, because a bare literal would end at its
// leading NUL. Literals are cut after \x01 since a hex escape also swallows hex digits that
// follow, such as the 'a' of auth.
const SaslMessageCase MESSAGES[] = {
    // UTF-8, no authorization identity (RFC 4616)
    {"plain_japanese", mail::sasl_plain(QStringLiteral("u@x.jp"), QStringLiteral("合言葉")),
     QByteArray("\0u@x.jp\0\xe5\x90\x88\xe8\xa8\x80\xe8\x91\x89", 17)},
    {"xoauth2", mail::sasl_xoauth2(QStringLiteral("u@x.jp"), QStringLiteral("tok")),
     "user=u@x.jp\x01"
     "auth=Bearer tok\x01\x01"},
    {"oauthbearer",
     mail::sasl_oauthbearer(QStringLiteral("u@x.jp"), QStringLiteral("imap.x.jp"), 993,
                            QStringLiteral("tok")),
     "n,a=u@x.jp,\x01"
     "host=imap.x.jp\x01"
     "port=993\x01"
     "auth=Bearer tok\x01\x01"},
    // ',' and '=' would end the GS2 header's fields
    {"oauthbearer_escapes_the_user",
     mail::sasl_oauthbearer(QStringLiteral("a,b=c"), QStringLiteral("h"), 1, QStringLiteral("t")),
     "n,a=a=2Cb=3Dc,\x01"
     "host=h\x01"
     "port=1\x01"
     "auth=Bearer t\x01\x01"},
    {"xoauth2_error_ack_is_empty", mail::sasl_error_ack("XOAUTH2"), QByteArray()},
    {"oauthbearer_error_ack_is_ctrl_a", mail::sasl_error_ack("oauthbearer"), "\x01"},
};

class SaslMessage : public testing::TestWithParam<SaslMessageCase>
{
};

TEST_P(SaslMessage, is_built_as_the_mechanism_defines)
{
    // Hex keeps control bytes readable in a failure message; null and empty arrays compare equal
    // here.
    EXPECT_EQ(GetParam().message.toHex(' ').toStdString(), GetParam().expected.toHex(' ').toStdString());
}

INSTANTIATE_TEST_SUITE_P(Sasl, SaslMessage, testing::ValuesIn(MESSAGES),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
