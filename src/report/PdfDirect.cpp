/*
 * Writes a report Document straight to PDF 1.4 bytes on a QIODevice, embedding a subset of each
 * TrueType face the text uses. A Writer hands out object numbers ahead of time and buffers objects
 * with their byte offsets. It must be called as start, then addPage for every page in order, then
 * finish. finish writes fonts, images, resources, the page tree, catalog, info and the
 * cross-reference table. Pages whose text stays within the looked-up Latin characters and that
 * show no image are built on a worker thread while the caller goes on, and each next call waits
 * for that page first. DirectPdfSink wraps the same steps for a report laid out page by page.
 */
#include "report/PdfDirect.h"

#include "base/Error.h"
#include "report/ExportFile.h"
#include "report/JobThread.h"
#include "report/PagePainter.h"
#include "report/TextMeasurer.h"

#include <QIODevice>
#include <QRawFont>
#include <QVarLengthArray>
#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

using namespace Qt::StringLiterals;

namespace kalvo::report {

namespace {

// Points in a unit of 0.1 mm.
constexpr double kPointsPerUnit = 72.0 / 254.0;

// Reads a big-endian 16-bit value at byte `at`, the byte order of every TrueType table; the caller
// keeps `at + 1` inside `d`.
quint16 u16(const QByteArray& d, qsizetype at) {
    return quint16((uchar(d[at]) << 8) | uchar(d[at + 1]));
}
qint16 s16(const QByteArray& d, qsizetype at) {
    return qint16(u16(d, at));
}
// Two big-endian halves: bytes 00 01 02 03 give 0x00010203.
quint32 u32(const QByteArray& d, qsizetype at) {
    return (quint32(u16(d, at)) << 16) | u16(d, at + 2);
}
// Appends big-endian, as the font tables and the loca offsets need.
void put16(QByteArray& d, quint16 v) {
    d.append(char(v >> 8));
    d.append(char(v & 0xff));
}
void put32(QByteArray& d, quint32 v) {
    put16(d, quint16(v >> 16));
    put16(d, quint16(v & 0xffff));
}
// Overwrites two bytes in place, for patching fields of a copied table.
void set16(QByteArray& d, qsizetype at, quint16 v) {
    d[at] = char(v >> 8);
    d[at + 1] = char(v & 0xff);
}

// Numbers as PDF writes them: at most two decimals, no exponent. `out` is a QByteArray or,
// for the pages' contents written a few characters at a time, a std::string.
template <typename Out> void number(Out& out, double v) {
    // Rounds to hundredths before printing in fixed format: 3.14159 becomes 314.159, rounds to 314
    // and prints "3.14", while 2.5 prints "2.5" with no trailing zeros.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::round(v * 100) / 100, std::chars_format::fixed);
    out.append(buf, r.ptr - buf);
}
// Four uppercase hex digits of the low 16 bits: 0x1F gives "001F". Glyph numbers and UTF-16 units
// are written this way.
template <typename Out> void hex4(Out& out, quint32 v) {
    static const char digits[] = "0123456789ABCDEF";
    const char s[4] = {digits[(v >> 12) & 15], digits[(v >> 8) & 15], digits[(v >> 4) & 15], digits[v & 15]};
    out.append(s, 4);
}

// The zlib stream of `data`, for a stream object.
QByteArrayView compressed(QByteArrayView data, QByteArray& packed) {
    // qCompress puts the length in front of the zlib stream; PDF wants the stream alone. The
    // quickest level: page contents are repetitive text that packs well at any level.
    packed = qCompress(reinterpret_cast<const uchar*>(data.data()), data.size(), 1);
    // Anything up to four bytes means no stream came back, so an empty view is given. The view
    // points into `packed`, which must outlive it.
    return packed.size() > 4 ? QByteArrayView(packed).sliced(4) : QByteArrayView();
}

// One TrueType face of the document's text: its tables, and the glyphs the pages used with
// the characters they stand for.
struct Face {
    QRawFont raw;
    // Raw tables copied once in load. head is patched when the subset is built, and post supplies
    // the underline metrics and the italic angle.
    QByteArray head, hhea, hmtx, loca, glyf, maxp, post;
    // Read from head; load keeps it at least 16, so the width divisions never divide by zero.
    int unitsPerEm = 1000;
    // Number of full entries in hmtx; glyphs past it share the last advance.
    int hMetrics = 0;
    int glyphCount = 0;
    // From head's index format: true when loca holds 32-bit offsets, false for 16-bit offsets
    // stored halved.
    bool longLoca = false;
    // Ordered by glyph, so the widths and the ToUnicode map are written in rising glyph order;
    // each glyph keeps the first character it was drawn for.
    std::map<quint32, QString> used; // glyph → characters, for text extraction
    int fontObject = 0;              // the Type0 font; the four objects after it belong to it too
    // The glyphs of the Latin letters (Turkish included), looked up once: kUnknown until then.
    static constexpr int CharTableSize = 0x250;
    static constexpr quint32 kUnknown = 0xffffffff;
    // 0 in an entry means the font has no glyph for that character.
    std::vector<quint32> glyphOfChar = std::vector<quint32>(CharTableSize, kUnknown);
    // One bit per glyph, so use skips the map insertion for glyphs already recorded.
    std::vector<bool> seen; // glyph → already in `used`

