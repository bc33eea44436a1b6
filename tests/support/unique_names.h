#pragma once

#include <QString>

// Names that no earlier test used: the keyring and the test Dovecot outlive each test's data directory,
// so tests that leave something there mark it with names of their own.
namespace test_support {

// Eight hex digits, to mark the messages and users of one test run.
QString new_run_id();

// "label.<12 hex digits>@example.jp".
QString unique_address(const char* label);

} // namespace test_support
