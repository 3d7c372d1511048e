#include "db/ServerAddress.h"

#include "base/Error.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace kalvo::db {

ServerAddress ServerAddress::parse(const QString& typed, const QString& defaultFolder) {
    const QString t = typed.trimmed();
    ServerAddress a;
    if (t.startsWith(u"postgresql://"_s, Qt::CaseInsensitive) ||
        t.startsWith(u"postgres://"_s, Qt::CaseInsensitive)) {
        const QUrl url(t);
        if (!url.isValid() || url.host().isEmpty()) {
            throw Error(u"Sunucu adresi anlaşılamadı: %1"_s.arg(typed));
        }
        a.backend = Backend::Postgres;
        a.host = url.host();
        a.port = url.port(5432);
        return a;
    }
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
