// The filter row over a paged list asks the database for the rows whose shown text holds what
// was typed: for each kind of column it must find exactly the rows the same filter finds in
// memory (numbers padded, amounts rounded half away from zero and grouped, dates in either
// date form, Turkish letters), on both backends. An amount typed into an amount column finds the
// amounts shown as it (by the column's index); other text there is looked for within them.
#include "app/Session.h"
#include "db/Dataset.h"
#include "db/TurkishText.h"
#include "support/FakePrompter.h"
#include "support/TestStore.h"
#include "ui/DataGrid.h"
#include "ui/DisplayFormat.h"

#include <QApplication>
#include <QRegularExpression>
#include <optional>

using namespace Qt::StringLiterals;
using namespace kalvo;
using kalvo::db::Dataset;
using kalvo::ui::DataGrid;
using kalvo::ui::DisplayFormat;

class GridSqlFilterOn : public test::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        const double amounts[] = {1234.5, 1.005, -2.5, 0.015, 1234567.8912, 0, -0.004, 999.995, 12, -1234.56};
        const char* titles[] = {"IŞIK Ltd", "ışık ticaret", "İnci",  "inci",  "%50 indirim",
                                "a_b",      "Çağrı",        "ÇAĞRI", "Zafer", "zafer"};
        db::Transaction t(conn());
        for (int i = 0; i < 130; ++i) {
            const int k = i % 10;
            conn().exec(
                u"INSERT INTO TBLHesap (Tarih, CariUnv, Borc, Alacak, KdvOran) VALUES (:t, :u, :b, :a, :k)"_s,
                {{u"t"_s, QDateTime(QDate(2017, 12, 25).addDays(i), QTime(0, 0))},
                 {u"u"_s, QString::fromUtf8(titles[k])},
                 {u"b"_s, amounts[k] * (i < 10 ? 1 : 1 + i / 10)},
                 {u"a"_s, k == 3 ? QVariant() : QVariant(amounts[9 - k])},
                 {u"k"_s, k == 5 ? QVariant() : QVariant(k * 4 - 8)}});
        }
        t.commit();
        ds = std::make_unique<Dataset>(conn(), u"ADOQuery1"_s);
        ds->setSql(u"Select * From TBLHesap Order By Tarih,Id"_s);
        ds->open();
        grid = std::make_unique<DataGrid>(session.prompter(), dates);
        grid->setColumns({
            {.field = u"Id"_s, .caption = u"No"_s, .format = u"000000"_s},
            {.field = u"Tarih"_s, .caption = u"Tarih"_s, .format = u"date"_s},
            {.field = u"CariUnv"_s, .caption = u"Ünvan"_s},
            {.field = u"Borc"_s, .caption = u"Borç"_s, .format = u"currency"_s},
            {.field = u"Alacak"_s, .caption = u"Alacak"_s, .format = u"#,##0.00"_s},
            {.field = u"KdvOran"_s, .caption = u"Kdv"_s},
        });
        grid->setDataset(ds.get());
        grid->toggleFilterRow();
    }
    void TearDown() override {
        grid.reset();
        ds.reset();
        BackendTest::TearDown();
    }

    // An amount as the user types it into an amount column ("1.234,5", "-12", "12,50 TL"), in
    // cents; none for other text.
    static std::optional<qint64> typedCents(QString text) {
        text = tr::lower(text).trimmed();
        if (text.endsWith(u"tl"_s)) {
            text = text.chopped(2).trimmed();
        }
        static const QRegularExpression amount(uR"(^-?(\d{1,3}(\.\d{3})+|\d+)(,\d{0,2})?$)"_s);
        if (!amount.match(text).hasMatch()) {
            return std::nullopt;
        }
        text.remove(u'.').replace(u',', u'.');
        return qRound64(text.toDouble() * 100);
    }

    // The Ids whose shown text in column holds needle, worked out from every row in memory; in an
    // amount column, a typed amount finds the amounts shown as it.
    QList<int> expected(int column, const QString& needle) {
        const DisplayFormat format(grid->columns()[column].format);
        const bool amounts = column == 3 || column == 4;
        const db::ResultSet rs = conn().select(u"SELECT * FROM TBLHesap ORDER BY Tarih, Id"_s);
        QList<int> ids;
        for (int r = 0; r < rs.rows.size(); ++r) {
            const QString shown = format.format(rs.value(r, grid->columns()[column].field), dates);
            const auto typed = amounts ? typedCents(needle) : std::nullopt;
            if (typed ? !shown.isEmpty() && typedCents(shown) == typed
                      : tr::lower(shown).contains(tr::lower(needle))) {
                ids << rs.value(r, u"Id"_s).toInt();
            }
        }
        return ids;
    }
    QList<int> shown() {
        QList<int> ids;
        for (int r = 0; r < ds->rowCount(); ++r) {
            ids << ds->value(r, u"Id"_s).toInt();
        }
        return ids;
    }

    test::FakePrompter prompter;
    Clock clock;
    Session session{prompter, clock};
    DateForm dates = DateForm::display(); // the grid follows this form as it changes
    std::unique_ptr<Dataset> ds;
    std::unique_ptr<DataGrid> grid;
};
KALVO_BOTH_BACKENDS(GridSqlFilterOn);

