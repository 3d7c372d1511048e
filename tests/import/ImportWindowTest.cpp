// The import window on the offscreen platform: a file with refused rows previewed (a picture of
// it is left beside the test program, for a person to look at), then imported.
#include "import/windows/ImportWindow.h"
#include "import/ImportFiles.h"
#include "import/windows/PreviewModel.h"
#include "support/FakePrompter.h"
#include "support/TestStore.h"

#include "app/Session.h"

#include <QCoreApplication>
#include <QTableView>

using namespace Qt::StringLiterals;
using namespace kalvo;

namespace {

// Runs against each database backend that KALVO_BOTH_BACKENDS at the end of the file names.
class ImportWindowOn : public test::BackendTest {};

TEST_P(ImportWindowOn, PreviewShowsRefusedRowsAndImportsTheRest) {
    test::FakePrompter prompter;
    Clock clock;
    Session session(prompter, clock);
    // The settings file sits in the store's own folder, so each run starts from its own settings.
    session.setSettingsPath(store().folder() + u"/kalvo.INI"_s);
    store().createAndOpen(session.connection());
    session.setLogin(store().user(), store().password());
    // Merkez is the only group stored before the import. Four data rows name it and one names
    // Kuzey.
    session.connection().exec(u"INSERT INTO TBLGrup (Grup) VALUES ('Merkez')"_s);
    const QString path = store().folder() + u"/cariler.csv"_s;
    // The file has six data rows after the header, written in windows-1254 with ';' between cells.
    // It includes a row with an empty code and a code, C1, that appears twice.
    test::writeCsvFile(path,
                       {{u"Cari Kod"_s, u"Ünvan"_s, u"Şehir"_s, u"Tipi"_s, u"Grup"_s},
                        {u"C1"_s, u"Işıklar Petrol"_s, u"İzmir"_s, u"TL"_s, u"Merkez"_s},
                        {u""_s, u"Kodsuz Cari"_s, u"Muğla"_s, u"TL"_s, u"Merkez"_s},
                        {u"C3"_s, u"Çınar Tarım"_s, u"Aydın"_s, u"DOLAR"_s, u"Merkez"_s},
                        {u"C4"_s, u"Öz Nakliyat"_s, u"Denizli"_s, u"LİTRE"_s, u"Kuzey"_s},
                        {u"C1"_s, u"Işıklar İkinci"_s, u"İzmir"_s, u"TL"_s, u"Merkez"_s},
                        {u"C6"_s, u"Güneş Ltd."_s, u"Manisa"_s, u"KURUMSAL"_s, u"Merkez"_s}},
                       "windows-1254", ';', false);
    import::ImportWindow w(session);
    w.setKind(import::ImportKind::Accounts);
    w.setFile(path);
    w.show();
    // Builds the plan and fills the preview grid. Nothing is written to TBLCari until importRows.
    w.preview();
    ASSERT_TRUE(w.plan());
    // Of the six data rows, 2 are new and 4 are refused, so the counts add up to the file's rows.
    EXPECT_EQ(w.plan()->count(import::RowStatus::New), 2);
    EXPECT_EQ(w.plan()->count(import::RowStatus::Refused), 4);
    QAbstractItemModel* m = w.previewGrid()->model();
    // Refused rows stay in the preview, one grid row per data row, so the user sees all six.
    EXPECT_EQ(m->rowCount(), 6);
    // Row, status, reason, the key cells (code and title), then the refused cell.
    EXPECT_EQ(m->columnCount(), 6);
    // Column 4 carries the file's own header text for the title, not the field name.
    EXPECT_EQ(m->headerData(4, Qt::Horizontal).toString(), u"Ünvan"_s);
    EXPECT_EQ(m->headerData(5, Qt::Horizontal).toString(), u"Hatalı Değer"_s);
    EXPECT_EQ(m->data(m->index(0, 4)).toString(), u"Işıklar Petrol"_s);
    EXPECT_EQ(m->data(m->index(1, 1)).toString(), u"Reddedildi"_s);
    // The empty code is refused with a reason that names the column by its caption.
    EXPECT_EQ(m->data(m->index(1, 2)).toString(), u"Cari Kod boş olamaz!"_s);
    EXPECT_TRUE(m->data(m->index(1, 3), Qt::BackgroundRole).isValid()); // the code's cell
    // Only the cell at fault is coloured; the title beside the empty code stays plain.
    EXPECT_FALSE(m->data(m->index(1, 4), Qt::BackgroundRole).isValid());
    EXPECT_EQ(m->data(m->index(2, 3)).toString(), u"C3"_s);
    // For a refused value that is not a key cell, column 5 repeats the value itself, here the type
    // DOLAR.
    EXPECT_EQ(m->data(m->index(2, 5)).toString(), u"DOLAR"_s);
    EXPECT_TRUE(m->data(m->index(2, 5), Qt::BackgroundRole).isValid());
    // A new row has no value at fault, so its last column carries no colour.
    EXPECT_FALSE(m->data(m->index(0, 5), Qt::BackgroundRole).isValid());
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the mapping's replaced editors
    // Only the Sqlite run saves the picture, so the two backend runs don't both write the same
    // file.
    if (GetParam() == db::Backend::Sqlite) {
        w.grab().save(QCoreApplication::applicationDirPath() + u"/import-preview.png"_s);
    }
    // Queues a yes for any question importRows asks through the prompter before it writes.
    prompter.answers.push_back(true);
    EXPECT_TRUE(w.importRows());
    // Only the two new rows land in TBLCari; refused rows are skipped, and the import still
    // succeeds.
    EXPECT_EQ(session.connection().scalar(u"SELECT COUNT(*) FROM TBLCari"_s).toInt(), 2);
}

} // namespace

KALVO_BOTH_BACKENDS(ImportWindowOn);