    // Every glyph of the table looked up now, so that writing pages only reads it.
    void lookUpTable() {
        for (int c = 0; c < CharTableSize; ++c) {
            // A character is kept only when Qt maps it to exactly one glyph; otherwise 0 marks it
            // as missing.
            const QList<quint32> found = raw.glyphIndexesForString(QString(QChar(c)));
            glyphOfChar[size_t(c)] = found.size() == 1 ? found.front() : 0;
        }
    }
    // The glyphs of a line, one for each character; false when the font lacks one of them.
    bool glyphsOf(QStringView line, QVarLengthArray<quint32, 128>& glyphs) {
        glyphs.clear();
        for (const QChar c : line) {
            // Past the table, the whole line goes to the slower lookup, which also clears any
            // glyphs gathered so far.
            if (c.unicode() >= CharTableSize) {
                return glyphsOfAny(line, glyphs);
            }
            quint32& g = glyphOfChar[c.unicode()];
            if (g == kUnknown) {
                const QList<quint32> found = raw.glyphIndexesForString(QString(c));
                g = found.size() == 1 ? found.front() : 0;
            }
            // Glyph 0 is the missing-glyph outline, so the line is refused instead of showing it.
            if (g == 0) {
                return false;
            }
            glyphs.append(g);
        }
        return true;
    }
    bool glyphsOfAny(QStringView line, QVarLengthArray<quint32, 128>& glyphs) const {
        const QString s = line.toString();
        const QList<quint32> found = raw.glyphIndexesForString(s);
        // Demands one glyph per UTF-16 unit, because page pairs glyph i with character i for the
        // ToUnicode map; any string Qt maps to a different count fails.
        if (found.size() != s.size() || found.contains(0u)) {
            return false;
        }
        glyphs.clear();
        glyphs.append(found.constData(), found.size());
        return true;
    }
    void use(quint32 glyph, QChar c) {
        // Grows to at least glyphCount at once, so later glyphs rarely resize again.
        if (glyph >= seen.size()) {
            seen.resize(std::max<size_t>(glyph + 1, size_t(glyphCount)));
        }
        if (!seen[glyph]) {
            seen[glyph] = true;
            used.try_emplace(glyph, c);
        }
    }

    bool load(const QRawFont& font) {
        raw = font;
        head = raw.fontTable("head");
        hhea = raw.fontTable("hhea");
        hmtx = raw.fontTable("hmtx");
        loca = raw.fontTable("loca");
        glyf = raw.fontTable("glyf");
        maxp = raw.fontTable("maxp");
        post = raw.fontTable("post");
        // The minimum sizes cover the fixed fields read below: head up to offset 52, hhea to 36,
        // maxp to 6.
        if (head.size() < 54 || hhea.size() < 36 || maxp.size() < 6 || loca.isEmpty() || glyf.isEmpty() ||
            hmtx.isEmpty()) {
            return false; // not TrueType outlines
        }
        // unitsPerEm sits at head offset 18, indexToLocFormat at 50, numGlyphs at maxp offset 4,
        // and numberOfHMetrics at hhea offset 34.
        unitsPerEm = std::max<int>(16, u16(head, 18));
        longLoca = s16(head, 50) == 1;
        glyphCount = u16(maxp, 4);
        hMetrics = u16(hhea, 34);
        // loca must hold glyphCount + 1 offsets, the last closing the final glyph: 300 glyphs with
        // short offsets need 602 bytes.
        return loca.size() >= (glyphCount + 1) * (longLoca ? 4 : 2) && hMetrics > 0 &&
               hmtx.size() >= hMetrics * 4;
    }
    // Byte span of a glyph's outline in glyf. It gives {0, 0} for glyph numbers out of range and
    // for offsets that run backwards or past glyf, which callers treat as empty.
    std::pair<quint32, quint32> range(quint32 glyph) const {
        if (glyph >= quint32(glyphCount)) {
            return {0, 0};
        }
        quint32 from, to;
        if (longLoca) {
            from = u32(loca, glyph * 4);
            to = u32(loca, glyph * 4 + 4);
        } else {
            // Short offsets are stored divided by two.
            from = u16(loca, glyph * 2) * 2u;
            to = u16(loca, glyph * 2 + 2) * 2u;
        }
        if (to < from || to > quint32(glyf.size())) {
            return {0, 0};
        }
        return {from, to};
    }
    double width(quint32 glyph) const { // in thousandths of the font size
        // Glyphs at or past hMetrics use the last advance. With unitsPerEm 2048, an advance of
        // 1024 gives 500.
        const int i = std::min<int>(int(glyph), hMetrics - 1);
        return u16(hmtx, i * 4) * 1000.0 / unitsPerEm;
    }
    // Font units to thousandths of an em, the unit the font descriptor fields use.
    double scaled(qint16 v) const { return v * 1000.0 / unitsPerEm; }

    // The glyphs used and every glyph their composites are built from.
    std::set<quint32> closure() const {
        // Glyph 0 is always kept, since the subset must keep its missing-glyph outline.
        std::set<quint32> all{0};
        std::vector<quint32> todo;
        for (const auto& [g, text] : used) {
            todo.push_back(g);
        }
        while (!todo.empty()) {
            const quint32 g = todo.back();
            todo.pop_back();
            // A glyph already gathered is not walked again, so shared components are read once.
            if (!all.insert(g).second && g != 0) {
                continue;
            }
            const auto [from, to] = range(g);
            // A negative contour count marks a composite; its component records follow the 10-byte
            // header.
            if (to - from < 10 || s16(glyf, from) >= 0) {
                continue; // empty or simple
            }
            qsizetype at = from + 10;
            for (;;) {
                // A component record cut short by the outline's end ends the walk.
                if (at + 4 > to) {
                    break;
                }
                // Each component holds flags and a glyph index, then two arguments of 2 or 4
                // bytes, then an optional scale of 2, 4 or 8 bytes chosen by the flags.
                const quint16 flags = u16(glyf, at);
                const quint16 component = u16(glyf, at + 2);
                if (!all.contains(component)) {
                    todo.push_back(component);
                }
                at += 4 + ((flags & 0x1) ? 4 : 2);
                if (flags & 0x8) {
                    at += 2;
                } else if (flags & 0x40) {
                    at += 4;
                } else if (flags & 0x80) {
                    at += 8;
                }
                // Flag 0x20 says another component follows.
                if (!(flags & 0x20)) {
                    break;
                }
            }
        }
        return all;
    }

