/*
 * Measures text in units of 0.1 mm against a 1×1 image set to 2540 dots per inch, so every width
 * is taken at the same high resolution whatever the output device. entry() builds and caches one
 * Entry per FontSpec: its metrics, line spacing, ascent and a table of advances for low code
 * points. advance() adds up that table and falls back to the metrics for any other character.
 * wrap() and fit() break text into lines using those measures. The int overloads index the cache
 * directly, so their number must come from font() first.
 */
#include "report/TextMeasurer.h"

namespace kalvo::report {

namespace {
// The reference device: 2540 dots per inch, so one device pixel is 0.01 mm.
constexpr double ReferenceDpi = 2540;
// 10 device pixels per 0.1 mm unit, the unit of every width and height given or returned.
constexpr double PixelsPerUnit = ReferenceDpi / 254.0;
} // namespace

TextMeasurer::TextMeasurer() : m_reference(1, 1, QImage::Format_ARGB32) {
    // 2540 / 0.0254 gives 100000 dots per metre; the + 0.5 rounds it to the nearest integer.
    const int dotsPerMeter = int(ReferenceDpi / 0.0254 + 0.5);
    m_reference.setDotsPerMeterX(dotsPerMeter);
    m_reference.setDotsPerMeterY(dotsPerMeter);
}

TextMeasurer::~TextMeasurer() = default;

QFont TextMeasurer::qfont(const FontSpec& fontSpec) {
    QFont f(fontSpec.family);
    f.setPointSizeF(fontSpec.size);
    f.setBold(fontSpec.bold);
    f.setItalic(fontSpec.italic);
    f.setUnderline(fontSpec.underline);
    // Hinting and kerning are off, so widths do not bend to the device's pixel grid and adding
    // single advances matches measuring the whole string.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

TextMeasurer::Entry& TextMeasurer::entry(const FontSpec& font) {
    for (Entry& e : m_cache) {
        if (e.fontSpec == font) {
            return e;
        }
    }
    // Not cached yet: the metrics are made on the reference image, and each code point below
    // TableSize is measured once here.
    Entry e{font, std::make_unique<QFontMetricsF>(qfont(font), &m_reference), {}};
    e.lineSpacing = e.metrics->lineSpacing();
    e.ascent = e.metrics->ascent();
    e.advances.resize(TableSize);
    for (int c = 0; c < TableSize; ++c) {
        e.advances[c] = float(e.metrics->horizontalAdvance(QChar(c)));
    }
    // The deque keeps earlier entries in place, so references returned earlier stay valid.
    m_cache.push_back(std::move(e));
    return m_cache.back();
}

double TextMeasurer::advance(Entry& e, QStringView text) {
    double sum = 0;
    for (const QChar c : text) {
        // One character outside the table, a surrogate half included, sends the whole text to the
        // metrics.
        if (c.unicode() >= TableSize) {
            return e.metrics->horizontalAdvance(text.toString());
        }
        sum += e.advances[c.unicode()];
    }
    return sum;
}

int TextMeasurer::font(const FontSpec& font) {
    // Adds the entry when missing; the search below then finds its index, which stays fixed
    // because entries are only appended.
    entry(font);
    for (size_t i = 0; i < m_cache.size(); ++i) {
        if (m_cache[i].fontSpec == font) {
            return int(i);
        }
    }
    return 0; // not reached: entry() added it
}

double TextMeasurer::lineHeight(int font) {
    return m_cache[size_t(font)].lineSpacing / PixelsPerUnit;
}

double TextMeasurer::ascent(int font) {
    return m_cache[size_t(font)].ascent / PixelsPerUnit;
}

double TextMeasurer::width(QStringView text, int font) {
    return advance(m_cache[size_t(font)], text) / PixelsPerUnit;
}

bool TextMeasurer::fitsOneLine(QStringView text, int font, double width, bool wordWrap) {
    // The same test as the first one in wrap(), so a true result means wrap() would return the
    // text unchanged as its only line.
    if (text.contains(u'\n') || text.endsWith(u'\r')) {
        return false;
    }
    return !wordWrap || advance(m_cache[size_t(font)], text) <= width * PixelsPerUnit;
}

double TextMeasurer::lineHeight(const FontSpec& font) {
    return entry(font).lineSpacing / PixelsPerUnit;
}

double TextMeasurer::ascent(const FontSpec& font) {
    return entry(font).ascent / PixelsPerUnit;
}

double TextMeasurer::width(const QString& text, const FontSpec& font) {
    return advance(entry(font), text) / PixelsPerUnit;
}

QString TextMeasurer::elide(const QString& text, const FontSpec& font, double width) {
    return metrics(font).elidedText(text, Qt::ElideRight, width * PixelsPerUnit);
}

QStringList TextMeasurer::fit(const QString& text, const FontSpec& font, double width, double height,
                              bool wordWrap, bool grow) {
    QStringList lines = wrap(text, font, width, wordWrap);
    if (grow || lines.size() <= 1) {
        return lines;
    }
    // Lines that fit in the height, with 0.1 mm of slack and at least one: height 79 with line
    // height 40 gives int(80 / 40) = 2.
    const int room = std::max(1, int((height + 1) / lineHeight(font)));
    if (lines.size() <= room) {
        return lines;
    }
    if (room == 1) {
        // A one-line box shows the first paragraph of the original text cut with an ellipsis, not
        // the first wrapped line.
        return {elide(text.section(u'\n', 0, 0), font, width)};
    }
    // More lines than room are dropped without an ellipsis.
    lines = lines.mid(0, room);
    return lines;
}

void TextMeasurer::breakLongWord(const QString& word, Entry& e, double limit, QStringList& lines,
                                 QString& rest) {
    QString piece;
    // Greedy by character: a piece always keeps at least one character, even one wider than the
    // limit. The last piece is not appended but handed back in `rest`, so the next words can join
    // its line.
    for (const QChar c : word) {
        if (!piece.isEmpty() && advance(e, QString(piece + c)) > limit) {
            lines.append(piece);
            piece.clear();
        }
        piece += c;
    }
    rest = piece;
}

QStringList TextMeasurer::wrap(const QString& text, const FontSpec& font, double width, bool wordWrap) {
    QStringList lines;
    Entry& e = entry(font);
    const double limit = width * PixelsPerUnit;
    // Most cells hold one line that fits.
    if (!text.contains(u'\n') && !text.endsWith(u'\r') && (!wordWrap || advance(e, text) <= limit)) {
        lines.append(text);
        return lines;
    }
    // Paragraphs and words are taken as views of the text: a line is always the text from its
    // first word to its last, so nothing is copied until a line is done.
    const QStringView all(text);
    qsizetype from = 0;
    // `<=` lets a text ending in '\n' end with one more, empty paragraph: "a\n" gives "a" and "".
    while (from <= all.size()) {
        qsizetype to = all.indexOf(u'\n', from);
        if (to < 0) {
            to = all.size();
        }
        QStringView paragraph = all.sliced(from, to - from);
        from = to + 1;
        // A '\r' before the '\n' is dropped, so CRLF text wraps like LF text.
        if (paragraph.endsWith(u'\r')) {
            paragraph.chop(1);
        }
        if (!wordWrap || advance(e, paragraph) <= limit) {
            lines.append(paragraph.toString());
            continue;
        }
        qsizetype lineStart = 0, lineEnd = 0; // the line so far: paragraph[lineStart, lineEnd)
        qsizetype wordStart = 0;
        // Words are split at single spaces; runs of spaces give empty words, and the candidate
        // below keeps those spaces inside the line.
        while (wordStart <= paragraph.size()) {
            qsizetype wordEnd = paragraph.indexOf(u' ', wordStart);
            if (wordEnd < 0) {
                wordEnd = paragraph.size();
            }
            const QStringView word = paragraph.sliced(wordStart, wordEnd - wordStart);
            const bool lineEmpty = lineEnd == lineStart;
            // The candidate line runs from the line's start to the end of this word, the spaces
            // between included.
            const QStringView candidate = lineEmpty ? word : paragraph.sliced(lineStart, wordEnd - lineStart);
            if (advance(e, candidate) <= limit) {
                lineStart = lineEmpty ? wordStart : lineStart;
                lineEnd = wordEnd;
            } else {
                if (!lineEmpty) {
                    lines.append(paragraph.sliced(lineStart, lineEnd - lineStart).toString());
                }
                if (advance(e, word) > limit) {
                    QString rest;
                    breakLongWord(word.toString(), e, limit, lines, rest);
                    // `rest` is the tail of the word, so the line goes on as a view over it: for a
                    // 10-letter word with a 3-letter rest, lineStart is wordEnd - 3.
                    lineStart = wordEnd - rest.size();
                } else {
                    lineStart = wordStart;
                }
                lineEnd = wordEnd;
            }
            wordStart = wordEnd + 1;
        }
        // The paragraph's last line is appended even when it is empty.
        lines.append(paragraph.sliced(lineStart, lineEnd - lineStart).toString());
    }
    return lines;
}

} // namespace kalvo::report
