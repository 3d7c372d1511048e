// The bound editors over real datasets on both backends: they show the current row, follow
// scrolling, write what the user types, and refuse typing while the window keeps automatic
// editing off; the lookup combo follows its list dataset and moves it when an item is picked.
#include "db/Dataset.h"
#include "support/TestStore.h"
#include "support/UiTestHelpers.h"
#include "ui/BoundCheckBox.h"
#include "ui/BoundComboBox.h"
#include "ui/BoundCurrencyEdit.h"
#include "ui/BoundDateEdit.h"
#include "ui/BoundLineEdit.h"
#include "ui/BoundLookupCombo.h"
#include "ui/DataSource.h"
#include "ui/FieldLink.h"
#include "ui/StatusPane.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace kalvo;
using kalvo::db::Dataset;
using kalvo::test::BackendTest;
using kalvo::test::retype;
namespace ui = kalvo::ui;

class EditorsOn : public BackendTest {
protected:
    std::unique_ptr<Dataset> open(const QString& sql) {
        auto ds = std::make_unique<Dataset>(conn(), u"ds"_s);
        ds->setSql(sql);
        ds->open();
        return ds;
    }
    void addStock(const QString& code, const QString& name, double sale, int vat, const QString& unit) {
        conn().exec(u"INSERT INTO TBLStok (StkKodu, StkAciklama, StkSatis, StkKdv, StkBirim) "
                    u"VALUES (:k, :a, :s, :v, :b)"_s,
                    {{u"k"_s, code}, {u"a"_s, name}, {u"s"_s, sale}, {u"v"_s, vat}, {u"b"_s, unit}});
    }
};
KALVO_BOTH_BACKENDS(EditorsOn);

TEST_P(EditorsOn, ShowTheCurrentRowFollowScrollingAndWriteBack) {
    addStock(u"01"_s, u"Motorin"_s, 1234.5, 18, u"LT"_s);
    addStock(u"02"_s, u"Benzin"_s, 41.25, 8, u"KG"_s);
    auto ds = open(u"Select * From TBLStok Order By StkKodu"_s);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    ui::DataSource source(*ds);
    auto* name = new ui::BoundLineEdit(source, u"StkAciklama"_s, &window);
    auto* sale = new ui::BoundCurrencyEdit(source, u"StkSatis"_s, &window);
    auto* vat = new ui::BoundLineEdit(source, u"StkKdv"_s, &window);
    auto* unit = new ui::BoundComboBox(source, u"StkBirim"_s, &window);
    unit->addItems({u"LT"_s, u"KG"_s, u"AD"_s, u"MT"_s});
    auto* pane = new ui::StatusPane(&window);
    pane->bind(source, u"StkKodu"_s);
    pane->setCaption(u"Kod: "_s);
    for (QWidget* w : std::initializer_list<QWidget*>{name, sale, vat, unit, pane}) {
        layout->addWidget(w);
    }
    ASSERT_TRUE(kalvo::test::activate(window));

    EXPECT_EQ(name->text(), u"Motorin"_s);
    EXPECT_EQ(sale->text(), u"1.234,50 TL"_s);
    EXPECT_EQ(vat->text(), u"18"_s);
    EXPECT_EQ(unit->currentText(), u"LT"_s);
    EXPECT_EQ(pane->text(), u"Kod: 01"_s);
    EXPECT_EQ(name->maxLength(), 200);

    ds->next();
    EXPECT_EQ(name->text(), u"Benzin"_s);
    EXPECT_EQ(sale->text(), u"41,25 TL"_s);
    EXPECT_EQ(unit->currentText(), u"KG"_s);
    EXPECT_EQ(pane->text(), u"Kod: 02"_s);

    // Typing starts the edit and reaches the dataset at once; the price is typed as a plain
    // Turkish number and shown in the money form again when the editor is left.
    retype(name, u"Kurşunsuz"_s);
    EXPECT_EQ(ds->state(), Dataset::State::Edit);
    EXPECT_EQ(ds->field(u"StkAciklama"_s).toString(), u"Kurşunsuz"_s);
    sale->setFocus();
    EXPECT_EQ(sale->text(), u"41,25"_s);
    retype(sale, u"1.042,5"_s);
    EXPECT_EQ(ds->field(u"StkSatis"_s).toDouble(), 1042.5);
    retype(vat, u"x1"_s); // only digits are taken
    EXPECT_EQ(ds->field(u"StkKdv"_s).toInt(), 1);
    retype(unit, u"AD"_s);
    EXPECT_EQ(sale->text(), u"1.042,50 TL"_s);
    ds->post();
    EXPECT_EQ(conn().scalar(u"SELECT StkAciklama FROM TBLStok WHERE StkKodu = '02'"_s).toString(),
              u"Kurşunsuz"_s);
    EXPECT_EQ(conn().scalar(u"SELECT StkSatis FROM TBLStok WHERE StkKodu = '02'"_s).toDouble(), 1042.5);
    EXPECT_EQ(conn().scalar(u"SELECT StkBirim FROM TBLStok WHERE StkKodu = '02'"_s).toString(), u"AD"_s);

    // With automatic editing off nothing can be typed until the window starts an edit.
    source.setAutoEdit(false);
    EXPECT_TRUE(name->isReadOnly());
    retype(name, u"Gaz"_s);
    retype(unit, u"MT"_s);
    EXPECT_EQ(ds->state(), Dataset::State::Browse);
    EXPECT_EQ(name->text(), u"Kurşunsuz"_s);
    EXPECT_EQ(unit->currentText(), u"AD"_s);
    ds->edit();
    EXPECT_FALSE(name->isReadOnly());
    retype(name, u"Gaz"_s);
    EXPECT_EQ(ds->field(u"StkAciklama"_s).toString(), u"Gaz"_s);
    ds->cancel();
    EXPECT_EQ(name->text(), u"Kurşunsuz"_s);
}

