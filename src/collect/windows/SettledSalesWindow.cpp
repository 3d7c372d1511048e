#include "collect/windows/SettledSalesWindow.h"

#include "app/Session.h"
#include "collect/SettledSales.h"
#include "db/Dataset.h"
#include "ui/CommandGuard.h"
#include "ui/DataGrid.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kalvo::collect {

SettledSalesWindow::SettledSalesWindow(Session& session, QWidget* parent)
    : QDialog(parent), m_session(session),
      m_rows(new db::Dataset(session.connection(), u"qKapatilan1"_s, this)),
      m_grid(new ui::DataGrid(session.prompter(), session.dateForm(), this)) {
    setObjectName(u"KapatilanSatislar1"_s);
    setWindowTitle(u"Kapatılan Satışlar"_s);
    setModal(true);
    m_grid->setObjectName(u"cxGrid1"_s);
    m_grid->setColumns({
        {.field = u"FisNo"_s, .caption = u"Fiş No"_s, .format = u"000000"_s, .widthShare = 2},
        {.field = u"Tarih"_s, .caption = u"Tarih"_s, .format = u"date"_s, .widthShare = 2},
        {.field = u"StokKod"_s, .caption = u"Stok Kodu"_s, .widthShare = 2},
        {.field = u"StokAdi"_s, .caption = u"Stok Adı"_s, .widthShare = 3},
        {.field = u"Miktar"_s,
         .caption = u"Kapatılan Miktar"_s,
         .format = u"#,##0.###"_s,
         .widthShare = 3,
         .summed = true},
        {.field = u"EskiTutar"_s,
         .caption = u"Eski Tutar"_s,
         .format = u"currency"_s,
         .widthShare = 3,
         .summed = true,
         .summaryText = u"Toplam:"_s},
        {.field = u"YeniTutar"_s,
         .caption = u"Yeni Tutar"_s,
         .format = u"currency"_s,
         .widthShare = 3,
         .summed = true},
    });
    m_grid->setEmptyText(u"<Ulk Yazılım>"_s);
    m_grid->setFooterVisible(true);
    m_grid->setDataset(m_rows);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(u"Kapat"_s);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(940, 420);
    session.addWindow(this);
}

bool SettledSalesWindow::load(int collectionId) {
    return ui::guarded(m_session.prompter(), [&] {
        ui::BusyCursor busy;
        m_rows->close();
        m_rows->setSql(SettledSales::statement(), {{u"pId"_s, collectionId}});
        m_rows->open();
        setWindowTitle(u"Kapatılan Satışlar - %1 Nolu Tahsilat"_s.arg(collectionId, 6, 10, QChar(u'0')));
    });
}

void SettledSalesWindow::showFor(int collectionId) {
    if (load(collectionId)) {
        exec();
    }
    m_rows->close();
}

} // namespace kalvo::collect
