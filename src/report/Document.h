#pragma once
// A prepared report: pages of drawing primitives in 0.1 mm page coordinates, and the band
// instances that table exports read. Every output reads this; nothing lays out again.
#include "report/Template.h"

#include <QDateTime>
#include <QImage>
#include <QRect>
#include <QVariant>
#include <vector>

namespace kalvo::report {

enum class PrimitiveKind : quint8 { Text, Line, Rect, Image };

struct Primitive {
    PrimitiveKind kind = PrimitiveKind::Text;
    quint8 align = 0;       // Text: HAlign | VAlign << 2
    quint8 sides = 0;       // Rect: frame sides drawn
    quint16 style = 0;      // Text: font index; Image: image index
    quint16 lineHeight = 0; // Text: height of one line; Line and Rect: pen width
    QRect rect;             // Line: from (x, y) to (x + width, y + height)
    QRgb color = 0xff000000;
    QRgb fill = 0; // alpha 0: none
    QString text;  // Text: lines already wrapped, separated by '\n'

    HAlign hAlign() const { return HAlign(align & 3); }
    VAlign vAlign() const { return VAlign((align >> 2) & 3); }
};

struct PageContent {
    std::vector<Primitive> items;
};

// One printed text object, as table exports see it.
struct TableCell {
    int x = 0, y = 0, w = 0; // y relative to the band instance
    QString text;
    QVariant value; // the raw value when the text is a single expression, else null
    QString format;
    HAlign align = HAlign::Left;
    bool bold = false;
    quint32 primitive = 0; // index in its page's items
};

struct BandRecord {
    BandType type = BandType::Data;
    int page = 0;
    bool repeated = false; // a header reprinted at the top of a later page
    std::vector<TableCell> cells;
};

class Document {
public:
    QString title;        // the report object's title, printed by [Title]
    QString name;         // the report's own name, else its template file's base name
    QDateTime preparedAt; // Date and Time as printed
    int pageWidth = 2100, pageHeight = 2970;
    int marginLeft = 100, marginTop = 100, marginRight = 100, marginBottom = 100;
    std::vector<PageContent> pages;
    std::vector<FontSpec> fonts;
    std::vector<QImage> images;
    std::vector<BandRecord> records;

    int fontIndex(const FontSpec& font);
    int pageCount() const { return int(pages.size()); }
    // All text of a page in reading order, one primitive a line: for find and for tests.
    QStringList pageTexts(int page) const;
};

} // namespace kalvo::report