    // The outline of a glyph without its hinting instructions: viewers draw the outlines as
    // they are, the way Qt's writer leaves them, rather than hinted for a low resolution.
    void appendWithoutHints(QByteArray& out, quint32 glyph) const {
        const auto [from, to] = range(glyph);
        // Outlines shorter than the header are left out, so an empty glyph stays empty in the new
        // glyf.
        if (to - from < 10) {
            return;
        }
        const QByteArray g = glyf.mid(from, to - from);
        const qint16 contours = s16(g, 0);
        if (contours >= 0) {
            // In a simple glyph, the instruction length follows the contour end points.
            const qsizetype at = 10 + 2 * qsizetype(contours); // the instructions' length
            // An outline whose instruction length runs past its end is copied unchanged.
            if (at + 2 > g.size() || at + 2 + u16(g, at) > g.size()) {
                out.append(g);
                return;
            }
            const qsizetype rest = at + 2 + u16(g, at);
            // Writes the header and end points, then a zero length in place of the instructions,
            // then the flags and coordinates.
            out.append(g.constData(), at);
            put16(out, 0);
            out.append(g.constData() + rest, g.size() - rest);
            return;
        }
        qsizetype at = 10;
        for (;;) {
            if (at + 4 > g.size()) {
                out.append(g);
                return;
            }
            const quint16 flags = u16(g, at);
            // Same component layout as closure reads.
            qsizetype next = at + 4 + ((flags & 0x1) ? 4 : 2);
            next += (flags & 0x8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0;
            if (!(flags & 0x20)) {
                // The outline is cut after the last component, which drops any instructions stored
                // behind it.
                QByteArray copy = g.left(std::min(next, g.size()));
                set16(copy, at, flags & ~0x100); // no instructions follow
                out.append(copy);
                return;
            }
            at = next;
        }
    }

    // A font file with the same glyph numbers, holding the outlines of the glyphs used only.
    QByteArray subset() const {
        // Every glyph number keeps its slot, so the glyph numbers in the page text stay valid;
        // glyphs not kept get zero-length entries (two equal loca offsets).
        const std::set<quint32> keep = closure();
        QByteArray newGlyf, newLoca;
        for (int g = 0; g < glyphCount; ++g) {
            // Every offset is 32-bit, matching the long format set in head below.
            put32(newLoca, quint32(newGlyf.size()));
            if (keep.contains(quint32(g))) {
                appendWithoutHints(newGlyf, quint32(g));
                // Each outline starts on a four-byte boundary.
                while (newGlyf.size() % 4) {
                    newGlyf.append('\0');
                }
            }
        }
        put32(newLoca, quint32(newGlyf.size()));
        QByteArray newHead = head;
        set16(newHead, 8, 0); // checkSumAdjustment: left out
        // The second half of the 32-bit checkSumAdjustment.
        set16(newHead, 10, 0);
        set16(newHead, 50, 1); // long offsets
        // Tags are in ascending order, as the table directory's binary search needs. hhea, hmtx
        // and maxp are reused whole, since glyph numbers do not change.
        const std::vector<std::pair<const char*, QByteArray>> tables = {{"glyf", newGlyf}, {"head", newHead},
                                                                        {"hhea", hhea},    {"hmtx", hmtx},
                                                                        {"loca", newLoca}, {"maxp", maxp}};
        const auto n = quint16(tables.size());
        // searchRange, entrySelector and rangeShift come from the largest power of two not above
        // n: for six tables, power is 4, selector 2, searchRange 64 and rangeShift 32.
        quint16 power = 1, selector = 0;
        while (power * 2 <= n) {
            power *= 2;
            ++selector;
        }
        QByteArray out;
        // sfnt version 1.0, the TrueType outline version.
        put32(out, 0x00010000);
        put16(out, n);
        put16(out, quint16(power * 16));
        put16(out, selector);
        put16(out, quint16(n * 16 - power * 16));
        // Table data starts after the 12-byte header and 16 bytes per directory entry: 108 for six
        // tables.
        quint32 offset = 12 + 16u * n;
        for (const auto& [tag, data] : tables) {
            out.append(tag, 4);
            // The checksum sums big-endian 32-bit words over the zero-padded table, wrapping on
            // overflow. The recorded length is the unpadded size, while the offset advances by the
            // padded size.
            quint32 sum = 0;
            QByteArray padded = data;
            while (padded.size() % 4) {
                padded.append('\0');
            }
            for (qsizetype i = 0; i < padded.size(); i += 4) {
                sum += u32(padded, i);
            }
            put32(out, sum);
            put32(out, offset);
            put32(out, quint32(data.size()));
            offset += quint32(padded.size());
        }
        // Data goes in the same order as the directory, so the offsets computed above hold.
        for (const auto& [tag, data] : tables) {
            out.append(data);
            while (out.size() % 4) {
                out.append('\0');
            }
        }
        return out;
    }
};

// Holds the whole state of one PDF being written: object numbers from newObject with their byte
// offsets, the bytes not yet on the device, the faces and fonts, and the page that may be in
// flight on the worker.
class Writer {
public:
    Writer(const Document& doc, QIODevice& out) : m_doc(doc), m_out(out) {}

