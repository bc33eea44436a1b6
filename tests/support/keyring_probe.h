#pragma once

#include <QString>
#include <optional>

// Looks at the session's Secret Service from outside the program, through libsecret's command-line
// tool, so that tests see what really landed in the keyring rather than what the program believes.
namespace test_support {

// The secret stored for the program's service and `user`, or empty when the keyring has no such item.
std::optional<QString> keyring_lookup(const QString& user);

// Removes the item by hand, as a user with a keyring manager would.
void keyring_clear(const QString& user);

} // namespace test_support