TEST_P(GridSqlFilterOn, FindsWhatTheSameFilterFindsInMemory) {
    const struct {
        int column;
        const char* needle;
    } cases[] = {
        {0, "0001"},
        {0, "12"},
        {0, "00013"},
        {1, "01.2018"},
        {1, ".12."},
        {1, "25.12.2017"},
        {2, "ışık"},
        {2, "IŞIK"},
        {2, "inci"},
        {2, "İNCİ"},
        {2, "%"},
        {2, "_"},
        {2, "çağ"},
        {3, "1.234,50"},
        {3, "1,01"},
        {3, "-2,50"}, // -2,50 only, not -12,50 nor -22,50
        {3, "0,02"},
        {3, "0,00 TL"},
        {3, "tl"},
        {3, ".234.5"},
        {3, "1.000,00"},
        {3, "-"},
        {4, "1.234.567,89"},
        {4, "-1.234,56"},
        {4, "0,00"},
        {4, "12,"},
        {4, "12"},
        {3, "12,00 TL"},
        {3, "-12,50"},
        {5, "-"},
        {5, "8"},
        {5, "0"},
    };
    for (const auto& c : cases) {
        const QString needle = QString::fromUtf8(c.needle);
        SCOPED_TRACE(needle.toStdString() + " in column " + std::to_string(c.column));
        grid->setFilterText(c.column, needle);
        EXPECT_TRUE(ds->hasSqlFilter());
        EXPECT_FALSE(ds->isFiltered());
        const QList<int> want = expected(c.column, needle);
        EXPECT_FALSE(want.isEmpty());
        EXPECT_EQ(shown(), want);
        grid->setFilterText(c.column, {});
    }
    EXPECT_FALSE(ds->hasSqlFilter());
    EXPECT_EQ(ds->rowCount(), 130);
}

TEST_P(GridSqlFilterOn, DatesFollowTheDateFormInForce) {
    dates = DateForm{u'.', true}; // "2018.01.05"
    for (const char* needle : {"2018.01", "12.3", "2017.12.25"}) {
        SCOPED_TRACE(needle);
        grid->setFilterText(1, QString::fromLatin1(needle));
        EXPECT_EQ(shown(), expected(1, QString::fromLatin1(needle)));
        EXPECT_FALSE(shown().isEmpty());
    }
}

TEST_P(GridSqlFilterOn, SeveralColumnsAtOnce) {
    grid->setFilterText(2, u"zafer"_s);
    grid->setFilterText(3, u"12"_s);
    QList<int> both;
    const QList<int> titles = expected(2, u"zafer"_s);
    for (int id : expected(3, u"12"_s)) {
        if (titles.contains(id)) {
            both << id;
        }
    }
    EXPECT_FALSE(both.isEmpty());
    EXPECT_EQ(shown(), both);
}
