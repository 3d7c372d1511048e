#pragma once
// Where an export writes: a hidden file beside the target, moved over the target only when every
// write, the sync and the close succeeded. A full disk, a failing writer or a killed program
// leave the previous file as it was and nothing half-written under the target's name; the error
// says so in Turkish, naming the target (never the hidden file).
#include <QFile>
#include <QString>
#include <memory>
#include <vector>

namespace kalvo::report {

class ExportFile {
public:
    // Creates the hidden file beside `target` (a link is followed to the file it names). Throws
    // Error (File) when it cannot be created: a missing folder, no permission.
    explicit ExportFile(const QString& target);
    // Removes the hidden file unless it was moved into place.
    ~ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    const QString& target() const { return m_target; }
    // The hidden file, open for writing.
    QFile& device() { return m_file; }
    // Its path, for a writer that opens the file by name itself; the device is closed for it.
    QString stagingPath();

    // Checks what was written (flush, sync, close) and renames the file over the target.
    // Throws Error (File) when anything failed; the hidden file is gone then.
    void commit();
    // The same for files that belong together (a report's page images): every one is checked
    // before the first is moved into place.
    static void commitAll(const std::vector<std::unique_ptr<ExportFile>>& files);
    // Gives up: removes the hidden file and throws the target's error. `error` is the errno of
    // the failure when the caller knows it.
    [[noreturn]] void fail(int error = 0);

private:
    void finish();  // flush, sync and close, checked
    void publish(); // the rename
    void discard();

    QString m_target;     // as the user named it, for messages
    QString m_realTarget; // what the rename replaces
    QString m_staging;
    QFile m_file;
    bool m_targetExisted = false;
    bool m_writtenByName = false;
    bool m_done = false;
};

} // namespace kalvo::report
