// Mailbox names as servers send them (modified UTF-7) and as the user reads them.
#include "mail/mailbox_name.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace {

struct NameCase
{
    const char* name;
    QByteArray sent;
    QString shown;
};

void PrintTo(const NameCase& row, std::ostream* os)
{
    *os << row.name;
}

const NameCase NAMES[] = {
    {"ascii", "Junk", QStringLiteral("Junk")},
    {"japanese_junk", "&j,dg0TDhMPww6w-", QStringLiteral("迷惑メール")},
    // "," stands for "/" of base64; a hierarchy delimiter around it is kept.
    {"below_a_parent", "[Gmail]/&j,dg0TDhMPww6w-", QStringLiteral("[Gmail]/迷惑メール")},
    {"ampersand", "Tom &- Jerry", QStringLiteral("Tom & Jerry")},
    {"two_runs", "&MLQw33ux-.&MNEwuTDg-", QStringLiteral("ゴミ箱.パスム")},
    // Broken encodings are shown as they came.
    {"run_not_closed", "&j,dg0TDhMPww6w", QStringLiteral("&j,dg0TDhMPww6w")},
    {"ascii_inside_a_run", "&AGE-", QStringLiteral("a")},
    {"not_base64", "&*-", QStringLiteral("&*-")},
    {"half_a_unit", "&AA-", QStringLiteral("&AA-")},
    // A server sending UTF-8 (UTF8=ACCEPT) is read as UTF-8.
    {"utf8", "迷惑メール", QStringLiteral("迷惑メール")},
};

class MailboxName : public testing::TestWithParam<NameCase>
{
};

TEST_P(MailboxName, reads_as_a_person_would)
{
    EXPECT_EQ(mail::mailbox_display_name(GetParam().sent), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Imap, MailboxName, testing::ValuesIn(NAMES),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
