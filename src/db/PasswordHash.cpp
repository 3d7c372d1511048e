/*
 * Turns a password into a self-describing libsodium hash string and checks a password against such
 * a string. Both functions call sodium_init first, because either one may be the program's first
 * use of libsodium.
 */
#include "db/PasswordHash.h"

#include "base/Error.h"

#include <sodium.h>

using namespace Qt::StringLiterals;

namespace kalvo::db::PasswordHash {

QString hash(const QString& password) {
    if (sodium_init() < 0) {
        throw Error(u"Parola özeti kütüphanesi başlatılamadı."_s);
    }
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pw.constData(), static_cast<unsigned long long>(pw.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        throw Error(u"Parola özeti hesaplanamadı (bellek yetersiz)."_s);
    }
    return QString::fromLatin1(out);
}

bool verify(const QString& hash, const QString& password) {
    if (sodium_init() < 0) {
        // Unlike hash, verify reports a library that would not start as a plain mismatch instead
        // of throwing.
        return false;
    }
    const QByteArray h = hash.toLatin1();
    const QByteArray pw = password.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), pw.constData(),
                                    static_cast<unsigned long long>(pw.size())) == 0;
}

} // namespace kalvo::db::PasswordHash
