/*
 * Writes a zip archive front to back into a QIODevice, one entry at a time. begin writes a local
 * header whose CRC and sizes are zero. write feeds the bytes through a raw deflate stream and
 * updates the open entry's CRC and sizes. end drains the stream, appends a data descriptor and
 * records the entry. finish writes the central directory and the end record from those entries.
 * Every byte goes through put, which counts the bytes for the entry offsets and the 4 GB limit.
 * The first failure is kept and frees the open stream, so each later call returns at once.
 */
#include "report/ZipStream.h"

#include <cerrno>
#include <limits>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace kalvo::report {

namespace {

constexpr uint16_t kVersionNeeded = 20; // deflate
constexpr uint16_t kDataDescriptorFollows = 0x0008;
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kDosTime = 0;                       // 00:00
// The DOS date packs the year minus 1980 in bits 9–15, the month in bits 5–8 and the day in bits
// 0–4, so this comes to 33.
constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1; // 1980-01-01
constexpr uint64_t kZip32Limit = std::numeric_limits<uint32_t>::max();
constexpr size_t kOutChunk = 1 << 16;

void le16(QByteArray& b, uint16_t v) {
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

void le32(QByteArray& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.append(char((v >> (8 * i)) & 0xFF));
    }
}

} // namespace

struct ZipStream::Deflater {
    z_stream z{};
    Entry entry;
    std::vector<char> out = std::vector<char>(kOutChunk);
};

ZipStream::ZipStream(QIODevice& out, int level) : m_out(out), m_level(level) {}

ZipStream::~ZipStream() {
    if (m_deflater) {
        deflateEnd(&m_deflater->z);
    }
}

// Only the first message and errno are kept, so failures that follow from it don't hide the cause.
// Dropping the deflater leaves no entry open, and end() then does nothing.
void ZipStream::failWith(const QString& error, int errnum) {
    if (m_error.isEmpty()) {
        m_error = error;
        m_errno = errnum;
    }
    if (m_deflater) {
        deflateEnd(&m_deflater->z);
        m_deflater.reset();
    }
}

void ZipStream::put(const char* data, size_t size) {
    if (!ok() || size == 0) {
        return;
    }
    if (m_out.write(data, qint64(size)) != qint64(size)) {
        failWith(m_out.errorString(), errno);
        return;
    }
    m_written += size;
    // The count is checked after the write, so the bytes that cross the limit have already reached
    // the device. Offsets in the headers are 32-bit.
    if (m_written > kZip32Limit) {
        failWith(u"Dosya 4 GB'tan büyük olamaz."_s);
    }
}

