/*
 * Reads and writes report templates as JSON and refuses templates beyond the program's size
 * limits. toJson writes bands in layoutOrder and leaves out fields equal to their defaults.
 * fromJson checks the format tag and version, bounds the counts before building anything, reads
 * bands and objects with lengths clamped, names unnamed bands, and ends with limitFault. load
 * checks the file before passing its bytes to fromJson. save runs limitFault, keeps a .bak copy of
 * any existing file, then writes through QSaveFile.
 */
#include "report/TemplateFile.h"

#include "base/Error.h"
#include "report/Expression.h"
#include "report/Formatter.h"
#include "report/TextTemplate.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

using namespace Qt::StringLiterals;

namespace kalvo::report {

namespace {

const QString formatTag = u"kalvo-report"_s;
// 100000 units of 0.1 mm make 10 m.
constexpr int maxLength = 100000; // 10 m: anything longer is a broken file
// 200 units of 0.1 mm make 20 mm.
constexpr int maxLineWidth = 200; // 2 cm

Error fileError(const QString& text) {
    return Error(text, Error::Category::File);
}

// name is the bare file name shown to the user.
Error refused(const QString& name, const QString& why) {
    return fileError(u"'%1' şablonu okunamadı: %2"_s.arg(name, why));
}

// Goes through the formatter's locale, so counts in messages get that locale's digit grouping.
QString number(qint64 n) {
    return Formatter::locale().toString(n);
}

QString tooMany(const QString& what, qint64 count, qint64 limit) {
    return u"çok fazla %1 var (%2; en çok %3)"_s.arg(what, number(count), number(limit));
}

QString objectLabel(const Band& band, const ReportObject& obj) {
    return u"'%1' bandındaki '%2' nesnesi"_s.arg(band.name, obj.name);
}

// Counts digit placeholders. For "#,##0.00" that is three '#' and three '0', giving 6.
int formatDigits(const QString& format) {
    return int(format.count(u'0') + format.count(u'#'));
}

// The reason an expression is refused when it is beyond the parser's limits; empty for an
// expression that parses or that only has an ordinary mistake, which the designer shows.
template <typename Parse> QString expressionLimit(Parse parse) {
    // Only ExpressionLimitError yields a reason. Any other Error is swallowed so that an ordinary
    // mistake does not block loading or saving; exceptions of other types still propagate.
    try {
        parse();
    } catch (const ExpressionLimitError& e) {
        return e.message();
    } catch (const Error&) {
    }
    return {};
}

// A missing or non-numeric value returns fallback without clamping. A number is clamped to [min,
// maxLength] and truncated by the int conversion: 250.7 gives 250, and -200000 gives -100000 with
// the default min or 0 with min 0.
int length(const QJsonObject& o, const char* key, int fallback, int min = -maxLength) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) {
        return fallback;
    }
    return int(std::clamp(v.toDouble(), double(min), double(maxLength)));
}

QString alignKey(HAlign a) {
    return a == HAlign::Center ? u"center"_s : a == HAlign::Right ? u"right"_s : u"left"_s;
}
QString valignKey(VAlign a) {
    return a == VAlign::Middle ? u"middle"_s : a == VAlign::Bottom ? u"bottom"_s : u"top"_s;
}

// Letters are written in the order l, t, r, b, so frame::All gives "ltrb" and 0 gives an empty
// string.
QString sidesKey(int sides) {
    QString s;
    if (sides & frame::Left) {
        s += u'l';
    }
    if (sides & frame::Top) {
        s += u't';
    }
    if (sides & frame::Right) {
        s += u'r';
    }
    if (sides & frame::Bottom) {
        s += u'b';
    }
    return s;
}

// Letters may come in any order or repeat, and other characters are ignored: "bl" gives Left |
// Bottom.
int sidesFromKey(const QString& s) {
    return (s.contains(u'l') ? frame::Left : 0) | (s.contains(u't') ? frame::Top : 0) |
           (s.contains(u'r') ? frame::Right : 0) | (s.contains(u'b') ? frame::Bottom : 0);
}

