#pragma once
// The report template: plain data, no behaviour. Lengths are whole units of 0.1 mm; x and y of an
// object are relative to the top-left corner of its band's printable area.
#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <vector>

namespace kalvo::report {

enum class BandType {
    Title,        // once, at the top of the first page, below the page header
    PageHeader,   // top of every page
    ColumnHeader, // below the page header (and the title) on every page
    DataHeader,   // before the rows of its data band; parent = the data band
    Data,         // one instance per row of its dataset; parent = master data band for a detail
    DataFooter,   // after the rows of its data band; parent = the data band
    GroupHeader,  // when `condition` changes between rows; parent = the data band
    GroupFooter,  // closes a group; parent = its group header
    Summary,      // once, after all data
    PageFooter,   // bottom of every page; its height is reserved on every page
};

enum class ObjectType { Text, Line, Rect, Image };
enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

namespace frame {
constexpr int Left = 1, Top = 2, Right = 4, Bottom = 8, All = 15;
}

struct FontSpec {
    QString family = QStringLiteral("DejaVu Sans");
    double size = 9; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const FontSpec&) const = default;
};

struct ReportObject {
    ObjectType type = ObjectType::Text;
    QString name;
    int x = 0, y = 0, w = 300, h = 50;
    QString text; // literal text with [expression] holes
    QString format;
    FontSpec font;
    HAlign align = HAlign::Left;
    VAlign valign = VAlign::Top;
    int frameSides = 0;
    int lineWidth = 2; // frame, line and rectangle pen width
    QColor color = Qt::black;
    QColor frameColor = Qt::black;
    QColor fill; // invalid: no fill
    bool canGrow = false;
    bool stretch = false; // follows its band when the band grows, so the cells of a row stay one height
    bool wordWrap = true;
    QByteArray image; // PNG or JPEG bytes
    bool operator==(const ReportObject&) const = default;
};

struct Band {
    BandType type = BandType::Data;
    QString name;
    int height = 50;
    QString dataset;             // Data bands: the dataset walked, plain or qualified name
    QString parent;              // see BandType
    QString condition;           // GroupHeader: the expression whose change starts a new group
    bool printIfEmpty = false;   // Data: print header and footer even when there are no rows
    bool repeat = false;         // DataHeader, GroupHeader: repeat at the top of each new page
    bool allowSplit = false;     // a band taller than the space left is split at a text line
    bool currentRowOnly = false; // Data: print only the row the calling window has selected
    std::vector<ReportObject> objects;
    bool operator==(const Band&) const = default;
};

struct PageSetup {
    int width = 2100, height = 2970;
    int left = 100, top = 100, right = 100, bottom = 100;
    int printableWidth() const { return width - left - right; }
    bool operator==(const PageSetup&) const = default;
};

struct Template {
    QString title; // the report's own name ("Hesap Ekstresi"): the name proposed for its exports
    PageSetup page;
    QStringList datasets; // qualified names (Window.dataset) the template was designed against
    std::vector<Band> bands;

    Band* findBand(const QString& name);
    const Band* findBand(const QString& name) const;
    ReportObject* findObject(const QString& name, Band** owner = nullptr);
    // A name of the form prefix + number that no band or object uses yet.
    QString uniqueName(const QString& prefix) const;
    // Bands in the order they stand on the page and on the designer's canvas.
    std::vector<int> layoutOrder() const;
    bool operator==(const Template&) const = default;
};

QString bandTypeKey(BandType type); // JSON name
bool bandTypeFromKey(const QString& key, BandType* type);
QString bandTypeCaption(BandType type, bool detail); // Turkish caption for the designer

} // namespace kalvo::report
