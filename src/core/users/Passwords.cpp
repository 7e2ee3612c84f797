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
    if (!isHashForm(stored))
        return password == stored;
    ensureSodium();
    const QByteArray s = stored.toLatin1();
    const QByteArray p = password.toUtf8();
    return crypto_pwhash_str_verify(s.constData(), p.constData(),
                                    static_cast<unsigned long long>(p.size())) == 0;
}

} // namespace velmora::Passwords
