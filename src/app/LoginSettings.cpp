/*
 * Keeps the login window's last server, user and company in the INI file's MSSQL section. load
 * starts from the struct's defaults, and save writes back after each attempt. defaultPath chooses
 * between the executable's folder and the user's configuration folder.
 */
#include "app/LoginSettings.h"

#include "db/ServerAddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace kalvo {

LoginSettings LoginSettings::load(const QString& path) {
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(u"MSSQL"_s);
    LoginSettings s;
    // A key that is not in the file keeps the default already in the struct, so a missing file
    // gives localhost, sa and LORU.
    s.server = ini.value(u"Sunucu"_s, s.server).toString();
    s.user = ini.value(u"Kullanici"_s, s.user).toString();
    s.company = ini.value(u"Firma"_s, s.company).toString();
    return s;
}

void LoginSettings::save(const QString& path, const QDate& today) const {
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(u"MSSQL"_s);
    ini.setValue(u"Yazan"_s, u"ulk"_s);
    if (!db::ServerAddress::holdsCredentials(server)) { // a password is never written
        ini.setValue(u"Sunucu"_s, server);
    }
    ini.setValue(u"Kullanici"_s, user);
    ini.setValue(u"Firma"_s, company);
    ini.setValue(u"LastLogin "_s, today.toString(Qt::ISODate));
    ini.endGroup();
    // Flushes to disk now instead of waiting for the QSettings object to be destroyed.
    ini.sync();
}

QString LoginSettings::defaultPath() {
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    const QString beside = exe.absolutePath() + u'/' + exe.completeBaseName() + u".INI"_s;
    const QFileInfo dir(exe.absolutePath());
    // Example: an executable at /opt/kalvo/kalvo gives /opt/kalvo/kalvo.INI when /opt/kalvo can be
    // written. Otherwise the file goes to the configuration folder, which is created first.
    if (dir.isWritable()) {
        return beside;
    }
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(config);
    return config + u'/' + exe.completeBaseName() + u".INI"_s;
}

} // namespace kalvo