void ZipStream::begin(const QByteArray& name) {
    if (!ok()) {
        return;
    }
    Q_ASSERT(!m_deflater);
    auto d = std::make_unique<Deflater>();
    // Negative window bits give raw deflate, with no zlib header or trailer. This is the form a
    // zip entry stores, and its CRC is kept apart in write.
    if (deflateInit2(&d->z, m_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        failWith(u"Sıkıştırma başlatılamadı."_s);
        return;
    }
    d->entry.name = name;
    // The offset is taken before the header is put, so the directory points at the header's first
    // byte.
    d->entry.offset = m_written;
    d->entry.crc = uint32_t(crc32(0L, Z_NULL, 0));
    m_deflater = std::move(d);

    QByteArray header;
    le32(header, 0x04034b50);
    le16(header, kVersionNeeded);
    le16(header, kDataDescriptorFollows);
    le16(header, kDeflated);
    le16(header, kDosTime);
    le16(header, kDosDate);
    le32(header, 0); // CRC and sizes: in the descriptor after the data
    le32(header, 0);
    le32(header, 0);
    le16(header, uint16_t(name.size()));
    le16(header, 0); // no extra field
    header.append(name);
    put(header);
}

void ZipStream::deflateInput(const char* data, size_t size, bool last) {
    z_stream& z = m_deflater->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = uInt(size);
    // The loop goes on while deflate filled the whole buffer, since output may still be pending.
    // When finishing, it also goes on while input is left.
    do {
        z.next_out = reinterpret_cast<Bytef*>(m_deflater->out.data());
        z.avail_out = uInt(kOutChunk);
        const int result = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        if (result == Z_STREAM_ERROR) {
            failWith(u"Sıkıştırma başarısız oldu."_s);
            return;
        }
        const size_t produced = kOutChunk - z.avail_out;
        m_deflater->entry.compressed += produced;
        put(m_deflater->out.data(), produced);
        if (!ok()) {
            return;
        }
    } while (z.avail_out == 0 || (last && z.avail_in > 0));
}

void ZipStream::write(const char* data, size_t size) {
    if (!ok() || !m_deflater || size == 0) {
        return;
    }
    Entry& e = m_deflater->entry;
    // zlib counts in uInt: large writes go in pieces.
    constexpr size_t kPiece = size_t(1) << 30;
    for (size_t done = 0; done < size && ok();) {
        const size_t n = std::min(kPiece, size - done);
        // crc32 and deflate count in uInt, so pieces of at most 2^30 bytes keep these casts whole.
        e.crc = uint32_t(crc32(e.crc, reinterpret_cast<const Bytef*>(data + done), uInt(n)));
        e.size += n;
        deflateInput(data + done, n, false);
        done += n;
    }
    if (ok() && e.size > kZip32Limit) {
        failWith(u"Dosya 4 GB'tan büyük olamaz."_s);
    }
}

void ZipStream::end() {
    if (!ok() || !m_deflater) {
        return;
    }
    // No input with Z_FINISH drains what zlib still holds and closes the stream.
    deflateInput(nullptr, 0, true);
    if (!ok()) {
        return;
    }
    deflateEnd(&m_deflater->z);
    // The entry is copied out because reset frees the Deflater that owns it.
    const Entry e = m_deflater->entry;
    m_deflater.reset();
    QByteArray descriptor;
    le32(descriptor, 0x08074b50);
    le32(descriptor, e.crc);
    le32(descriptor, uint32_t(e.compressed));
    le32(descriptor, uint32_t(e.size));
    put(descriptor);
    m_entries.push_back(e);
}

void ZipStream::add(const QByteArray& name, const QByteArray& data) {
    begin(name);
    write(data);
    end();
}

bool ZipStream::finish() {
    if (!ok()) {
        return false;
    }
    // This is the directory's offset for the end record, taken before the directory is put.
    const uint64_t start = m_written;
    QByteArray directory;
    for (const Entry& e : m_entries) {
        le32(directory, 0x02014b50);
        le16(directory, kVersionNeeded); // made by: MS-DOS, 2.0
        le16(directory, kVersionNeeded);
        le16(directory, kDataDescriptorFollows);
        le16(directory, kDeflated);
        le16(directory, kDosTime);
        le16(directory, kDosDate);
        le32(directory, e.crc);
        le32(directory, uint32_t(e.compressed));
        le32(directory, uint32_t(e.size));
        le16(directory, uint16_t(e.name.size()));
        le16(directory, 0); // extra field
        le16(directory, 0); // comment
        le16(directory, 0); // disk
        le16(directory, 0); // internal attributes
        le32(directory, 0); // external attributes
        le32(directory, uint32_t(e.offset));
        directory.append(e.name);
    }
    put(directory);
    QByteArray tail;
    le32(tail, 0x06054b50);
    le16(tail, 0); // this disk
    le16(tail, 0); // the directory's disk
    // The archive is one disk, so the entries on this disk and in all are the same count.
    le16(tail, uint16_t(m_entries.size()));
    le16(tail, uint16_t(m_entries.size()));
    le32(tail, uint32_t(directory.size()));
    le32(tail, uint32_t(start));
    le16(tail, 0); // comment
    put(tail);
    // Putting the directory or the tail may fail, so ok() is read again.
    return ok();
}

} // namespace kalvo::report
