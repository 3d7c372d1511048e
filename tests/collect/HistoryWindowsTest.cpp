// The change history's views on both backends: a slip's "Değişiklik Geçmişi" newest first with
// old → new per field, the log of a period filtered and printed as a report, and the same log
// from `kalvo history`. KALVO_SHOT_DIR set: screenshots of the windows are saved there.
#include "CollectionFixture.h"
#include "history/CommandLine.h"
#include "history/windows/HistoryLogWindow.h"
#include "history/windows/RowHistoryWindow.h"
#include "report/Report.h"
#include "ui/DateEdit.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
using namespace kalvo;

namespace {

// Does nothing unless KALVO_SHOT_DIR is set; otherwise shows the widget, grabs it into
// "<dir>/<name>.png" and hides it again, so the test's window is left as it was.
void shoot(QWidget& w, const QString& name) {
    const QString dir = qEnvironmentVariable("KALVO_SHOT_DIR");
    if (!dir.isEmpty()) {
        w.show();
        // Lets the newly shown window lay itself out and paint before grab(), so the image is not
        // taken of an unpainted widget.
        QCoreApplication::processEvents();
        w.grab().save(dir + u'/' + name + u".png"_s);
        w.hide();
    }
}

// Joins a record's child rows as "field: old → new", one per line, so a test can look for one
// field's change with contains(); an item with no children gives an empty string.
QString childText(QTreeWidgetItem* item) {
    QStringList lines;
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* c = item->child(i);
        lines << u"%1: %2 → %3"_s.arg(c->text(0), c->text(1), c->text(2));
    }
    return lines.join(u'\n');
}

} // namespace

class HistoryViews : public kalvo::test::CollectionTest {
protected:
    // Sells 10 of M1 and 2 of B1, then in one further save cuts M1 to 4 and sets BelgeNo to "B-2".
    // The slip ends with exactly two records: its insert and one change. Returns the slip's Id.
    int changedSale() {
        const int id = sell({{u"M1"_s, 10}, {u"B1"_s, 2}});
        selectSlip(id);
        sale->openCurrent();
        setQuantity(*sale, u"M1"_s, 4.0);
        // The header must be put in edit mode before setField, or the new document number would
        // not be part of the save.
        session.slipHeaders().edit();
        session.slipHeaders().setField(u"BelgeNo"_s, u"B-2"_s);
        sale->save(slips::SlipEntry::currentAsg(session));
        return id;
    }
};
KALVO_BOTH_BACKENDS(HistoryViews);

TEST_P(HistoryViews, ASlipsHistoryShowsItsRecordsNewestFirstWithOldBesideNew) {
    const int id = changedSale();
    history::RowHistoryWindow window(session);
    ASSERT_TRUE(window.load(u"TBLHareket"_s, id, u"Satış fişi %1"_s.arg(id)));
    QTreeWidget* tree = window.tree();
    // Two top-level items, newest at index 0: the change record, then the insert.
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* newest = tree->topLevelItem(0);
    EXPECT_EQ(newest->text(1), store().user());
    EXPECT_EQ(newest->text(3), u"Değişiklik"_s);
    const QString changes = childText(newest);
    // BelgeNo was empty before the change, hence the blank old side. CariKod did not change, so it
    // must not appear among the children.
    EXPECT_TRUE(changes.contains(u"BelgeNo:  → B-2"_s)) << changes.toStdString();
    EXPECT_TRUE(changes.contains(u"Toplam: 31,00 → 16,00"_s)) << changes.toStdString();
    EXPECT_FALSE(changes.contains(u"CariKod"_s));
    QTreeWidgetItem* first = tree->topLevelItem(1);
    EXPECT_EQ(first->text(3), u"Ekleme"_s);
    EXPECT_TRUE(childText(first).contains(u"CariUnv:  → Ahmet Yılmaz"_s)) << childText(first).toStdString();
    EXPECT_TRUE(window.heading()->text().startsWith(u"Satış fişi %1: 2 kayıt"_s.arg(id)));
    shoot(window, u"fis-gecmisi"_s);
}

TEST_P(HistoryViews, TheLogOfAPeriodIsFilteredPrintedAndExported) {
    changedSale();
    history::HistoryLogWindow window(session);
    // The history keeps the real clock: the whole of it, then by table and action.
    window.fromField()->setDate({});
    window.toField()->setDate({});
    ASSERT_TRUE(window.list());
    const int all = window.tree()->topLevelItemCount();
    EXPECT_GT(all, 5);
    // Filters are chosen by item data (table name, action code), not by the shown text; together
    // they leave only the one change record.
    window.tableField()->setCurrentIndex(window.tableField()->findData(u"TBLHareket"_s));
    window.actionField()->setCurrentIndex(window.actionField()->findData(u"Degisiklik"_s));
    ASSERT_TRUE(window.list());
    ASSERT_EQ(window.tree()->topLevelItemCount(), 1);
    EXPECT_TRUE(window.tree()->topLevelItem(0)->text(6).contains(u"Toplam: 31,00 → 16,00"_s));
    // A user with no records gives an empty list. Setting the user back and the table and action
    // to their first entries must restore the full count, so those first entries filter nothing.
    window.userField()->setCurrentText(u"başkası"_s);
    ASSERT_TRUE(window.list());
    EXPECT_EQ(window.tree()->topLevelItemCount(), 0);
    window.userField()->setCurrentText(store().user());
    window.tableField()->setCurrentIndex(0);
    window.actionField()->setCurrentIndex(0);
    ASSERT_TRUE(window.list());
    EXPECT_EQ(window.tree()->topLevelItemCount(), all);
    shoot(window, u"degisiklik-gunlugu"_s);

    // Printed as every report: the template's rows and the chain's summary.
    QTemporaryDir out;
    // The report is named after the window's objectName; feed() fills it with the listed rows. The
    // CSV is written into the temporary folder, which is removed when `out` goes out of scope.
    report::Report report(window.objectName());
    window.feed(report);
    const QString csv = out.filePath(u"gunluk.csv"_s);
    report.exportTo(csv);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(u"Toplam: 31,00 → 16,00"_s)) << text.left(2000).toStdString();

    // The same log from the command line.
    const QString server =
        GetParam() == db::Backend::Sqlite ? store().folder() : qEnvironmentVariable("KALVO_TEST_PG");
    // The command takes the password from the environment rather than its arguments. It is unset
    // at the end so later tests do not inherit it.
    qputenv("KALVO_PASSWORD", store().password().toUtf8());
    const QString fromCommand = out.filePath(u"komut.csv"_s);
    // The server argument is the store's folder on SQLite, or KALVO_TEST_PG for the server
    // backend; 0 means the log was written.
    EXPECT_EQ(history::runHistoryCommand({u"kalvo"_s, u"history"_s, u"--server"_s, server, u"--company"_s,
                                          db().company(), u"--user"_s, store().user(), u"--tablo"_s,
                                          u"TBLHareket"_s, u"--out"_s, fromCommand}),
              0);
    QFile g(fromCommand);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(g.readAll()).contains(u"Toplam: 31,00 → 16,00"_s));
    // A call without --server and with an unknown table must end with exit code 2.
    EXPECT_EQ(
        history::runHistoryCommand({u"kalvo"_s, u"history"_s, u"--company"_s, db().company(), u"--user"_s,
                                    store().user(), u"--tablo"_s, u"TBLYok"_s, u"--out"_s, fromCommand}),
        2);
    qunsetenv("KALVO_PASSWORD");
}
