#include "db/ServerAddress.h"

#include "base/Error.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace kalvo::db {

namespace {
bool isPostgresAddress(const QString& t) {
    return t.startsWith(u"postgresql://"_s, Qt::CaseInsensitive) ||
           t.startsWith(u"postgres://"_s, Qt::CaseInsensitive);
}
} // namespace

bool ServerAddress::holdsCredentials(const QString& typed) {
    const QString t = typed.trimmed();
    if (!isPostgresAddress(t)) {
        return false;
    }
    // Whatever stands before an "@" in the authority is a user (and maybe a password), even
    // when the rest of the address could not be read.
    const QString authority = t.mid(t.indexOf(u"//"_s) + 2).section(u'/', 0, 0).section(u'?', 0, 0);
    return authority.contains(u'@');
}

ServerAddress ServerAddress::parse(const QString& typed, const QString& defaultFolder) {
    const QString t = typed.trimmed();
    ServerAddress a;
    if (isPostgresAddress(t)) {
        if (holdsCredentials(t)) {
            // The address itself is not repeated: it holds a password.
            throw Error(u"Sunucu adresine kullanıcı adı veya parola yazılmaz; bunları \"Kullanıcı:\" ve "
                        u"\"Parola:\" alanlarına girin."_s);
        }
        const QUrl url(t, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty() || (!url.path().isEmpty() && url.path() != u"/"_s)) {
            throw Error(u"Sunucu adresi anlaşılamadı: %1"_s.arg(t));
        }
        a.backend = Backend::Postgres;
        a.host = url.host();
        a.port = url.port(5432);
        static const QStringList sslModes{u"disable"_s, u"allow"_s,     u"prefer"_s,
                                          u"require"_s, u"verify-ca"_s, u"verify-full"_s};
        // Any query key other than sslmode throws, and its value must be one of the six modes;
        // when sslmode appears twice, the last one is kept.
        for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
            if (key != u"sslmode"_s) {
                throw Error(
                    u"Sunucu adresinde tanınmayan ayar: %1 (yalnız sslmode kullanılabilir)."_s.arg(key));
            }
            if (!sslModes.contains(value)) {
                throw Error(u"Geçersiz sslmode: %1 (%2)."_s.arg(value, sslModes.join(u", "_s)));
            }
            a.sslMode = value;
        }
        return a;
    }
    // An empty field, "localhost", "." or "(local)" means the default folder; any other text is a
    // path, and a relative one is resolved against the current working directory.
    if (t.isEmpty() || t.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 || t == u"."_s ||
        t.compare(u"(local)"_s, Qt::CaseInsensitive) == 0) {
        a.folder = defaultFolder;
    } else {
        a.folder = QDir::cleanPath(QDir::current().absoluteFilePath(t));
    }
    return a;
}

QString ServerAddress::defaultDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Kalvo"_s;
}

} // namespace kalvo::db
