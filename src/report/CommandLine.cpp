/*
 * Renders a report from the command line with no window. runCommandLine parses the arguments into
 * Options, loads the template, and checks each --data name against the datasets the template reads
 * before any CSV file is opened. It then loads every CSV into memory and, for each --link,
 * registers the detail dataset as a FilteredSource that is narrowed to the matching rows through
 * the report's detail refresh for the master. The last step exports either page images or a
 * document, chosen by the output extension. A usage error exits with 2 and prints the usage text,
 * and any other kalvo::Error exits with 1.
 */
#include "report/CommandLine.h"

#include "base/Error.h"
#include "report/CsvDataSource.h"
#include "report/DefaultTemplates.h"
#include "report/Engine.h"
#include "report/Exporters.h"
#include "report/Report.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace kalvo::report {

namespace {

// Printed after every usage error and returned by renderUsage for --help.
const QString usage = u"Kullanım: kalvo --render ŞABLON.frf --data AD=DOSYA.csv [--data ...]\n"
                      "             [--link DETAY.ALAN=ANA.ALAN] [--title BAŞLIK] [--dpi N]\n"
                      "             --out ÇIKTI.pdf|.xlsx|.csv|.txt|.png|.jpg|.odt|.rtf\n"_s;

// Writes the text as UTF-8 and ends it with a newline, so each message is one line on standard
// error.
void printError(const QString& text) {
    std::fputs(text.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

// A detail dataset read whole from a file, narrowed to the rows matching the master row.
class FilteredSource final : public DataSource {
public:
    // The key field's index is looked up once here, so narrowTo compares by index rather than by
    // name.
    FilteredSource(std::shared_ptr<MemoryDataSource> all, QString field)
        : m_all(std::move(all)), m_field(m_all->fieldIndex(field)) {}

    // Scans the whole underlying source on every call and copies each row whose key matches, so
    // the cost grows with the file's size. The comparison is made as strings, so a master integer
    // 42 matches a detail cell read as 42 or as "42". Afterwards the underlying cursor is left at
    // eof and this source is at its first match.
    void narrowTo(const QVariant& key) {
        m_rows.clear();
        for (m_all->first(); !m_all->eof(); m_all->next()) {
            if (m_all->value(m_field).toString() == key.toString()) {
                m_rows.push_back(currentRow());
            }
        }
        m_pos = 0;
    }
    // Field names and indexes come from the full source, so they are the same as the file's
    // whatever the narrowing.
    QStringList fieldNames() const override { return m_all->fieldNames(); }
    void first() override { m_pos = 0; }
    void next() override { ++m_pos; }
    bool eof() const override { return m_pos >= int(m_rows.size()); }
    // Gives null past the last match, for a bad index, and for a row with fewer cells than the
    // header has fields.
    QVariant value(int field) const override {
        return !eof() && field >= 0 && field < m_rows[m_pos].size() ? m_rows[m_pos][field] : QVariant();
    }
    int fieldIndex(const QString& name) const override { return m_all->fieldIndex(name); }

private:
    // Copies one value per field name from the underlying source's current row.
    QVariantList currentRow() const {
        QVariantList row;
        for (int i = 0; i < m_all->fieldNames().size(); ++i) {
            row.append(m_all->value(i));
        }
        return row;
    }
    std::shared_ptr<MemoryDataSource> m_all;
    int m_field;
    std::vector<QVariantList> m_rows;
    int m_pos = 0;
};

// The plain names of the datasets a template reads: those it was designed against, those its data
// bands walk and those its texts name ("[frDBDataSet1.\"CariKod\"]").
QStringList templateDatasets(const Template& tpl) {
    // The names are kept without duplicates (ignoring case), each reduced to the part after its
    // last dot; for example, "Window.frDBDataSet1" becomes "frDBDataSet1".
    QStringList names;
    auto addPlain = [&names](const QString& qualified) {
        const QString plain = qualified.section(u'.', -1);
        if (!plain.isEmpty() && !names.contains(plain, Qt::CaseInsensitive)) {
            names << plain;
        }
    };
    for (const QString& d : tpl.datasets) {
        addPlain(d);
    }
    // Captures an identifier followed by a dot and then a quote or a letter, as in
    // [frDBDataSet1."CariKod"]. Any such pair in a text counts, so the list leans toward accepting
    // a name.
    static const QRegularExpression named(uR"(([A-Za-z_][A-Za-z0-9_]*)\s*\.\s*(?:"|[A-Za-z_]))"_s);
    for (const Band& band : tpl.bands) {
        addPlain(band.dataset);
        for (const ReportObject& object : band.objects) {
            for (const auto& m : named.globalMatch(object.text)) {
                addPlain(m.captured(1));
            }
        }
    }
    return names;
}

// Thrown inside runCommandLine for a usage fault that is found only after parsing, so that it is
// reported like a parse error (exit 2, usage text).
struct Usage {
    QString message;
};

// dpi is used only for image output. A repeated single-valued option keeps its last value, while
// --data and --link accumulate.
struct Options {
    QString templateFile, out, title;
    std::vector<std::pair<QString, QString>> data;  // name, file
    std::vector<std::pair<QString, QString>> links; // detail.field, master.field
    int dpi = 150;
};

// Starts at index 1 to skip the program name, and stops at the first error. value() consumes the
// following argument. pair() splits at the first '=', so "a=b=c" gives ("a", "b=c"), while "=x",
// "x=" and "x" are rejected.
bool parse(const QStringList& args, Options& o, QString& error) {
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&]() -> QString {
            if (i + 1 >= args.size()) {
                error = u"'%1' bir değer bekliyor."_s.arg(a);
                return {};
            }
            return args[++i];
        };
        auto pair = [&](const QString& v, std::vector<std::pair<QString, QString>>& into) {
            const qsizetype eq = v.indexOf(u'=');
            if (eq <= 0 || eq == v.size() - 1) {
                error = u"'%1 %2' AD=DEĞER biçiminde olmalı."_s.arg(a, v);
                return;
            }
            into.emplace_back(v.left(eq), v.mid(eq + 1));
        };
        if (a == u"--render"_s) {
            o.templateFile = value();
        } else if (a == u"--out"_s) {
            o.out = value();
        } else if (a == u"--title"_s) {
            o.title = value();
        } else if (a == u"--data"_s) {
            pair(value(), o.data);
        } else if (a == u"--link"_s) {
            pair(value(), o.links);
        } else if (a == u"--dpi"_s) {
            bool ok = false;
            o.dpi = value().toInt(&ok);
            // A non-number fails toInt and is rejected here too, like any value outside 30–1200.
            if (!ok || o.dpi < 30 || o.dpi > 1200) {
                error = u"--dpi 30 ile 1200 arasında bir sayı olmalı."_s;
            }
        } else {
            error = u"Bilinmeyen seçenek: %1"_s.arg(a);
        }
        if (!error.isEmpty()) {
            return false;
        }
    }
    // Both are checked only after the loop, so they can appear in any order.
    if (o.templateFile.isEmpty() || o.out.isEmpty()) {
        error = u"--render ve --out gerekli."_s;
        return false;
    }
    if (!isExportExtension(o.out)) {
        error = u"Çıktı dosyasının uzantısı tanınmıyor: %1"_s.arg(o.out);
        return false;
    }
    return true;
}

