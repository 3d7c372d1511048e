/*
 * Runs a report from the command line. runReportCommand checks the flags, opens a connection with
 * a password from the environment or the terminal, and hands over to writeReport. writeReport
 * parses the flags again and checks each one against the report's own list. It fills that report's
 * options with choices matched against the pickers' lists, runs the report, and feeds the datasets
 * to a loaded template before exporting to the --out file. Wrong usage is raised as Usage and
 * reported with the help text and exit code 2; Error gives exit code 1.
 */
#include "reports/CommandLine.h"

#include "base/Error.h"
#include "db/Connection.h"
#include "db/TurkishText.h"
#include "report/Exporters.h"
#include "report/Report.h"
#include "reports/ReportFeeds.h"

#include <QFileInfo>
#include <QHash>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kalvo::reports {

namespace {

// Writes to standard error with a newline, so standard output is left untouched.
void printError(const QString& text) {
    std::fputs(text.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

// Thrown only for wrong usage. runReportCommand catches it apart from Error, so it can print the
// help text and return exit code 2.
struct Usage {
    QString message;
};

// --flag value pairs (a flag without a value is "evet"), after the command and the report name.
QHash<QString, QString> readFlags(const QStringList& args, int from) {
    static const QStringList valued = {u"--server"_s,    u"--company"_s,    u"--user"_s,  u"--out"_s,
                                       u"--baslangic"_s, u"--bitis"_s,      u"--unvan"_s, u"--grup"_s,
                                       u"--asg"_s,       u"--islem-turu"_s, u"--tipi"_s,  u"--islem"_s,
                                       u"--devir"_s};
    static const QStringList switches = {u"--detayli"_s};
    QHash<QString, QString> flags;
    // Reading starts after args[0], the "report" command and the report name. A repeated flag
    // keeps its last value, since insert replaces the earlier one.
    for (int i = from; i < args.size(); ++i) {
        const QString& a = args[i];
        // Refused before anything else in the loop, including the "=" form, which would otherwise
        // fall through to the unknown-option error.
        if (a == u"--password"_s || a.startsWith(u"--password="_s)) {
            throw Usage{u"Parola komut satırında verilmez: KALVO_PASSWORD ortam değişkenini kullanın "
                        u"ya da sorulduğunda yazın."_s};
        }
        if (switches.contains(a)) {
            // Switches store "evet", which yesFlag reads as true.
            flags.insert(a, u"evet"_s);
        } else if (valued.contains(a)) {
            if (i + 1 >= args.size()) {
                throw Usage{u"%1 için bir değer gerekli."_s.arg(a)};
            }
            // The next argument is taken as the value even if it starts with "--".
            flags.insert(a, args[++i]);
        } else {
            throw Usage{u"Bilinmeyen seçenek: %1"_s.arg(a)};
        }
    }
    return flags;
}

QDate dateFlag(const QHash<QString, QString>& flags, const QString& name) {
    const QString text = flags.value(name);
    if (text.isEmpty()) {
        return {};
    }
    // The ISO form is tried first, then the dotted day-first form. Text matching neither is wrong
    // usage.
    QDate d = QDate::fromString(text, u"yyyy-MM-dd"_s);
    if (!d.isValid()) {
        d = QDate::fromString(text, u"dd.MM.yyyy"_s);
    }
    if (!d.isValid()) {
        throw Usage{u"%1 bir tarih olmalı (2018-03-31 ya da 31.03.2018): %2"_s.arg(name, text)};
    }
    return d;
}

// A flag that takes one of a list's values, as the dialog's picker does: refused with the list
// otherwise, since a misspelt choice would give an empty report that looks like a real one.
// The value is matched ignoring case the Turkish way and returned as the list spells it.
QString choiceFlag(const QHash<QString, QString>& flags, const QString& name, const QStringList& allowed,
                   const QString& otherwise) {
    // An absent flag gives the caller's default. A flag that is given goes through matching,
    // whatever its value.
    if (!flags.contains(name)) {
        return otherwise;
    }
    const QString given = flags.value(name);
    for (const QString& a : allowed) {
        if (tr::compare(a, given) == 0) {
            return a;
        }
    }
    QStringList shown;
    for (const QString& a : allowed) {
        // An empty choice is shown as a quoted empty string with its meaning, so the user can see
        // how to pick it.
        shown << (a.isEmpty() ? u"\"\" (hepsi)"_s : a);
    }
    throw Usage{u"%1 şunlardan biri olmalı: %2 (verilen: %3)"_s.arg(name, shown.join(u", "_s), given)};
}

// The period as the flags give it; an end before the start would list nothing.
std::pair<QDate, QDate> periodFlags(const QHash<QString, QString>& flags) {
    const QDate start = dateFlag(flags, u"--baslangic"_s);
    const QDate end = dateFlag(flags, u"--bitis"_s);
    // Checked only when both ends are given. Either one alone leaves the other side open.
    if (start.isValid() && end.isValid() && end < start) {
        throw Usage{u"--bitis (%1) --baslangic'tan (%2) önce olamaz."_s.arg(end.toString(u"dd.MM.yyyy"_s),
                                                                            start.toString(u"dd.MM.yyyy"_s))};
    }
    return {start, end};
}

// The flags each report takes besides --server, --company, --user and --out.
void onlyFlagsOf(const QHash<QString, QString>& flags, const QString& report, const QStringList& own) {
    static const QStringList common = {u"--server"_s, u"--company"_s, u"--user"_s, u"--out"_s};
    for (auto it = flags.cbegin(); it != flags.cend(); ++it) {
        // Any flag outside the common four and the report's own list is wrong usage, even if
        // another report accepts it.
        if (!common.contains(it.key()) && !own.contains(it.key())) {
            throw Usage{u"%1 raporu %2 seçeneğini almaz."_s.arg(report, it.key())};
        }
    }
}

const QStringList kAccountTypes = {kAll, u"TL"_s, u"LİTRE"_s, u"KURUMSAL"_s};

// The transaction types the statement dialog offers: "Tümü" and the company's own list.
QStringList statementKinds(db::Connection& connection) {
    QStringList kinds{kAll};
    // Read from the company's database on each call, so --islem-turu accepts whatever kinds the
    // company has defined. Empty entries are left out.
    const db::ResultSet rows = connection.select(u"SELECT CariIslem FROM TBLCariTan ORDER BY CariIslem"_s);
    for (const auto& row : rows.rows) {
        if (!row.value(0).toString().isEmpty()) {
            kinds << row.value(0).toString();
        }
    }
    return kinds;
}

bool yesFlag(const QHash<QString, QString>& flags, const QString& name, bool otherwise) {
    if (!flags.contains(name)) {
        return otherwise;
    }
    // The value is lowercased first, so "EVET" and "Yes" are accepted as well as the listed
    // spellings. Anything else is wrong usage.
    const QString v = flags.value(name).toLower();
    if (v == u"evet"_s || v == u"e"_s || v == u"1"_s || v == u"yes"_s) {
        return true;
    }
    if (v == u"hayır"_s || v == u"hayir"_s || v == u"h"_s || v == u"0"_s || v == u"no"_s) {
        return false;
    }
    throw Usage{u"%1 evet ya da hayır olmalı: %2"_s.arg(name, flags.value(name))};
}

// The template from the working folder as the windows use it; the shipped one when there is none.
void loadTemplate(report::Report& report, const QString& file) {
    // The name is checked against the working folder first. If no such file exists, the Qt
    // resource copy under :/kalvo/templates/ is loaded.
    report.load(QFileInfo::exists(file) ? file : u":/kalvo/templates/"_s + file);
}

QString readPassword() {
    const QByteArray fromEnvironment = qgetenv("KALVO_PASSWORD");
    // isNull is used rather than isEmpty, so a variable set to an empty value is taken as an empty
    // password instead of prompting.
    if (!fromEnvironment.isNull()) {
        return QString::fromUtf8(fromEnvironment);
    }
    // Without a terminal there is no way to prompt, so the environment variable is required.
    if (!isatty(STDIN_FILENO)) {
        throw Usage{u"Parola için KALVO_PASSWORD ortam değişkenini verin."_s};
    }
    // The prompt goes to standard error. ECHO is cleared while the line is read, and the saved
    // settings are put back before returning.
    std::fputs("Parola: ", stderr);
    termios old{};
    tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    std::string line;
    std::getline(std::cin, line);
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
    std::fputc('\n', stderr);
    return QString::fromStdString(line);
}

} // namespace

QString reportCommandUsage() {
    return u"Kullanım: kalvo report RAPOR [--server ADRES] --company FİRMA --user KULLANICI --out ÇIKTI\n"
           u"  RAPOR: HesapRap | CariBARap | HareketRap | ASGRap\n"
           u"  HesapRap:   [--baslangic T] [--bitis T] [--unvan U] [--grup G] [--asg A] [--islem-turu İ]\n"
           u"              [--tipi Tümü|TL|LİTRE|KURUMSAL] [--devir evet|hayır]\n"
           u"  CariBARap:  [--unvan U] [--grup G] [--tipi TL|LİTRE|KURUMSAL] [--islem "
           u"Borç/Alacak|Borç|Alacak]\n"
           u"              [--detayli]\n"
           u"  HareketRap: [--baslangic T] [--bitis T] [--unvan U] [--grup G] [--asg A]\n"
           u"              [--islem-turu Tümü|Tahsilat|Alış|Satış] [--tipi Tümü|TL|LİTRE|KURUMSAL]\n"
           u"  ASGRap:     [--baslangic T] [--bitis T] [--asg A] [--unvan U] [--grup G] [--tipi ...]\n"
           u"  ADRES boşsa kullanıcının veri klasöründeki gömülü veritabanı; HesapRap'ın --islem-turu\n"
           u"  değerleri Tümü ve firmanın işlem türleri.\n"
           u"  Tarihler 2018-03-31 ya da 31.03.2018; ÇIKTI .pdf .xlsx .csv .txt .png .jpg .odt .rtf\n"
           u"  Parola KALVO_PASSWORD ortam değişkeninden okunur, yoksa sorulur.\n"_s;
}

bool isReportCommand(const QStringList& args) {
    // args[0] is the program, so the command word is the second argument.
    return args.size() > 1 && args[1] == u"report"_s;
}

void writeReport(db::Connection& connection, const QStringList& args, const QDateTime& now) {
    // A missing name gives an empty string, which matches no report and ends as an unknown-report
    // error.
    const QString name = args.value(2);
    const QHash<QString, QString> flags = readFlags(args, 3);
    const QString out = flags.value(u"--out"_s);
    if (out.isEmpty()) {
        throw Usage{u"--out ile bir çıktı dosyası verin."_s};
    }
    // The extension is checked before any report is run, so a bad --out fails without a query.
    if (!report::isExportExtension(out)) {
        throw Usage{u"Çıktı biçimi tanınmıyor: %1"_s.arg(out)};
    }
    // Field values as the dialogs start with them unless a flag says otherwise.
    const QString title = flags.value(u"--unvan"_s);
    const QString group = flags.value(u"--grup"_s);
    const QString asg = flags.value(u"--asg"_s);
    const auto [start, end] = periodFlags(flags);

    std::unique_ptr<ReportDatasets> data;
    QString file;
    const QString format = QFileInfo(out).suffix().toLower();
    // Only HesapRap uses this. For these formats the statement rows come from a cursor read during
    // export, instead of being loaded first.
    const bool streamed =
        QStringList{u"pdf"_s, u"png"_s, u"jpg"_s, u"jpeg"_s, u"xlsx"_s, u"csv"_s}.contains(format);
    std::shared_ptr<StatementCursor> statementRows;
    if (name.compare(u"HesapRap"_s, Qt::CaseInsensitive) == 0) {
        onlyFlagsOf(flags, name,
                    {u"--baslangic"_s, u"--bitis"_s, u"--unvan"_s, u"--grup"_s, u"--asg"_s, u"--islem-turu"_s,
                     u"--tipi"_s, u"--devir"_s});
        StatementOptions o;
        o.start = start;
        o.end = end;
        o.title = title;
        o.group = group;
        o.asg = asg;
        // The --islem-turu choices are read from the database before the check, with kAll as the
        // default.
        o.kind = choiceFlag(flags, u"--islem-turu"_s, statementKinds(connection), kAll);
        o.type = choiceFlag(flags, u"--tipi"_s, kAccountTypes, o.type);
        o.carryForward = yesFlag(flags, u"--devir"_s, true);
        data = std::make_unique<ReportDatasets>(u"HesapRap1"_s, u"Hesap İşlemleri"_s);
        declareStatement(*data);
        if (streamed) {
            // Written as it is laid out: the rows are read as they print, not held.
            statementRows = std::make_shared<StatementCursor>(connection, o);
            // Only the selection fields are filled here. The rows are added as frDBDataSet1 after
            // the template is fed.
            fillStatementSelection(*data, o, statementRows->singleAccount());
        } else {
            fillStatement(*data, o, AccountStatement::run(connection, o));
        }
        file = kStatementTemplate;
    } else if (name.compare(u"CariBARap"_s, Qt::CaseInsensitive) == 0) {
        onlyFlagsOf(flags, name, {u"--unvan"_s, u"--grup"_s, u"--tipi"_s, u"--islem"_s, u"--detayli"_s});
        BalanceOptions o;
        o.title = title;
        o.group = group;
        // The dialog's empty choice is every type; "Tümü" says the same here.
        o.type =
            choiceFlag(flags, u"--tipi"_s, {QString(), kAll, u"TL"_s, u"LİTRE"_s, u"KURUMSAL"_s}, QString());
        // kAll and the empty choice both end as an empty type, which the balance report takes as
        // every type.
        if (o.type == kAll) {
            o.type.clear();
        }
        o.islem = choiceFlag(flags, u"--islem"_s, BalanceReport::kIslemChoices, o.islem);
        o.detailed = yesFlag(flags, u"--detayli"_s, false);
        data = std::make_unique<ReportDatasets>(u"CariBARap1"_s, u"Hesap İşlemleri"_s);
        declareBalance(*data);
        fillBalance(*data, o, BalanceReport::run(connection, o));
        // --detayli picks the detailed template as well as asking run for the open items.
        file = o.detailed ? kBalanceDetailTemplate : kBalanceTemplate;
    } else if (name.compare(u"HareketRap"_s, Qt::CaseInsensitive) == 0 ||
               name.compare(u"ASRap"_s, Qt::CaseInsensitive) == 0) {
        onlyFlagsOf(flags, name,
                    {u"--baslangic"_s, u"--bitis"_s, u"--unvan"_s, u"--grup"_s, u"--asg"_s, u"--islem-turu"_s,
                     u"--tipi"_s});
        MovementOptions o;
        o.start = start;
        o.end = end;
        o.title = title;
        o.group = group;
        o.asg = asg;
        o.kind = choiceFlag(flags, u"--islem-turu"_s, MovementReport::kKinds, o.kind);
        o.type = choiceFlag(flags, u"--tipi"_s, kAccountTypes, o.type);
        data = std::make_unique<ReportDatasets>(u"ASRap1"_s, u"Hareket Raporu"_s);
        declareMovements(*data);
        fillMovements(*data, o, MovementReport::run(connection, o));
        file = kMovementTemplate;
    } else if (name.compare(u"ASGRap"_s, Qt::CaseInsensitive) == 0) {
        onlyFlagsOf(flags, name,
                    {u"--baslangic"_s, u"--bitis"_s, u"--asg"_s, u"--unvan"_s, u"--grup"_s, u"--tipi"_s});
        AsgOptions o;
        o.start = start;
        o.end = end;
        o.asg = asg;
        o.title = title;
        o.group = group;
        o.type = choiceFlag(flags, u"--tipi"_s, kAccountTypes, o.type);
        data = std::make_unique<ReportDatasets>(u"ASGRapor1"_s, u"Hesap İşlemleri"_s);
        declareAsg(*data);
        // fillAsg is also given the connection, unlike the other fill calls.
        fillAsg(*data, connection, o, AsgReport::accounts(connection, o));
        file = kAsgTemplate;
    } else {
        throw Usage{u"Bilinmeyen rapor: %1"_s.arg(name)};
    }
    report::Report report(data->windowName());
    loadTemplate(report, file);
    data->feed(report);
    if (statementRows) {
        report.addDataset(u"frDBDataSet1"_s, statementRows);
    }
    // now is passed in rather than read here, so a caller can fix the printed report date.
    report.setNow(now);
    report.exportTo(out);
}

int runReportCommand(const QStringList& args) {
    try {
        // Flags are parsed here only to open the connection. writeReport parses them again from
        // the same arguments.
        const QHash<QString, QString> flags = readFlags(args, 3);
        // Without --server: the embedded store in the user's data folder, as at the login.
        for (const char* required : {"--company", "--user"}) {
            if (!flags.contains(QString::fromLatin1(required))) {
                throw Usage{u"%1 gerekli."_s.arg(QString::fromLatin1(required))};
            }
        }
        db::Connection connection;
        const db::ServerAddress server =
            db::ServerAddress::parse(flags.value(u"--server"_s), db::ServerAddress::defaultDataFolder());
        // readPassword runs here, after the usage checks and before the connection opens. A Usage
        // it throws reaches the catch below.
        connection.open(server, flags.value(u"--user"_s), readPassword(), flags.value(u"--company"_s));
        writeReport(connection, args, QDateTime::currentDateTime());
        return 0;
    } catch (const Usage& u) {
        printError(u.message);
        printError(reportCommandUsage());
        // Wrong usage gives exit code 2 with the help text; a failed run gives 1 with only the
        // message.
        return 2;
    } catch (const Error& e) {
        printError(e.message());
        return 1;
    }
}

} // namespace kalvo::reports
