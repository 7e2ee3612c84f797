#include "core/users/Passwords.h"

#include <sodium.h>
#include <stdexcept>

namespace velmora::Passwords {

namespace {
void ensureSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

// An unkeyed BLAKE2b digest of the UTF-16 text, so that texts of any length
// compare as equal-length buffers.
void digest(const QString& text, unsigned char (&out)[crypto_generichash_BYTES]) {
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(text.utf16()),
                       static_cast<unsigned long long>(text.size()) * sizeof(char16_t), nullptr, 0);
}

// Equality of a typed and a plain stored password in a time that depends on
// neither: their digests are compared with sodium_memcmp.
bool samePlain(const QString& typed, const QString& stored) {
    unsigned char a[crypto_generichash_BYTES];
    unsigned char b[crypto_generichash_BYTES];
    digest(typed, a);
    digest(stored, b);
    return sodium_memcmp(a, b, sizeof a) == 0;
}
} // namespace

QString hash(const QString& password) {
    ensureSodium();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return QString::fromLatin1(out);
}

bool isHashForm(const QString& stored) {
    return stored.startsWith(QLatin1String("$argon2id$"));
}

bool verify(const QString& password, const QString& stored) {
    if (password.isEmpty())
        return false;
    ensureSodium();
    if (!isHashForm(stored))
        return samePlain(password, stored);
    const QByteArray s = stored.toLatin1();
    const QByteArray p = password.toUtf8();
    return crypto_pwhash_str_verify(s.constData(), p.constData(),
                                    static_cast<unsigned long long>(p.size())) == 0;
}

} // namespace velmora::Passwords