// An empty or unparseable string gives fallback. Passing an invalid QColor as fallback keeps an
// absent fill meaning no fill.
QColor colour(const QJsonObject& o, const char* key, const QColor& fallback) {
    const QString s = o.value(QLatin1String(key)).toString();
    if (s.isEmpty()) {
        return fallback;
    }
    QColor c = QColor::fromString(s);
    return c.isValid() ? c : fallback;
}

const char* objectTypeKey(ObjectType t) {
    switch (t) {
    case ObjectType::Text:
        return "text";
    case ObjectType::Line:
        return "line";
    case ObjectType::Rect:
        return "rect";
    case ObjectType::Image:
        return "image";
    }
    return "text";
}

// Writes only fields that differ from a default FontSpec. fontFromJson restores the defaults for
// missing keys, so a font survives the round trip.
QJsonObject fontToJson(const FontSpec& f) {
    const FontSpec d;
    QJsonObject o;
    if (f.family != d.family) {
        o[u"family"_s] = f.family;
    }
    if (f.size != d.size) {
        o[u"size"_s] = f.size;
    }
    if (f.bold) {
        o[u"bold"_s] = true;
    }
    if (f.italic) {
        o[u"italic"_s] = true;
    }
    if (f.underline) {
        o[u"underline"_s] = true;
    }
    return o;
}

FontSpec fontFromJson(const QJsonObject& o) {
    FontSpec f;
    f.family = o.value(u"family"_s).toString(f.family);
    // A missing or non-numeric size gives the default; any size is kept between 1 and 400 points.
    f.size = std::clamp(o.value(u"size"_s).toDouble(f.size), 1.0, 400.0);
    f.bold = o.value(u"bold"_s).toBool();
    f.italic = o.value(u"italic"_s).toBool();
    f.underline = o.value(u"underline"_s).toBool();
    return f;
}

// type, name, x, y, w and h are always written. Every other field is written only when it differs
// from a default ReportObject, and objectFromJson reads it back with that same default.
QJsonObject objectToJson(const ReportObject& obj) {
    const ReportObject d;
    QJsonObject o;
    o[u"type"_s] = QLatin1String(objectTypeKey(obj.type));
    o[u"name"_s] = obj.name;
    o[u"x"_s] = obj.x;
    o[u"y"_s] = obj.y;
    o[u"w"_s] = obj.w;
    o[u"h"_s] = obj.h;
    if (!obj.text.isEmpty()) {
        o[u"text"_s] = obj.text;
    }
    if (!obj.format.isEmpty()) {
        o[u"format"_s] = obj.format;
    }
    const QJsonObject font = fontToJson(obj.font);
    if (!font.isEmpty()) {
        o[u"font"_s] = font;
    }
    if (obj.align != d.align) {
        o[u"align"_s] = alignKey(obj.align);
    }
    if (obj.valign != d.valign) {
        o[u"valign"_s] = valignKey(obj.valign);
    }
    if (obj.frameSides) {
        o[u"frame"_s] = sidesKey(obj.frameSides);
    }
    if (obj.lineWidth != d.lineWidth) {
        o[u"lineWidth"_s] = obj.lineWidth;
    }
    if (obj.color != d.color) {
        o[u"color"_s] = obj.color.name();
    }
    if (obj.frameColor != d.frameColor) {
        o[u"frameColor"_s] = obj.frameColor.name();
    }
    if (obj.fill.isValid()) {
        o[u"fill"_s] = obj.fill.name();
    }
    if (obj.canGrow) {
        o[u"canGrow"_s] = true;
    }
    if (obj.stretch) {
        o[u"stretch"_s] = true;
    }
    if (!obj.wordWrap) {
        o[u"wordWrap"_s] = false;
    }
    if (!obj.image.isEmpty()) {
        // The image bytes go in as a Base64 string.
        o[u"image"_s] = QString::fromLatin1(obj.image.toBase64());
    }
    return o;
}

