#pragma once
// Salted password hashes (libsodium's crypto_pwhash_str) for the embedded store's login record.
#include <QString>

namespace kalvo::db::PasswordHash {

// Throws kalvo::Error when the library cannot start or runs out of memory.
QString hash(const QString& password);
// True when password matches the stored hash; false for a malformed hash.
bool verify(const QString& hash, const QString& password);

} // namespace kalvo::db::PasswordHash
