/*
 * Builds made-up data for previewing a template. referencedFields scans each band's dataset,
 * condition and text expressions for the fields they read, keyed by plain dataset name. rowsFor
 * fills rows for such a field list, choosing each value's kind by substrings of the field name.
 */
#include "report/SampleData.h"

#include "report/MemoryDataSource.h"
#include "report/TextTemplate.h"

#include <QDate>

using namespace Qt::StringLiterals;

namespace kalvo::report {

namespace {

// Keys by the last dot part of the dataset name. A field already listed in another case is
// skipped, so the first spelling and first-use order remain.
void collect(const Expression& e, QMap<QString, QStringList>& out) {
    for (const FieldNode* f : e.fields()) {
        QStringList& fields = out[f->dataset.section(u'.', -1)];
        bool known = false;
        for (const QString& existing : fields) {
            known = known || existing.compare(f->field, Qt::CaseInsensitive) == 0;
        }
        if (!known) {
            fields.append(f->field);
        }
    }
}

bool nameHas(const QString& field, std::initializer_list<const char*> parts) {
    for (const char* p : parts) {
        if (field.contains(QLatin1String(p), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

} // namespace

QMap<QString, QStringList> SampleData::referencedFields(const Template& tpl) {
    QMap<QString, QStringList> out;
    for (const Band& band : tpl.bands) {
        if (!band.dataset.isEmpty()) {
            // Creates the key even when no field is read, so the band's dataset still gets rows.
            out[band.dataset.section(u'.', -1)];
        }
        // One try per band: a parse failure skips the rest of that band, keeping fields already
        // found, and the next band goes on.
        try {
            if (!band.condition.isEmpty()) {
                collect(Expression::parse(band.condition), out);
            }
            for (const ReportObject& obj : band.objects) {
                if (obj.type != ObjectType::Text) {
                    continue;
                }
                const TextTemplate text = TextTemplate::compile(obj.text);
                for (const auto& segment : text.segments()) {
                    if (segment.expression) {
                        collect(*segment.expression, out);
                    }
                }
            }
        } catch (...) {
            // A faulty expression shows up when the report is prepared; here it only adds no fields.
        }
    }
    return out;
}

std::shared_ptr<MemoryDataSource> SampleData::rowsFor(const QStringList& fields, int rows) {
    static const QString names[] = {u"Ahmet Yılmaz"_s, u"Şükrü Öztürk Petrol Ltd."_s, u"İnci Çağlar"_s,
                                    u"Gül Işık Nakliyat"_s, u"Mehmet Doğan"_s};
    std::vector<QVariantList> values;
    for (int r = 0; r < rows; ++r) {
        QVariantList row;
        for (const QString& f : fields) {
            // The first matching branch wins, and matching is by substring in any case. So
            // "TutarTipi" gets an amount, not a unit, and only a field named exactly Id, not
            // "FaturaId", takes the Id branch.
            if (nameHas(f, {"Tarih"})) {
                row.append(QDate(2018, 3, 5).addDays(r * 3));
            } else if (f.compare(u"Id"_s, Qt::CaseInsensitive) == 0 || nameHas(f, {"KaynakId", "AsgId"})) {
                row.append(qlonglong(1000 + r));
            } else if (nameHas(f, {"Borc", "Alacak", "Bakiye", "Tutar", "Fiyat", "Satis", "Miktar", "Kdv",
                                   "Toplam"})) {
                // Rows 0, 1 and 2 give 1234.5, 2486.25 and 3738.
                row.append(double((r + 1) * 1234.5 + r * 17.25));
            } else if (nameHas(f, {"Unv", "Adi", "Soyadi"})) {
                row.append(names[r % 5]);
            } else if (nameHas(f, {"Tipi"})) {
                row.append(r % 2 ? u"LİTRE"_s : u"TL"_s);
            } else {
                row.append(u"%1 %2"_s.arg(f).arg(r + 1));
            }
        }
        values.push_back(std::move(row));
    }
    return std::make_shared<MemoryDataSource>(fields, std::move(values));
}

} // namespace kalvo::report
