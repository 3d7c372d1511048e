/*
 * Maps a folder's statfs file system type to a network file system name, so an embedded company
 * kept in such a folder can be warned about.
 */
#include "db/NetworkFolder.h"

#include <QFile>
#include <sys/vfs.h>

using namespace Qt::StringLiterals;

namespace kalvo::db {

const QString kNetworkFolderWarning =
    u"Firma dosyası bir ağ klasöründe (%1) duruyor: %2. Gömülü veritabanı ağ üzerinden birden fazla "
    u"bilgisayarda güvenle paylaşılamaz; aynı anda çalışan bilgisayarlar kayıtları bozabilir. Birden fazla "
    u"bilgisayarda çalışmak için firmayı ortak sunucuya (postgresql://sunucu) taşıyınız (İşlemler › "
    u"Firmayı Taşı)."_s;

QString networkFileSystemName(long long fileSystemType) {
    // Only the low 32 bits are compared, so a CIFS type read back sign-extended (negative) still
    // matches 0xff534d42.
    switch (static_cast<unsigned long long>(fileSystemType) & 0xffffffffULL) {
    case 0x6969: // NFS_SUPER_MAGIC
        return u"NFS"_s;
    case 0x517b:     // SMB_SUPER_MAGIC
    case 0xff534d42: // CIFS_MAGIC_NUMBER
    case 0xfe534d42: // SMB2_MAGIC_NUMBER
        return u"SMB/CIFS"_s;
    default:
        return {};
    }
}

QString networkFileSystemOf(const QString& folder) {
    struct statfs info {};
    // A folder statfs cannot read yields an empty name, the same as a local one.
    if (statfs(QFile::encodeName(folder).constData(), &info) != 0) {
        return {};
    }
    return networkFileSystemName(static_cast<long long>(info.f_type));
}

} // namespace kalvo::db