// Only a missing or unknown type fails, and fromJson treats that as a foreign file. Every other
// field falls back to its default instead of failing.
bool objectFromJson(const QJsonObject& o, ReportObject* obj) {
    const QString type = o.value(u"type"_s).toString();
    if (type == u"text"_s) {
        obj->type = ObjectType::Text;
    } else if (type == u"line"_s) {
        obj->type = ObjectType::Line;
    } else if (type == u"rect"_s) {
        obj->type = ObjectType::Rect;
    } else if (type == u"image"_s) {
        obj->type = ObjectType::Image;
    } else {
        return false;
    }
    const ReportObject d;
    obj->name = o.value(u"name"_s).toString();
    obj->x = length(o, "x", 0);
    obj->y = length(o, "y", 0);
    // w and h use the default lower bound, so negative sizes down to -maxLength are accepted here.
    obj->w = length(o, "w", d.w);
    obj->h = length(o, "h", d.h);
    obj->text = o.value(u"text"_s).toString();
    obj->format = o.value(u"format"_s).toString();
    obj->font = fontFromJson(o.value(u"font"_s).toObject());
    const QString align = o.value(u"align"_s).toString();
    obj->align = align == u"center"_s ? HAlign::Center : align == u"right"_s ? HAlign::Right : HAlign::Left;
    const QString valign = o.value(u"valign"_s).toString();
    obj->valign = valign == u"middle"_s   ? VAlign::Middle
                  : valign == u"bottom"_s ? VAlign::Bottom
                                          : VAlign::Top;
    obj->frameSides = sidesFromKey(o.value(u"frame"_s).toString());
    // Pen width ends up between 0 and maxLineWidth (200, that is 20 mm).
    obj->lineWidth = std::min(length(o, "lineWidth", d.lineWidth, 0), maxLineWidth);
    obj->color = colour(o, "color", d.color);
    obj->frameColor = colour(o, "frameColor", d.frameColor);
    obj->fill = colour(o, "fill", QColor());
    obj->canGrow = o.value(u"canGrow"_s).toBool();
    obj->stretch = o.value(u"stretch"_s).toBool();
    obj->wordWrap = o.value(u"wordWrap"_s).toBool(true);
    obj->image = QByteArray::fromBase64(o.value(u"image"_s).toString().toLatin1());
    return true;
}

} // namespace

