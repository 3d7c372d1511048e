#pragma once
// The settings file: the program's path with the extension ".INI", beside the executable;
// where that folder cannot be written, the same name in the user's configuration folder.
// Section "MSSQL" keeps the last server, user and company typed at the login. No password is
// ever written here.
#include <QDate>
#include <QString>

namespace kalvo {

struct LoginSettings {
    QString server = QStringLiteral("localhost");
    QString user = QStringLiteral("sa");
    QString company = QStringLiteral("LORU");

    static LoginSettings load(const QString& path);
    // Written after every attempt, in this order: Yazan, Sunucu, Kullanici, Firma, LastLogin.
    // A server address that carries a user or password is not written (the last one stays).
    void save(const QString& path, const QDate& today) const;

    // The settings file of this run: beside the executable, or the user's configuration folder.
    static QString defaultPath();
};

} // namespace kalvo
