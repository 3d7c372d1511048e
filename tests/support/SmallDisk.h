#pragma once
// A folder on a small disk of its own, for the paths where writing fails: a tmpfs mounted for the
// test where the machine allows it (running as root), else a temporary folder.
// - Full: the tmpfs filled to the last byte; without one, this process may write no byte to any
//   file meanwhile (RLIMIT_FSIZE 0), so that the kernel refuses each write as a full disk would.
// - setReadOnly: the tmpfs mounted again read-only; without one, the folder and its files lose
//   their write permission (which binds every user but root).
#include <QString>
#include <QTemporaryDir>

namespace kalvo::test {

class SmallDisk {
public:
    SmallDisk();
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool onTmpfs() const { return m_mounted; }
    QString folder() const { return m_dir.path(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // The names in the folder, hidden ones included (the filler of a full tmpfs left out).
    QStringList entries() const;
    // From now on nothing in the folder can be written.
    void setReadOnly();

    // While one lives the folder is full. Writes made before it (a previous export) stay.
    class Full {
    public:
        explicit Full(SmallDisk& disk);
        ~Full();
        Full(const Full&) = delete;
        Full& operator=(const Full&) = delete;

    private:
        SmallDisk& m_disk;
    };

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

} // namespace kalvo::test