    // The file's start; then each page in order, then the end. False: see writeDirectPdf. The
    // document must stay until the last page is written; the end needs it no more (a streamed
    // report's is gone by then).
    bool start();
    bool addPage(const PageContent& page);
    bool finish();

private:
    bool addFaces(); // for the fonts of the document not seen yet
    bool onWorker(const PageContent& content) const;
    bool buildPage(const PageContent& content);
    bool collect();
    // Numbers start at 1 and are never reused; finish lists every number up to m_objects in the
    // cross-reference table.
    int newObject() { return ++m_objects; }
    // Records the object's offset as bytes already written plus bytes still buffered, at index
    // object - 1.
    void begin(int object) {
        if (int(m_offsets.size()) < object) {
            m_offsets.resize(object);
        }
        m_offsets[object - 1] = m_written + m_buffer.size();
        m_buffer.append(QByteArray::number(object) + " 0 obj\n");
    }
    void end() {
        m_buffer.append("\nendobj\n");
        // Past 1 MiB, the buffer goes to the device, so large reports are not held whole in
        // memory.
        if (m_buffer.size() > (1 << 20)) {
            flush();
        }
    }
    // `extra` is appended inside the dictionary after /Length and /Filter, and starts with a
    // space.
    void stream(int object, QByteArrayView data, const QByteArray& extra = {}) {
        QByteArray whole;
        const QByteArrayView packed = compressed(data, whole);
        begin(object);
        m_buffer.append("<< /Length " + QByteArray::number(packed.size()) + " /Filter /FlateDecode" + extra +
                        " >>\nstream\n");
        m_buffer.append(packed);
        m_buffer.append("\nendstream");
        end();
    }
    // A short write throws Error of the File category; nothing is retried.
    void flush() {
        if (m_out.write(m_buffer) != m_buffer.size()) {
            throw Error(u"PDF yazılamadı."_s, Error::Category::File);
        }
        m_written += m_buffer.size();
        m_buffer.clear();
    }
    // For example, "AB" becomes <FEFF00410042>.
    static QByteArray text(const QString& s) { // a text string: UTF-16 with its byte order mark
        QByteArray out = "<FEFF";
        for (QChar c : s) {
            hex4(out, c.unicode());
        }
        return out + '>';
    }
    // Emits an rg or RG operator only when the colour differs from `current`, which tracks the
    // graphics state of the content being written; alpha is not written.
    template <typename Out> void colour(Out& out, QRgb c, bool stroke, QRgb& current) {
        if (c == current) {
            return;
        }
        current = c;
        number(out, qRed(c) / 255.0);
        out.append(" ");
        number(out, qGreen(c) / 255.0);
        out.append(" ");
        number(out, qBlue(c) / 255.0);
        out.append(stroke ? " RG\n" : " rg\n");
    }
    bool page(const PageContent& content, std::string& out);
    void writeFont(const Face& face);
    void writeImage(int index, int object);