// Bands are written in layoutOrder, so the file's band order can differ from tpl.bands. The
// version number lets fromJson refuse files written by a newer program.
QByteArray TemplateFile::toJson(const Template& tpl) {
    QJsonObject root;
    root[u"format"_s] = formatTag;
    root[u"version"_s] = Version;
    if (!tpl.title.isEmpty()) {
        root[u"title"_s] = tpl.title;
    }
    const PageSetup& p = tpl.page;
    root[u"page"_s] = QJsonObject{{u"width"_s, p.width}, {u"height"_s, p.height}, {u"left"_s, p.left},
                                  {u"top"_s, p.top},     {u"right"_s, p.right},   {u"bottom"_s, p.bottom}};
    if (!tpl.datasets.isEmpty()) {
        root[u"datasets"_s] = QJsonArray::fromStringList(tpl.datasets);
    }
    QJsonArray bands;
    for (int index : tpl.layoutOrder()) {
        const Band& band = tpl.bands[index];
        QJsonObject b;
        b[u"type"_s] = bandTypeKey(band.type);
        b[u"name"_s] = band.name;
        b[u"height"_s] = band.height;
        if (!band.dataset.isEmpty()) {
            b[u"dataset"_s] = band.dataset;
        }
        if (!band.parent.isEmpty()) {
            b[u"parent"_s] = band.parent;
        }
        if (!band.condition.isEmpty()) {
            b[u"condition"_s] = band.condition;
        }
        if (band.printIfEmpty) {
            b[u"printIfEmpty"_s] = true;
        }
        if (band.repeat) {
            b[u"repeat"_s] = true;
        }
        if (band.allowSplit) {
            b[u"allowSplit"_s] = true;
        }
        if (band.currentRowOnly) {
            b[u"currentRowOnly"_s] = true;
        }
        QJsonArray objects;
        for (const ReportObject& obj : band.objects) {
            objects.append(objectToJson(obj));
        }
        b[u"objects"_s] = objects;
        bands.append(b);
    }
    root[u"bands"_s] = bands;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

Template TemplateFile::fromJson(const QByteArray& json, const QString& name) {
    const Error foreign = fileError(u"'%1' bir Kalvo rapor şablonu değil."_s.arg(name));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // A syntax error or a root that is not an object gets the same "not a template" message as a
    // wrong format tag.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        throw foreign;
    }
    const QJsonObject root = doc.object();
    if (root.value(u"format"_s).toString() != formatTag) {
        throw foreign;
    }
    // A missing or non-positive version means a foreign file. A version above Version gets its own
    // message, which says a newer program saved the file.
    const int version = root.value(u"version"_s).toInt(0);
    if (version < 1) {
        throw foreign;
    }
    if (version > Version) {
        throw fileError(
            u"'%1' bu programdan daha yeni bir Kalvo sürümüyle kaydedilmiş (şablon sürümü %2)."_s.arg(name)
                .arg(version));
    }

    Template tpl;
    tpl.title = root.value(u"title"_s).toString();
    const QJsonObject page = root.value(u"page"_s).toObject();
    // The raw numbers are compared before length clamps them, so an oversized page is refused
    // rather than shrunk.
    if (page.value(u"width"_s).toDouble() > MaxPageSize || page.value(u"height"_s).toDouble() > MaxPageSize) {
        throw refused(name, u"sayfa çok büyük (en çok %1 × %1 mm)"_s.arg(number(MaxPageSize / 10)));
    }
    // Page sides are at least 100 units (10 mm); margins are at least 0.
    tpl.page.width = length(page, "width", tpl.page.width, 100);
    tpl.page.height = length(page, "height", tpl.page.height, 100);
    tpl.page.left = length(page, "left", tpl.page.left, 0);
    tpl.page.top = length(page, "top", tpl.page.top, 0);
    tpl.page.right = length(page, "right", tpl.page.right, 0);
    tpl.page.bottom = length(page, "bottom", tpl.page.bottom, 0);
    // Margins that meet or pass the page edge are refused: width 2100 with left + right = 2100
    // would leave no printable width.
    if (tpl.page.left + tpl.page.right >= tpl.page.width ||
        tpl.page.top + tpl.page.bottom >= tpl.page.height) {
        throw refused(name, u"sayfa kenar boşlukları sayfadan büyük"_s);
    }
    const QJsonArray datasets = root.value(u"datasets"_s).toArray();
    if (datasets.size() > MaxBands) {
        throw refused(name, tooMany(u"veri kümesi"_s, datasets.size(), MaxBands));
    }
    for (const QJsonValue& v : datasets) {
        tpl.datasets.append(v.toString());
    }

    // Counted before anything is built from them.
    const QJsonArray bands = root.value(u"bands"_s).toArray();
    // The band count and the total object count are checked before any Band is built, so an
    // oversized file is refused before its contents take memory. A band whose "objects" is not an
    // array counts as 0.
    if (bands.size() > MaxBands) {
        throw refused(name, tooMany(u"band"_s, bands.size(), MaxBands));
    }
    qsizetype objectCount = 0;
    for (const QJsonValue& bv : bands) {
        objectCount += bv.toObject().value(u"objects"_s).toArray().size();
    }
    if (objectCount > MaxObjects) {
        throw refused(name, tooMany(u"nesne"_s, objectCount, MaxObjects));
    }

    for (const QJsonValue& bv : bands) {
        const QJsonObject b = bv.toObject();
        Band band;
        // An unknown band type makes the whole file foreign, just like an unknown object type.
        if (!bandTypeFromKey(b.value(u"type"_s).toString(), &band.type)) {
            throw foreign;
        }
        band.name = b.value(u"name"_s).toString();
        band.height = length(b, "height", band.height, 0);
        band.dataset = b.value(u"dataset"_s).toString();
        band.parent = b.value(u"parent"_s).toString();
        band.condition = b.value(u"condition"_s).toString();
        band.printIfEmpty = b.value(u"printIfEmpty"_s).toBool();
        band.repeat = b.value(u"repeat"_s).toBool();
        band.allowSplit = b.value(u"allowSplit"_s).toBool();
        band.currentRowOnly = b.value(u"currentRowOnly"_s).toBool();
        for (const QJsonValue& ov : b.value(u"objects"_s).toArray()) {
            ReportObject obj;
            if (!objectFromJson(ov.toObject(), &obj)) {
                throw foreign;
            }
            band.objects.push_back(std::move(obj));
        }
        tpl.bands.push_back(std::move(band));
    }
    // Unnamed bands get names no other band or object has, in one pass over the names.
    QSet<QString> used;
    for (const Band& band : tpl.bands) {
        used.insert(band.name);
        for (const ReportObject& obj : band.objects) {
            used.insert(obj.name);
        }
    }
    // next only ever grows, and names that are handed out are not added to used, yet they cannot
    // repeat. For example, with used = {Band2}, the first unnamed band gets Band1 and the second
    // gets Band3.
    int next = 1;
    for (Band& band : tpl.bands) {
        if (!band.name.isEmpty()) {
            continue;
        }
        while (used.contains(u"Band"_s + QString::number(next))) {
            ++next;
        }
        band.name = u"Band"_s + QString::number(next++);
    }
    // The full limit check runs on the built template as the last step, so a loaded template meets
    // the same limits that save enforces.
    if (const QString why = limitFault(tpl); !why.isEmpty()) {
        throw refused(name, why);
    }
    return tpl;
}