// A shipped template named without a folder and missing from the working folder (a fresh
// folder, a packaged program) is read from the program's own copy.
QString templatePath(const QString& file) {
    const QString name = QFileInfo(file).fileName();
    // The name is kept as given when the file exists, when it has a folder part, or when it is not
    // a shipped template. Otherwise "x.frf" becomes ":/kalvo/templates/x.frf" in the program's
    // resources.
    if (QFileInfo::exists(file) || file != name || !defaultTemplateNames().contains(name)) {
        return file;
    }
    return u":/kalvo/templates/"_s + name;
}

} // namespace

// Any argument equal to --render selects the command-line mode, wherever it stands.
bool isCommandLine(const QStringList& args) {
    return args.contains(u"--render"_s);
}

int runCommandLine(const QStringList& args) {
    Options o;
    QString error;
    if (!parse(args, o, error)) {
        printError(error);
        printError(usage);
        return 2;
    }
    // A Usage throw ends with exit 2 and the usage text. An Error, which includes a file that
    // cannot be read or a template that fails, ends with exit 1.
    try {
        Report report;
        report.load(templatePath(o.templateFile));
        report.setTitle(o.title);
        // A dataset the template does not read would leave the report empty and say nothing.
        const QStringList known = templateDatasets(report.reportTemplate());
        // Runs before any CSV is read, so a wrong name fails at once with the list of names the
        // template does read.
        for (const auto& [name, file] : o.data) {
            if (!known.contains(name, Qt::CaseInsensitive)) {
                throw Usage{u"--data %1: şablon bu adda bir veri okumuyor. Şablonun verileri: %2"_s.arg(
                    name, known.isEmpty() ? u"(yok)"_s : known.join(u", "_s))};
            }
        }
        std::vector<std::pair<QString, std::shared_ptr<MemoryDataSource>>> loaded;
        for (const auto& [name, file] : o.data) {
            // Each file is read whole here, and a missing, unreadable or empty file throws an
            // Error of the File category.
            loaded.emplace_back(name, std::make_shared<CsvDataSource>(file));
        }
        // Matches names ignoring case and returns the first dataset loaded under that name.
        auto find = [&](const QString& name) -> std::shared_ptr<MemoryDataSource> {
            for (const auto& [n, source] : loaded) {
                if (n.compare(name, Qt::CaseInsensitive) == 0) {
                    return source;
                }
            }
            return nullptr;
        };
        std::vector<QString> linked;
        for (const auto& [detail, master] : o.links) {
            // Everything before the last dot is the dataset name, and the part after it is the
            // field: "Detail.MasterId" gives ("Detail", "MasterId").
            const QString detailName = detail.section(u'.', 0, -2), detailField = detail.section(u'.', -1);
            const QString masterName = master.section(u'.', 0, -2), masterField = master.section(u'.', -1);
            std::shared_ptr<MemoryDataSource> all = find(detailName);
            if (!all || !find(masterName)) {
                throw Error(u"--link: '%1' ya da '%2' adlı veri verilmedi."_s.arg(detailName, masterName));
            }
            // The detail is registered as the filtered wrapper and recorded in linked, so the loop
            // below does not also register its unfiltered source. The callback holds the wrapper
            // by shared_ptr, so the wrapper lives as long as the callback does.
            auto filtered = std::make_shared<FilteredSource>(all, detailField);
            report.addDataset(detailName, filtered);
            linked.push_back(detailName);
            report.setDetailRefresh(masterName, [filtered, masterField](const DataSource& row) {
                filtered->narrowTo(row.value(masterField));
            });
        }
        for (const auto& [name, source] : loaded) {
            if (std::find(linked.begin(), linked.end(), name) == linked.end()) {
                report.addDataset(name, source);
            }
        }
        // png, jpg and jpeg are streamed page by page into images at the chosen dpi. Every other
        // accepted extension is left to exportTo.
        const QString ext = QFileInfo(o.out).suffix().toLower();
        if (ext == u"png"_s || ext == u"jpg"_s || ext == u"jpeg"_s) {
            exportImages([&report](PageSink& sink) { return report.stream(sink); }, o.out, o.dpi);
        } else {
            report.exportTo(o.out);
        }
    } catch (const Usage& u) {
        printError(u.message);
        printError(usage);
        return 2;
    } catch (const Error& e) {
        printError(e.message());
        return 1;
    }
    return 0;
}

QString renderUsage() {
    return usage;
}

} // namespace kalvo::report