    const Document& m_doc;
    QIODevice& m_out;
    // Bytes not yet on the device; m_written counts those that are.
    QByteArray m_buffer;
    qint64 m_written = 0;
    int m_objects = 0;
    // Offset of object n at index n - 1, for the cross-reference table.
    std::vector<qint64> m_offsets;
    TextMeasurer m_measurer;
    std::vector<Face> m_faces;
    std::vector<int> m_faceOf;            // font index → face
    std::vector<QByteArray> m_fontSelect; // font index → the start of its text objects
    std::vector<int> m_imageObjects;      // image index → XObject (0: not drawn)
    // The face key is built from family, style name, weight and style, so one font file used at
    // several sizes shares a face.
    std::map<QString, int> m_faceByName;
    std::vector<QImage> m_images; // shared copies: the end writes them
    // Copied in start along with m_images, so finish never reads the document.
    QString m_title;
    // The four fixed objects, numbered first by start and written last by finish.
    int m_catalog = 0, m_info = 0, m_pages = 0, m_resources = 0;
    // Page height in points, the vertical offset of every page's coordinate flip.
    double m_height = 0;
    // The MediaBox array shared by every page.
    QByteArray m_box;
    // Page objects in page order, the /Kids of the page tree.
    std::vector<int> m_kids;
    QVarLengthArray<quint32, 128> m_glyphs; // of the line being written
    std::string m_content;                  // the page being written; its room serves the next page
    // The page built last (on the worker, or here), written once it is done: whether it could
    // be, its contents compressed, and its two objects (0: written already).
    bool m_built = true;
    QByteArray m_packed;
    std::pair<int, int> m_builtObjects;
    PageContent m_job; // the page the worker writes: the layout reuses its own
    bool m_working = false;
    std::vector<FontSpec> m_fonts; // the document's, as the worker reads them
    JobThread m_worker;            // last: gone first, while the rest it uses is still there
};

// The faces: one per distinct font file, whatever sizes it is used at.
bool Writer::addFaces() {
    // Handles only fonts added to the document since the last call, so it can run again before
    // each page of a streamed report.
    while (m_faceOf.size() < m_doc.fonts.size()) {
        const FontSpec& font = m_doc.fonts[m_faceOf.size()];
        const QRawFont raw = QRawFont::fromFont(TextMeasurer::qfont(font));
        // A font Qt gives no raw font for fails the whole document.
        if (!raw.isValid()) {
            return false;
        }
        const QString key = raw.familyName() + u'|' + raw.styleName() + u'|' +
                            QString::number(int(raw.weight())) + u'|' + QString::number(int(raw.style()));
        auto it = m_faceByName.find(key);
        if (it == m_faceByName.end()) {
            Face face;
            if (!face.load(raw)) {
                return false;
            }
            // Takes five numbers in a row: the Type0 font, then its CIDFont, descriptor, font file
            // and ToUnicode map. writeFont finds them as fontObject + 1 to + 4.
            face.fontObject = newObject();
            for (int i = 0; i < 4; ++i) {
                newObject();
            }
            // Filled here on this thread, so the worker's glyphsOf only reads the table.
            face.lookUpTable();
            it = m_faceByName.emplace(key, int(m_faces.size())).first;
            m_faces.push_back(std::move(face));
        }
        m_faceOf.push_back(it->second);
        m_fonts.push_back(font);
        m_measurer.font(font); // its widths measured here, before the worker reads them
        // The resource name is /F plus the face index, so fonts sharing a face share one resource.
        // The size is in page units because of the scale set in buildPage: 10 pt becomes 35.28.
        QByteArray select = "BT /F" + QByteArray::number(it->second) + ' ';
        number(select, font.size / kPointsPerUnit);
        // The trailing "1 0 0 -1" starts a text matrix that turns glyphs upright again inside the
        // y-down page; page appends the position and Tm.
        m_fontSelect.push_back(select + " Tf 1 0 0 -1 ");
    }
    return true;
}

bool Writer::start() {
    // Objects 1 to 4 are reserved for the catalog, info, page tree and resources, which only
    // finish writes, once every page and font is known.
    m_catalog = newObject();
    m_info = newObject();
    m_pages = newObject();
    m_resources = newObject();
    if (!addFaces()) {
        return false;
    }
    m_imageObjects.assign(m_doc.images.size(), 0);
    m_images = m_doc.images;
    m_title = m_doc.title;

    // The header comment with high bytes marks the file as binary.
    m_buffer.append("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    // An A4 width of 2100 units gives 595.28 points.
    const double width = m_doc.pageWidth * kPointsPerUnit;
    m_height = m_doc.pageHeight * kPointsPerUnit;
    m_box = "[0 0 ";
    number(m_box, width);
    m_box.append(' ');
    number(m_box, m_height);
    m_box.append(']');
    return true;
}

bool Writer::addPage(const PageContent& content) {
    // The page in flight is written first, so at most one page is built at a time. The worker
    // never runs while this thread touches the fonts, the buffer or the object numbers.
    if (!collect() || !addFaces()) {
        return false;
    }
    // A page that needs this thread is built and written at once.
    if (!onWorker(content)) {
        m_built = buildPage(content);
        return collect();
    }
    // The worker reads this copy, which collect releases.
    m_job = content;
    m_working = true;
    m_worker.start([this] {
        try {
            m_built = buildPage(m_job);
        } catch (...) {
            m_built = false; // Qt's writer is tried then
        }
    });
    // True only means the build started; its outcome comes from the next collect.
    return true;
}

// Whether the worker may write `content`: its text in the characters whose glyphs and widths
// are looked up already (addFaces), no image. Anything else asks the fonts and takes new object
// numbers, which only this thread does.
bool Writer::onWorker(const PageContent& content) const {
    // Only text characters and images are checked; lines and rects never need this thread.
    for (const Primitive& p : content.items) {
        if (p.kind == PrimitiveKind::Image) {
            return false;
        }
        if (p.kind == PrimitiveKind::Text) {
            for (const QChar c : p.text) {
                if (c.unicode() >= Face::CharTableSize) {
                    return false;
                }
            }
        }
    }
    return true;
}

// The page's contents, compressed, and its two objects numbered (after the images it shows
// first used, as ever).
bool Writer::buildPage(const PageContent& content) {
    // Keeps the string's capacity from the last page.
    m_content.clear();
    // Page units of 0.1 mm, from the top left corner down.
    m_content.append((QByteArray::number(kPointsPerUnit, 'f', 8) + " 0 0 " +
                      QByteArray::number(-kPointsPerUnit, 'f', 8) + " 0 " +
                      QByteArray::number(m_height, 'f', 4) + " cm\n")
                         .toStdString());
    // A page that cannot be drawn takes no object numbers.
    if (!page(content, m_content)) {
        return false;
    }
    // The content stream takes the first number and the page object the second.
    m_builtObjects = {newObject(), newObject()};
    // The returned view is dropped; collect strips qCompress's length prefix from m_packed itself.
    compressed(QByteArrayView(m_content.data(), qsizetype(m_content.size())), m_packed);
    return true;
}

// The page built last, once the worker is done with it: its contents, then the page. False
// when it could not be written.
bool Writer::collect() {
    // Blocks until the worker ends, so m_built and m_builtObjects are read only after it has set
    // them.
    if (m_working) {
        m_worker.wait();
        m_working = false;
        m_job = {};
    }
    // A failed build stays failed: every later addPage and finish also return false.
    if (!m_built) {
        return false;
    }
    if (m_builtObjects.first == 0) {
        return true; // nothing built since
    }
    const auto [contentObject, pageObject] = m_builtObjects;
    // Cleared, so a second collect without a new build writes nothing.
    m_builtObjects = {};
    const QByteArrayView packed =
        m_packed.size() > 4 ? QByteArrayView(m_packed).sliced(4) : QByteArrayView(); // qCompress's length
    begin(contentObject);
    m_buffer.append("<< /Length " + QByteArray::number(packed.size()) + " /Filter /FlateDecode >>\nstream\n");
    m_buffer.append(packed);
    m_buffer.append("\nendstream");
    end();
    begin(pageObject);
    // Each page points to the single shared resource dictionary, which lists every font and drawn
    // image of the document.
    m_buffer.append("<< /Type /Page /Parent " + QByteArray::number(m_pages) + " 0 R /MediaBox " + m_box +
                    " /Resources " + QByteArray::number(m_resources) + " 0 R /Contents " +
                    QByteArray::number(contentObject) + " 0 R >>");
    end();
    m_kids.push_back(pageObject);
    return true;
}

bool Writer::finish() {
    if (!collect()) {
        return false;
    }
    const int catalog = m_catalog, info = m_info, pages = m_pages, resources = m_resources;
    const std::vector<int>& kids = m_kids;
    // Only images some page drew have an object number; the rest are never written.
    for (int i = 0; i < int(m_imageObjects.size()); ++i) {
        if (m_imageObjects[i]) {
            writeImage(i, m_imageObjects[i]);
        }
    }
    // Fonts come after all pages, so each face's used glyphs are complete.
    for (const Face& face : m_faces) {
        writeFont(face);
    }
    begin(resources);
    m_buffer.append("<< /ProcSet [/PDF /Text /ImageC] /Font <<");
    // /F n names face n, matching the operators that addFaces built.
    for (int f = 0; f < int(m_faces.size()); ++f) {
        m_buffer.append(" /F" + QByteArray::number(f) + ' ' + QByteArray::number(m_faces[f].fontObject) +
                        " 0 R");
    }
    m_buffer.append(" >> /XObject <<");
    // /Im i names image index i, as page draws it.
    for (int i = 0; i < int(m_imageObjects.size()); ++i) {
        if (m_imageObjects[i]) {
            m_buffer.append(" /Im" + QByteArray::number(i) + ' ' + QByteArray::number(m_imageObjects[i]) +
                            " 0 R");
        }
    }
    m_buffer.append(" >> >>");
    end();
    begin(pages);
    m_buffer.append("<< /Type /Pages /Count " + QByteArray::number(qsizetype(kids.size())) + " /Kids [");
    for (int k : kids) {
        m_buffer.append(QByteArray::number(k) + " 0 R ");
    }
    m_buffer.append("] >>");
    end();
    begin(catalog);
    m_buffer.append("<< /Type /Catalog /Pages " + QByteArray::number(pages) + " 0 R >>");
    end();
    begin(info);
    m_buffer.append("<< /Title " + text(m_title) + " /Creator " + text(u"Kalvo"_s) + " /Producer " +
                    text(u"Kalvo"_s) + " >>");
    end();
    // The table starts where the end of the buffer lies in the file.
    const qint64 xref = m_written + m_buffer.size();
    // Entry 0 is the head of the free list; then comes one 20-byte line per object in number
    // order, which needs every number from 1 to m_objects written by now.
    m_buffer.append("xref\n0 " + QByteArray::number(m_objects + 1) + "\n0000000000 65535 f \n");
    for (int i = 0; i < m_objects; ++i) {
        m_buffer.append(QByteArray::number(m_offsets.at(i)).rightJustified(10, '0') + " 00000 n \n");
    }
    m_buffer.append("trailer\n<< /Size " + QByteArray::number(m_objects + 1) + " /Root " +
                    QByteArray::number(catalog) + " 0 R /Info " + QByteArray::number(info) +
                    " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
    // Writes out everything still buffered, ending the file.
    flush();
    return true;
}

// Writes the drawing operators of one page. It returns false when an item needs what this writer
// does not do (a colour with partial alpha, an unknown font index, a character without a glyph),
// and the caller then gives up on this writer.
bool Writer::page(const PageContent& content, std::string& out) {
    // The state the opening operators set: black fill and stroke, butt caps, width 1. colour and
    // setPen write only what changes from it.
    QRgb fill = 0xff000000, stroke = 0xff000000;
    int cap = 0;
    double pen = 1;
    out.append("0 g 0 G 0 J 1 w\n");
    const auto setPen = [&](double w, int c) {
        if (w != pen) {
            pen = w;
            number(out, w);
            out.append(" w\n");
        }
        if (c != cap) {
            cap = c;
            out.append(std::to_string(c)).append(" J\n");
        }
    };
    const auto point = [&](double x, double y) {
        number(out, x);
        out.append(" ");
        number(out, y);
        out.append(" ");
    };
    for (const Primitive& p : content.items) {
        const bool opaque = qAlpha(p.color) == 255;
        switch (p.kind) {
        case PrimitiveKind::Text: {
            if (p.text.isEmpty()) {
                break;
            }
            // A text colour that is not fully opaque, or a style past the known fonts, refuses the
            // page.
            if (!opaque || p.style >= int(m_faceOf.size())) {
                return false;
            }
            Face& face = m_faces[m_faceOf[p.style]];
            const FontSpec& font = m_fonts[p.style];
            // Font size in page units; 10 pt gives 35.28.
            const double size = font.size / kPointsPerUnit;
            const QByteArray& select = m_fontSelect[p.style];
            colour(out, p.color, false, fill);
            bool failed = false;
            PagePainter::forEachLine(p, font, m_measurer, [&](double x, double baseline, QStringView line) {
                if (failed || line.isEmpty()) {
                    return;
                }
                // A missing glyph skips the remaining lines and, after the callback, refuses the
                // page.
                if (!face.glyphsOf(line, m_glyphs)) {
                    failed = true;
                    return;
                }
                // Each line is its own text object: font selection, a text matrix at the baseline,
                // then the glyph numbers as two-byte codes.
                out.append(select.constData(), size_t(select.size()));
                point(x, baseline);
                out.append("Tm <");
                double advance = 0;
                for (qsizetype i = 0; i < m_glyphs.size(); ++i) {
                    hex4(out, m_glyphs[i]);
                    // Records glyph to character, so the subset keeps the glyph and the ToUnicode
                    // map can turn it back into text.
                    face.use(m_glyphs[i], line[i]);
                    // Advance in thousandths of the font size, summed for the underline length.
                    advance += face.width(m_glyphs[i]);
                }
                out.append("> Tj ET\n");
                // post holds underlinePosition at 8 and underlineThickness at 10 in font units.
                // The position is negative below the baseline and y grows downward here, so
                // subtracting moves the line down.
                if (font.underline && face.post.size() >= 12) {
                    // Font units to page units: 10 pt at 2048 units per em gives 35.28 / 2048 per
                    // unit.
                    const double scale = size / face.unitsPerEm;
                    const double y = baseline - s16(face.post, 8) * scale;
                    setPen(std::max(1.0, s16(face.post, 10) * scale), 0);
                    colour(out, p.color, true, stroke);
                    point(x, y);
                    out.append("m ");
                    // advance is in thousandths of the size: 5000 at size 35.28 gives 176.4 units.
                    point(x + advance * size / 1000, y);
                    out.append("l S\n");
                }
            });
            if (failed) {
                return false;
            }
            break;
        }
        case PrimitiveKind::Line:
            if (!opaque) {
                return false;
            }
            // At least one unit (0.1 mm) wide with butt caps, drawn from the rect's top-left to
            // its bottom-right, so a rect of zero height gives a horizontal line.
            setPen(std::max<int>(1, p.lineHeight), 0);
            colour(out, p.color, true, stroke);
            point(p.rect.left(), p.rect.top());
            out.append("m ");
            point(p.rect.left() + p.rect.width(), p.rect.top() + p.rect.height());
            out.append("l S\n");
            break;
        case PrimitiveKind::Rect: {
            const QRectF r(p.rect);
            // A fully transparent fill draws nothing; partial alpha refuses the page.
            if (qAlpha(p.fill) > 0) {
                if (qAlpha(p.fill) != 255) {
                    return false;
                }
                colour(out, p.fill, false, fill);
                point(r.left(), r.top());
                // re takes x, y, width and height.
                point(r.width(), r.height());
                out.append("re f\n");
            }
            if (p.sides) {
                if (!opaque) {
                    return false;
                }
                // Projecting square caps (2), so the separate sides meet at the corners.
                setPen(std::max<int>(1, p.lineHeight), 2);
                colour(out, p.color, true, stroke);
                const auto side = [&](QPointF a, QPointF b) {
                    point(a.x(), a.y());
                    out.append("m ");
                    point(b.x(), b.y());
                    out.append("l S\n");
                };
                if (p.sides & frame::Left) {
                    side(r.topLeft(), r.bottomLeft());
                }
                if (p.sides & frame::Top) {
                    side(r.topLeft(), r.topRight());
                }
                if (p.sides & frame::Right) {
                    side(r.topRight(), r.bottomRight());
                }
                if (p.sides & frame::Bottom) {
                    side(r.bottomLeft(), r.bottomRight());
                }
            }
            break;
        }
        case PrimitiveKind::Image:
            // An unknown index or a null image is skipped without refusing the page.
            if (p.style < m_images.size() && !m_images[p.style].isNull()) {
                const QImage& image = m_images[p.style];
                // Fitted inside the rect keeping its aspect ratio, anchored at the rect's
                // top-left.
                const QSizeF size = QSizeF(image.size()).scaled(QSizeF(p.rect.size()), Qt::KeepAspectRatio);
                // Numbered on first use; the mask takes the next number, which writeImage expects
                // at object + 1.
                int& object = m_imageObjects[p.style];
                if (!object) {
                    object = newObject();
                    if (image.hasAlphaChannel()) {
                        newObject(); // its mask
                    }
                }
                // The matrix maps the unit square onto the fitted box with y flipped, since images
                // are drawn y-up and the page runs y-down. q and Q keep the matrix from the items
                // that follow.
                out.append("q ");
                point(size.width(), 0);
                point(0, -size.height());
                point(p.rect.left(), p.rect.top() + size.height());
                out.append(("cm /Im" + QByteArray::number(p.style) + " Do Q\n").toStdString());
            }
            break;
        }
    }
    return true;
}

// Each pixel row is copied at width × 3 bytes, since QImage rows may be padded.
void Writer::writeImage(int index, int object) {
    const QImage& image = m_images[index];
    const bool alpha = image.hasAlphaChannel();
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QByteArray pixels, mask;
    pixels.reserve(qsizetype(rgb.width()) * rgb.height() * 3);
    for (int y = 0; y < rgb.height(); ++y) {
        pixels.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), qsizetype(rgb.width()) * 3);
    }
    const QByteArray dims = " /Width " + QByteArray::number(rgb.width()) + " /Height " +
                            QByteArray::number(rgb.height()) + " /BitsPerComponent 8";
    if (alpha) {
        // Each pixel's alpha becomes one byte of the gray soft mask, written as the object right
        // after the image.
        const QImage a = image.convertToFormat(QImage::Format_ARGB32);
        mask.reserve(qsizetype(a.width()) * a.height());
        for (int y = 0; y < a.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            for (int x = 0; x < a.width(); ++x) {
                mask.append(char(qAlpha(line[x])));
            }
        }
        stream(object + 1, mask, " /Type /XObject /Subtype /Image /ColorSpace /DeviceGray" + dims);
    }
    stream(object, pixels,
           " /Type /XObject /Subtype /Image /ColorSpace /DeviceRGB" + dims +
               (alpha ? " /SMask " + QByteArray::number(object + 1) + " 0 R" : QByteArray()));
}

// Writes the five objects reserved for the face in addFaces.
void Writer::writeFont(const Face& face) {
    const int type0 = face.fontObject, cid = type0 + 1, descriptor = type0 + 2, file = type0 + 3,
              unicode = type0 + 4;
    // A subset is named with six capitals of its own before the font's name.
    QByteArray name;
    // Only ASCII letters, digits and hyphens are kept, because the name is written as a PDF name
    // without escapes.
    for (QChar c : face.raw.familyName() + u'-' + face.raw.styleName()) {
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-') {
            name.append(char(c.unicode()));
        }
    }
    QByteArray tag;
    // The tag comes from the object number: fontObject 5 gives 35, 38, 41, 44, 47, 50 mod 26,
    // which spells "JMPSVY".
    for (int i = 0; i < 6; ++i) {
        tag.append(char('A' + (face.fontObject * 7 + i * 3) % 26));
    }
    name = "/" + tag + '+' + name;