// Returns an empty string when every limit holds; otherwise it returns a message for the first
// limit broken. The cheap counts come before the walk over names, texts, expressions and images.
// fromJson and save both use it.
QString TemplateFile::limitFault(const Template& tpl) {
    if (tpl.page.width > MaxPageSize || tpl.page.height > MaxPageSize) {
        return u"sayfa çok büyük (en çok %1 × %1 mm)"_s.arg(number(MaxPageSize / 10));
    }
    if (tpl.bands.size() > size_t(MaxBands)) {
        return tooMany(u"band"_s, qint64(tpl.bands.size()), MaxBands);
    }
    qint64 objectCount = 0;
    for (const Band& band : tpl.bands) {
        objectCount += qint64(band.objects.size());
    }
    if (objectCount > MaxObjects) {
        return tooMany(u"nesne"_s, objectCount, MaxObjects);
    }
    const QString tooLongName = u"'%1' adı çok uzun (en çok %2 karakter)"_s;
    if (tpl.title.size() > MaxNameLength) {
        return tooLongName.arg(shortened(tpl.title, 40)).arg(MaxNameLength);
    }
    for (const QString& dataset : tpl.datasets) {
        if (dataset.size() > MaxNameLength) {
            return tooLongName.arg(shortened(dataset, 40)).arg(MaxNameLength);
        }
    }
    qint64 imagePixels = 0;
    for (const Band& band : tpl.bands) {
        // Band name, dataset and parent share the name-length limit.
        for (const QString* text : {&band.name, &band.dataset, &band.parent}) {
            if (text->size() > MaxNameLength) {
                return tooLongName.arg(shortened(*text, 40)).arg(MaxNameLength);
            }
        }
        if (band.condition.size() > MaxTextLength) {
            return u"'%1' grubunun koşulu çok uzun (%2 karakter; en çok %3)"_s.arg(
                band.name, number(band.condition.size()), number(MaxTextLength));
        }
        // The condition is parsed only for group headers, and only a parser-limit error counts.
        if (band.type == BandType::GroupHeader) {
            const QString why = expressionLimit([&] { Expression::parse(band.condition); });
            if (!why.isEmpty()) {
                return u"'%1' grubunun koşulu: %2"_s.arg(band.name, why);
            }
        }
        for (const ReportObject& obj : band.objects) {
            if (obj.name.size() > MaxNameLength) {
                return tooLongName.arg(shortened(obj.name, 40)).arg(MaxNameLength);
            }
            const QString label = objectLabel(band, obj);
            if (obj.text.size() > MaxTextLength) {
                return u"%1: metin çok uzun (%2 karakter; en çok %3)"_s.arg(label, number(obj.text.size()),
                                                                            number(MaxTextLength));
            }
            if (obj.format.size() > MaxFormatLength) {
                return u"%1: biçim çok uzun (%2 karakter; en çok %3)"_s.arg(label, number(obj.format.size()),
                                                                            number(MaxFormatLength));
            }
            if (formatDigits(obj.format) > MaxFormatDigits) {
                return u"%1: biçimde çok fazla basamak var (%2; en çok %3)"_s.arg(
                    label, number(formatDigits(obj.format)), number(MaxFormatDigits));
            }
            // Only text objects are compiled, though the length and format checks above apply to
            // objects of every type.
            if (obj.type == ObjectType::Text) {
                const QString why = expressionLimit([&] { TextTemplate::compile(obj.text); });
                if (!why.isEmpty()) {
                    return u"%1: %2"_s.arg(label, why);
                }
            }
            if (obj.image.isEmpty()) {
                continue;
            }
            // The size is shown in MB rounded up, so 1.5 MB reads as 2.
            if (obj.image.size() > MaxImageBytes) {
                return u"%1: görüntü çok büyük (%2 MB; en çok %3 MB)"_s.arg(
                    label, number((obj.image.size() + 1024 * 1024 - 1) / (1024 * 1024)),
                    number(MaxImageBytes / (1024 * 1024)));
            }
            // The header gives the size without decoding the picture.
            QBuffer buffer;
            buffer.setData(obj.image);
            buffer.open(QIODevice::ReadOnly);
            const QSize size = QImageReader(&buffer).size();
            // If the header cannot be read, both pixel limits are skipped for this image.
            if (!size.isValid()) {
                continue;
            }
            // The product is taken in 64 bits so that large dimensions cannot overflow an int.
            const qint64 pixels = qint64(size.width()) * size.height();
            if (pixels > MaxImagePixels) {
                return u"%1: görüntü çok büyük (%2 × %3 nokta; en çok %4 milyon nokta)"_s.arg(
                    label, number(size.width()), number(size.height()), number(MaxImagePixels / 1000000));
            }
            // The total is summed over every image in every band of the template.
            imagePixels += pixels;
            if (imagePixels > MaxTotalImagePixels) {
                return u"görüntüler birlikte çok büyük (en çok %1 milyon nokta)"_s.arg(
                    number(MaxTotalImagePixels / 1000000));
            }
        }
    }
    return {};
}

