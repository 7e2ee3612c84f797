#pragma once

#include <QString>

namespace velmora::Passwords {

// Stored form of a new password: libsodium's Argon2id string ("$argon2id$...").
QString hash(const QString& password);

// Whether a stored value is in the hash form; any other value is a password
// kept in plain text by an older database.
bool isHashForm(const QString& stored);

// Checks a typed password against a stored value of either form. An empty
// password never matches.
bool verify(const QString& password, const QString& stored);

} // namespace velmora::Passwords
