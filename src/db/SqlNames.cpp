/*
 * Checks names against the plain-name rule and quotes them for the backend; quotedNames quotes
 * each name in order and throws at the first one that is not plain.
 */
#include "db/SqlNames.h"

#include "base/Error.h"

using namespace Qt::StringLiterals;

namespace kalvo::db {

bool isPlainName(const QString& name) {
    // A name longer than 128 characters, or one starting with a digit, is refused before its
    // characters are checked.
    if (name.isEmpty() || name.size() > 128 || name.front().isDigit()) {
        return false;
    }
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool plain =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
        if (!plain) {
            return false;
        }
    }
    return true;
}

QString quotedName(Backend backend, const QString& name) {
    if (!isPlainName(name)) {
        // Only the name's first 60 characters go into the message.
        throw Error(u"Veritabanında programın tanımadığı bir ad var: \"%1\". Bu tablo bu adla okunup "
                    u"yazılamaz."_s.arg(name.left(60)));
    }
    // Plain ASCII: lower-casing it is what PostgreSQL does to an unquoted name.
    return u'"' + (backend == Backend::Postgres ? name.toLower() : name) + u'"';
}

QStringList quotedNames(Backend backend, const QStringList& names) {
    QStringList out;
    out.reserve(names.size());
    for (const QString& n : names) {
        out << quotedName(backend, n);
    }
    return out;
}

} // namespace kalvo::db