    begin(type0);
    // Identity-H makes each two-byte code in the page text the CID, and /CIDToGIDMap /Identity
    // below makes the CID the glyph number; this is why the subset keeps glyph numbers.
    m_buffer.append("<< /Type /Font /Subtype /Type0 /BaseFont " + name +
                    " /Encoding /Identity-H /DescendantFonts [" + QByteArray::number(cid) +
                    " 0 R] /ToUnicode " + QByteArray::number(unicode) + " 0 R >>");
    end();

    QByteArray widths = "[";
    // One entry per used glyph, "g [w]", in glyph order; any other glyph falls back to /DW 1000.
    for (const auto& [glyph, text] : face.used) {
        widths.append(QByteArray::number(glyph) + " [");
        number(widths, face.width(glyph));
        widths.append("] ");
    }
    widths.append(']');
    begin(cid);
    m_buffer.append(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
        QByteArray::number(descriptor) + " 0 R /CIDToGIDMap /Identity /DW 1000 /W " + widths + " >>");
    end();

    // Flag 32 is the nonsymbolic bit; 96 adds 64, the italic bit.
    const bool italic = face.raw.style() != QFont::StyleNormal;
    QByteArray d = "<< /Type /FontDescriptor /FontName " + name + " /Flags " +
                   QByteArray::number(italic ? 96 : 32) + " /FontBBox [";
    // head holds xMin, yMin, xMax and yMax at offsets 36 to 42.
    for (int at : {36, 38, 40, 42}) {
        number(d, face.scaled(s16(face.head, at)));
        d.append(' ');
    }
    d.append("] /ItalicAngle ");
    // post's italic angle is a 16.16 fixed value at offset 4; it is 0 when post is too short.
    number(d, face.post.size() >= 8 ? s16(face.post, 4) + u16(face.post, 6) / 65536.0 : 0.0);
    d.append(" /Ascent ");
    // hhea holds the ascender and descender at 4 and 6.
    number(d, face.scaled(s16(face.hhea, 4)));
    d.append(" /Descent ");
    number(d, face.scaled(s16(face.hhea, 6)));
    d.append(" /CapHeight ");
    number(d, face.scaled(s16(face.hhea, 4)));
    d.append(" /StemV 80 /FontFile2 " + QByteArray::number(file) + " 0 R >>");
    begin(descriptor);
    m_buffer.append(d);
    end();

