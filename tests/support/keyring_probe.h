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

// Puts the program's item for `user` into a collection of its own and locks that collection, as a
// keyring locked by the user or by a timer would be; the session's default collection stays unlocked, so
// tests running beside this one are not affected. No prompt can be shown in the test session, so every
// unlocking attempt fails as a cancelled one would. Fails the test when the Secret Service refuses.
void keyring_store_locked(const QString& user, const QString& secret);

} // namespace test_support
