/*
 * Copies the report templates built in as resources into a folder, and replaces a copy only while
 * its content still matches what the program last wrote there. installDefaultTemplates loads the
 * manifest as a name-to-digest map. It compares each target's SHA-256 hex digest with the shipped
 * copy's and with the recorded one, copies through copyShipped, and rewrites the manifest only
 * when the map changed. A copy is written to a staging file that is then renamed over the target,
 * so a failed copy leaves the existing file in place.
 */
#include "report/DefaultTemplates.h"

#include "base/Error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace kalvo::report {

namespace {

const QString kManifest = u".kalvo-sablonlar"_s;

// An unreadable file gives an empty digest, which installDefaultTemplates treats as a file that is
// not ours.
QByteArray digestOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// "name digest" per line: the digest of the shipped copy the program last put there.
QHash<QString, QByteArray> readManifest(const QDir& dir) {
    QHash<QString, QByteArray> digests;
    QFile file(dir.filePath(kManifest));
    // A missing or unreadable manifest, or one over 64 KiB, counts as empty: existing files then
    // look unrecorded and are left alone unless they already match the shipped copy.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024) {
        return digests;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        // Lines without exactly one space, such as the empty one after the last newline, are
        // skipped.
        if (parts.size() == 2) {
            digests.insert(QString::fromUtf8(parts[0]), parts[1]);
        }
    }
    return digests;
}

void writeManifest(const QDir& dir, const QHash<QString, QByteArray>& digests) {
    QSaveFile file(dir.filePath(kManifest));
    if (!file.open(QIODevice::WriteOnly)) {
        return; // a read-only folder keeps today's behaviour: missing templates are still copied
    }
    QStringList names = digests.keys();
    // Sorted so the same map always writes the same bytes.
    names.sort();
    for (const QString& name : names) {
        file.write(name.toUtf8() + ' ' + digests.value(name) + '\n');
    }
    file.commit();
}

void copyShipped(const QString& source, const QString& target) {
    const QString staging = target + u".yeni"_s;
    // Cleared first because QFile::copy does not overwrite, so a staging file left by an earlier
    // run would make the copy fail.
    QFile::remove(staging);
    if (!QFile::copy(source, staging)) {
        throw Error(u"Rapor şablonu kopyalanamadı: %1"_s.arg(target), Error::Category::File);
    }
    // Resource files come out read-only; the user must be able to redesign them.
    QFile::setPermissions(staging,
                          QFile::permissions(staging) | QFileDevice::WriteOwner | QFileDevice::WriteUser);
    // QFile::rename fails onto an existing file, so the old target goes first.
    QFile::remove(target);
    if (!QFile::rename(staging, target)) {
        QFile::remove(staging);
        throw Error(u"Rapor şablonu kopyalanamadı: %1"_s.arg(target), Error::Category::File);
    }
}

} // namespace

QStringList defaultTemplateNames() {
    return {u"TahsilatFisi.frf"_s, u"HesapRap.frf"_s,          u"HareketRap.frf"_s,
            u"CariListe.frf"_s,    u"CariBARap.frf"_s,         u"CariBADetay.frf"_s,
            u"ASGRap.frf"_s,       u"KapatilanSatislar.frf"_s, u"DegisiklikGecmisi.frf"_s};
}

QStringList installDefaultTemplates(const QString& folder) {
    QStringList copied;
    const QDir dir(folder);
    QHash<QString, QByteArray> digests = readManifest(dir);
    // Kept so that the manifest is rewritten only when an entry was added or changed.
    const QHash<QString, QByteArray> before = digests;
    for (const QString& name : defaultTemplateNames()) {
        const QString source = u":/kalvo/templates/"_s + name;
        if (!QFile::exists(source)) {
            continue;
        }
        const QString target = dir.filePath(name);
        const QByteArray shipped = digestOf(source);
        if (QFileInfo::exists(target)) {
            const QByteArray current = digestOf(target);
            if (current == shipped) {
                digests.insert(name, shipped); // ours, as this version ships it
                continue;
            }
            // Example: the manifest records A and the shipped copy is B; a file holding A is
            // replaced, while a file holding C is skipped.
            if (current.isEmpty() || digests.value(name) != current) {
                continue; // redesigned by the user, or not ours: never touched
            }
        }
        // Also reached when the target does not exist yet.
        copyShipped(source, target);
        digests.insert(name, shipped);
        copied.append(name);
    }
    if (digests != before) {
        writeManifest(dir, digests);
    }
    return copied;
}

} // namespace kalvo::report