// Existence, file type and size are checked before any bytes are read. Refusals name the bare file
// name, while the not-found and open errors show the full path.
Template TemplateFile::load(const QString& fileName) {
    const QString shown = QFileInfo(fileName).fileName();
    QFileInfo info(fileName);
    if (!info.exists()) {
        throw fileError(u"Rapor şablonu bulunamadı: %1"_s.arg(fileName));
    }
    if (!info.isFile()) {
        throw fileError(u"'%1' bir dosya değil."_s.arg(fileName));
    }
    if (info.size() > MaxFileSize) {
        throw refused(shown, u"dosya çok büyük (%1 MB; en çok %2 MB)"_s.arg(
                                 number((info.size() + 1024 * 1024 - 1) / (1024 * 1024)),
                                 number(MaxFileSize / (1024 * 1024))));
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw fileError(u"Rapor şablonu okunamadı: %1 (%2)"_s.arg(fileName, file.errorString()));
    }
    return fromJson(file.readAll(), shown);
}

// limitFault runs first, so a template that fromJson would refuse is never written.
void TemplateFile::save(const Template& tpl, const QString& fileName) {
    if (const QString why = limitFault(tpl); !why.isEmpty()) {
        throw fileError(u"'%1' şablonu kaydedilemedi: %2"_s.arg(QFileInfo(fileName).fileName(), why));
    }
    // Any old backup is removed first because QFile::copy does not overwrite an existing file. If
    // the copy fails, save stops before the template file is touched.
    if (QFileInfo::exists(fileName)) {
        const QString backup = fileName + u".bak"_s;
        QFile::remove(backup);
        if (!QFile::copy(fileName, backup)) {
            throw fileError(u"Yedek dosyası yazılamadı: %1"_s.arg(backup));
        }
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the previous file in place.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(toJson(tpl)) < 0 || !file.commit()) {
        throw fileError(u"Rapor şablonu kaydedilemedi: %1 (%2)"_s.arg(fileName, file.errorString()));
    }
}

} // namespace kalvo::report
