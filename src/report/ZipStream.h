#pragma once
// A zip archive written front to back into a device, each entry deflated as its bytes come: no
// entry is held whole in memory or written twice. Each entry's CRC and sizes follow its data (a
// data descriptor); the central directory closes the archive. Entries carry a fixed time
// (1980-01-01 00:00), so the same content gives the same bytes.
//
// No Zip64: an entry or the archive reaching 4 GB is refused (ok() false, error() says so).
// A failed write of the device is kept (ok() false, writeError() its errno) and every later call
// does nothing, so a writer can go on and check once at the end.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace kalvo::report {

class ZipStream {
public:
    // `level`: zlib's compression level, 1 (fastest) to 9.
    explicit ZipStream(QIODevice& out, int level = 1);
    ~ZipStream();
    ZipStream(const ZipStream&) = delete;
    ZipStream& operator=(const ZipStream&) = delete;

    // Starts an entry; the one before must have been ended. `name` is a plain ASCII path.
    void begin(const QByteArray& name);
    void write(const char* data, size_t size);
    void write(const QByteArray& data) { write(data.constData(), size_t(data.size())); }
    void end();
    // The whole entry at once.
    void add(const QByteArray& name, const QByteArray& data);
    // Writes the central directory. Returns ok().
    bool finish();

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    int writeError() const { return m_errno; }

private:
    struct Entry {
        QByteArray name;
        uint32_t crc = 0;
        uint64_t compressed = 0;
        uint64_t size = 0;
        uint64_t offset = 0;
    };
    void deflateInput(const char* data, size_t size, bool last);
    void put(const char* data, size_t size);
    void put(const QByteArray& data) { put(data.constData(), size_t(data.size())); }
    void failWith(const QString& error, int errnum = 0);

    QIODevice& m_out;
    int m_level;
    struct Deflater;
    std::unique_ptr<Deflater> m_deflater; // set while an entry is open
    std::vector<Entry> m_entries;
    uint64_t m_written = 0;
    QString m_error;
    int m_errno = 0;
};

} // namespace kalvo::report