TEST_P(EditorsOn, DateAndCheckBoxWriteTheirFields) {
    conn().exec(u"INSERT INTO TBLHesap (Tarih, Aciklama) VALUES (:t, 'a')"_s,
                {{u"t"_s, QDateTime(QDate(2018, 3, 7), QTime(14, 5))}});
    conn().exec(u"INSERT INTO TBLHesap (Aciklama) VALUES ('b')"_s);
    conn().exec(u"INSERT INTO TBLCariTan (CariIslem, Secim) VALUES ('Peşin', :s)"_s, {{u"s"_s, false}});
    auto ledger = open(u"Select * From TBLHesap Order By Id"_s);
    auto types = open(u"Select * From TBLCariTan"_s);
    ui::DataSource ledgerSource(*ledger);
    ui::DataSource typeSource(*types);
    ui::BoundDateEdit date(ledgerSource, u"Tarih"_s);
    ui::BoundCheckBox check(typeSource, u"Secim"_s, u"Seçim"_s);

    EXPECT_EQ(date.text(), u"07.03.2018"_s);
    ledger->next();
    EXPECT_EQ(date.text().trimmed(), QString()); // no date: blank
    ledger->prior();
    date.setText(u"9.3.18"_s); // typed, then Enter or leaving the field
    EXPECT_TRUE(date.commit());
    ledger->post();
    EXPECT_EQ(conn().scalar(u"SELECT Tarih FROM TBLHesap WHERE Aciklama = 'a'"_s).toDateTime(),
              QDateTime(QDate(2018, 3, 9), QTime(14, 5)));

    EXPECT_FALSE(check.isChecked());
    check.click();
    EXPECT_TRUE(types->field(u"Secim"_s).toBool());
    types->post();
    typeSource.setAutoEdit(false);
    check.click(); // refused: no edit pending
    EXPECT_TRUE(check.isChecked());
    EXPECT_EQ(types->state(), Dataset::State::Browse);
}

TEST_P(EditorsOn, LookupComboFollowsItsListAndPickingMovesIt) {
    conn().exec(u"INSERT INTO TBLGrup (Grup) VALUES ('Bayi'), ('Çiftçi')"_s);
    conn().exec(u"INSERT INTO TBLCari (CariKod, CariGrup1) VALUES ('C1', 'Bayi'), ('C2', 'Eski grup')"_s);
    auto groups = open(u"SELECT * FROM TBLGrup Order By Id"_s);
    auto accounts = open(u"Select * From TBLCari Order By CariKod"_s);
    ui::DataSource source(*accounts);
    ui::BoundLookupCombo picker(*groups, u"Grup"_s, u"Grup"_s);
    picker.bind(source, u"CariGrup1"_s);

    EXPECT_EQ(picker.count(), 2);
    EXPECT_EQ(picker.currentText(), u"Bayi"_s);
    accounts->next();
    EXPECT_EQ(picker.currentIndex(), -1); // a group no longer in the list is still shown
    EXPECT_EQ(picker.placeholderText(), u"Eski grup"_s);

    ASSERT_TRUE(picker.pick(1));
    EXPECT_EQ(groups->currentRow(), 1);
    EXPECT_EQ(accounts->field(u"CariGrup1"_s).toString(), u"Çiftçi"_s);
    EXPECT_EQ(picker.currentText(), u"Çiftçi"_s);
    accounts->post();

    // A group added to the list is offered at once.
    groups->append();
    groups->setField(u"Grup"_s, u"Toptan"_s);
    groups->post();
    ASSERT_EQ(picker.count(), 3);
    EXPECT_EQ(picker.itemText(2), u"Toptan"_s);
    EXPECT_EQ(picker.currentText(), u"Çiftçi"_s);

    // With automatic editing off a browsed row cannot be given another group.
    source.setAutoEdit(false);
    EXPECT_FALSE(picker.pick(2));
    EXPECT_EQ(accounts->field(u"CariGrup1"_s).toString(), u"Çiftçi"_s);
}
