#include "report/DefaultTemplates.h"

#include "base/Error.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace kalvo::report {

QStringList defaultTemplateNames() {
    return {u"TahsilatFisi.frf"_s, u"HesapRap.frf"_s,    u"HareketRap.frf"_s, u"CariListe.frf"_s,
            u"CariBARap.frf"_s,    u"CariBADetay.frf"_s, u"ASGRap.frf"_s,     u"KapatilanSatislar.frf"_s};
}

QStringList installDefaultTemplates(const QString& folder) {
    QStringList copied;
    const QDir dir(folder);
    for (const QString& name : defaultTemplateNames()) {
        const QString target = dir.filePath(name);
        if (QFileInfo::exists(target)) {
            continue;
        }
        const QString source = u":/kalvo/templates/"_s + name;
        if (!QFile::exists(source)) {
            continue;
        }
        if (!QFile::copy(source, target)) {
            throw Error(u"Rapor şablonu kopyalanamadı: %1"_s.arg(target), Error::Category::File);
        }
        // Resource files come out read-only; the user must be able to redesign them.
        QFile::setPermissions(target,
                              QFile::permissions(target) | QFileDevice::WriteOwner | QFileDevice::WriteUser);
        copied.append(name);
    }
    return copied;
}

} // namespace kalvo::report