    const QByteArray font = face.subset();
    // Length1 is the font's size before compression.
    stream(file, font, " /Length1 " + QByteArray::number(font.size()));

    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // bfchar blocks hold at most 100 entries each, so the map is cut into blocks of 100.
    auto it = face.used.begin();
    while (it != face.used.end()) {
        QByteArray block;
        int count = 0;
        for (; it != face.used.end() && count < 100; ++it, ++count) {
            block.append('<');
            hex4(block, it->first);
            block.append("> <");
            // Each glyph maps to the UTF-16 units of the character recorded for it.
            for (QChar c : it->second) {
                hex4(block, c.unicode());
            }
            block.append(">\n");
        }
        cmap.append(QByteArray::number(count) + " beginbfchar\n" + block + "endbfchar\n");
    }
    cmap.append("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
    stream(unicode, cmap);
}

} // namespace

// Writes a whole laid-out document; an Error from the device passes through to the caller.
bool writeDirectPdf(const Document& doc, QIODevice& out) {
    if (doc.pageCount() == 0) {
        return false; // Qt's writer gives such a file its one blank page
    }
    Writer writer(doc, out);
    if (!writer.start()) {
        return false;
    }
    for (const PageContent& page : doc.pages) {
        if (!writer.addPage(page)) {
            return false;
        }
    }
    return writer.finish();
}

// Keeps the sink's writer and its failure state. Once a step fails, every later step returns false
// without calling the writer.
struct DirectPdfSink::Impl {
    explicit Impl(QIODevice& out) : out(out) {}
    // A step of the writer; a failed write is remembered rather than thrown through the layout.
    template <typename F> bool step(F&& f) {
        if (failed) {
            return false;
        }
        try {
            failed = !f();
        } catch (const Error&) {
            // writeFailed tells an Error thrown inside the writer, such as a failed device write,
            // apart from the writer declining the document.
            failed = writeFailed = true;
        }
        return !failed;
    }
    QIODevice& out;
    std::unique_ptr<Writer> writer;
    bool failed = false;
    bool writeFailed = false;
};

DirectPdfSink::DirectPdfSink(QIODevice& out) : d(std::make_unique<Impl>(out)) {}
DirectPdfSink::~DirectPdfSink() = default;

void DirectPdfSink::begin(const Document& doc, int pageCount) {
    // Each begin makes a new writer; a failed start makes every later page and finish return
    // false.
    d->writer = std::make_unique<Writer>(doc, d->out);
    // Qt's writer gives a file without pages its one blank page.
    d->step([&] { return pageCount > 0 && d->writer->start(); });
}

bool DirectPdfSink::page(const Document&, int, const PageContent& page) {
    return d->step([&] { return d->writer->addPage(page); });
}

bool DirectPdfSink::finish() {
    // False when begin was never called.
    return d->writer && d->step([&] { return d->writer->finish(); });
}

bool DirectPdfSink::writeFailed() const {
    return d->writeFailed;
}

// Writes to an ExportFile, which is committed only when the whole document was written; an Error
// marks it failed instead.
bool writeDirectPdf(const Document& doc, const QString& fileName) {
    ExportFile file(fileName);
    bool drawn = false;
    try {
        drawn = writeDirectPdf(doc, file.device());
    } catch (const Error&) {
        file.fail();
    }
    if (drawn) {
        file.commit();
    }
    return drawn;
}

} // namespace kalvo::report
