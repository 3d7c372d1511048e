/*
 * Builds the stock card over the session's stock dataset: a toolbar whose six buttons map to
 * slots, a panel of bound editors on the left and a list grid on the right, both on the same
 * dataset. Auto-edit is off, so only addNew and edit start a change, and every save goes through
 * StockCard::save, either from "Kaydet" or from the DataSource's save command. The code editor
 * stays disabled except for a new item, or an item whose code is shared, and lockCodeField
 * disables it again on every scroll. The toolbar's data commands run inside command, which hands
 * them to ui::guarded with the session's prompter.
 */
#include "cards/windows/StockCardWindow.h"
#include "history/windows/RowHistoryWindow.h"

#include "app/Session.h"
#include "cards/StockCard.h"
#include "cards/windows/PriceHistoryWindow.h"
#include "ui/BoundComboBox.h"
#include "ui/BoundCurrencyEdit.h"
#include "ui/BoundLineEdit.h"
#include "ui/CommandGuard.h"
#include "ui/DataGrid.h"
#include "ui/DataSource.h"
#include "ui/EnterMovesFocus.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace kalvo::cards {

StockCardWindow::StockCardWindow(Session& session, QWidget* parent)
    : QMainWindow(parent), m_session(session), m_source(new ui::DataSource(session.stockItems(), this)) {
    setObjectName(u"StokKart1"_s);
    setWindowFlag(Qt::Window);
    setWindowTitle(u"Stok Kartı "_s);
    // Edits start only from "Yeni Ekle" and "Düzenle"; the item is stored only by the card's
    // save, also when the list moves off it (closing the card drops it: see DataSource).
    m_source->setAutoEdit(false);
    // The DataSource runs this when it must store a pending item itself, for example when the list
    // moves off it. The save is the same one "Kaydet" uses.
    m_source->setSaveCommand([this] {
        ui::BusyCursor busy;
        StockCard(m_session).save();
    });

    buildToolBar();
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(8);
    layout->addWidget(buildFieldPanel());

    m_grid = new ui::DataGrid(session.prompter(), session.dateForm(), central);
    m_grid->setObjectName(u"cxGrid1"_s);
    m_grid->setColumns({
        {.field = u"StkKodu"_s, .caption = u"Ürün Kodu"_s, .widthShare = 2},
        {.field = u"StkAciklama"_s, .caption = u"Ürün Adı"_s, .widthShare = 4},
        {.field = u"StkMiktar"_s, .caption = u"Miktar"_s, .widthShare = 1},
    });
    m_grid->setEmptyText(u"<Ulk Yazılım>"_s);
    m_grid->setDataset(&session.stockItems());
    layout->addWidget(m_grid, 1);
    setCentralWidget(central);
    auto* history = new QAction(u"Değişiklik Geçmişi"_s, m_grid);
    // With no current row the history gets an empty id, while its title is still built from the
    // current field values.
    connect(history, &QAction::triggered, this, [this] {
        const db::Dataset& s = m_session.stockItems();
        history::showRowHistory(
            m_session, this, u"TBLStok"_s, s.currentRow() >= 0 ? s.field(u"StkId"_s) : QVariant(),
            u"Stok %1 %2"_s.arg(s.field(u"StkKodu"_s).toString(), s.field(u"StkAciklama"_s).toString()));
    });
    m_grid->addAction(history);
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);

    // Each move in the list locks the code again, so a code opened for one item is never left
    // typeable on the next one.
    connect(&session.stockItems(), &db::Dataset::afterScroll, this, &StockCardWindow::lockCodeField);
    ui::EnterMovesFocus::install(this);
    resize(820, 430);
    session.addWindow(this);
}

template <typename F> void StockCardWindow::command(F&& run) {
    ui::guarded(m_session.prompter(), std::forward<F>(run));
}

void StockCardWindow::buildToolBar() {
    QToolBar* bar = addToolBar(u"Stok Kartı"_s);
    bar->setObjectName(u"RzToolbar1"_s);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setIconSize(QSize(20, 20));
    // Buttons in toolbar order. gapBefore puts a separator before "Sil" and before "Kapat".
    const struct {
        const char* name;
        QString caption;
        QStyle::StandardPixmap icon;
        void (StockCardWindow::*handler)();
        bool gapBefore;
    } buttons[] = {
        {"RzToolButton1", u"Yeni Ekle"_s, QStyle::SP_FileIcon, &StockCardWindow::addNew, false},
        {"RzToolButton2", u"Düzenle"_s, QStyle::SP_FileDialogContentsView, &StockCardWindow::edit, false},
        {"RzToolButton3", u"Kaydet"_s, QStyle::SP_DialogSaveButton, &StockCardWindow::save, false},
        {"RzToolButton4", u"Vazgeç"_s, QStyle::SP_DialogCancelButton, &StockCardWindow::cancel, false},
        {"RzToolButton5", u"Sil"_s, QStyle::SP_TrashIcon, &StockCardWindow::remove, true},
        {"RzToolButton6", u"Kapat"_s, QStyle::SP_DialogCloseButton, &StockCardWindow::closeCard, true},
    };
    for (const auto& b : buttons) {
        if (b.gapBefore) {
            bar->addSeparator();
        }
        QAction* a = bar->addAction(style()->standardIcon(b.icon), b.caption);
        connect(a, &QAction::triggered, this, b.handler);
        // The object name goes on the tool button widget that shows the action, not on the action
        // itself.
        bar->widgetForAction(a)->setObjectName(QString::fromLatin1(b.name));
    }
}

QWidget* StockCardWindow::buildFieldPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName(u"RzPanel1"_s);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(6);
    grid->setHorizontalSpacing(6);

    auto label = [panel](const QString& text) {
        auto* l = new QLabel(text, panel);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    auto smallButton = [panel](const QString& name) {
        auto* b = new QToolButton(panel);
        b->setObjectName(name);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(24, 24);
        return b;
    };

    m_code = new ui::BoundLineEdit(*m_source, u"StkKodu"_s, panel);
    m_code->setObjectName(u"cxDBTextEdit1"_s);
    m_code->setEnabled(false);
    QToolButton* codeButton = smallButton(u"cxButton1"_s); // kept as it was: it does nothing
    codeButton->setText(u"..."_s);

    auto* name = new ui::BoundLineEdit(*m_source, u"StkAciklama"_s, panel);
    name->setObjectName(u"cxDBTextEdit2"_s);
    auto* unit = new ui::BoundComboBox(*m_source, u"StkBirim"_s, panel);
    unit->setObjectName(u"cxDBComboBox1"_s);
    unit->addItems({u"LT"_s, u"KG"_s, u"AD"_s, u"MT"_s});
    unit->showValue();
    auto* vat = new ui::BoundLineEdit(*m_source, u"StkKdv"_s, panel);
    vat->setObjectName(u"cxDBTextEdit3"_s);
    auto* group = new ui::BoundLineEdit(*m_source, u"StkGrup"_s, panel);
    group->setObjectName(u"cxDBTextEdit4"_s);
    auto* sale = new ui::BoundCurrencyEdit(*m_source, u"StkSatis"_s, panel);
    sale->setObjectName(u"cxDBCurrencyEdit1"_s);
    QToolButton* history = smallButton(u"cxButton2"_s);
    history->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
    history->setToolTip(u"Stok Fiyatları"_s);
    connect(history, &QToolButton::clicked, this, &StockCardWindow::showPriceHistory);
    auto* purchase = new ui::BoundCurrencyEdit(*m_source, u"StkAlis"_s, panel);
    purchase->setObjectName(u"cxDBCurrencyEdit2"_s);
    auto* quantity = new ui::BoundLineEdit(*m_source, u"StkMiktar"_s, panel);
    quantity->setObjectName(u"cxDBTextEdit5"_s);

    int row = 0;
    // Puts the caption in column 0, the editor in column 1 and an optional button in column 2.
    // After eight rows, row is 8, so the stretch below goes to the empty row under the last
    // editor.
    auto addRow = [&](const QString& caption, QWidget* editor, QWidget* button = nullptr) {
        grid->addWidget(label(caption), row, 0);
        grid->addWidget(editor, row, 1);
        if (button) {
            grid->addWidget(button, row, 2);
        }
        ++row;
    };
    addRow(u"Stok Kodu:"_s, m_code, codeButton);
    addRow(u"Stok Adı:"_s, name);
    addRow(u"Birim:"_s, unit);
    addRow(u"Kdv:"_s, vat);
    addRow(u"Grup:"_s, group);
    addRow(u"Satış Fiyatı:"_s, sale, history);
    addRow(u"Alış Fiyatı:"_s, purchase);
    addRow(u"Miktar:"_s, quantity);
    grid->setRowStretch(row, 1);
    grid->setColumnMinimumWidth(1, 200);
    grid->setColumnMinimumWidth(2, 24);

    // The card's focus order, which is not the order on screen.
    QWidget* order[] = {m_code, name, vat, group, quantity, sale, unit, purchase};
    for (size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    return panel;
}

void StockCardWindow::showFromMenu() {
    // The card is shown even when the requery fails, because the guarded result is not checked.
    command([this] { m_session.stockItems().requery(); });
    show();
    raise();
    activateWindow();
}

void StockCardWindow::lockCodeField() {
    m_code->setEnabled(false);
}

void StockCardWindow::addNew() {
    command([this] {
        // A pending item is saved first through the card's save; refused, it stays as it was.
        m_session.stockItems().append();
        // If append did not end in Insert (the pending item's save was refused), the code stays
        // locked and focus does not move.
        if (m_session.stockItems().state() != db::Dataset::State::Insert) {
            return;
        }
        m_code->setEnabled(true);
        m_code->setFocus();
    });
}

void StockCardWindow::edit() {
    command([this] {
        db::Dataset& ds = m_session.stockItems();
        // An empty list has no row to edit, so nothing changes.
        if (ds.currentRow() >= 0) {
            ds.edit();
            // A code that another item shares too (a company from before codes were unique)
            // may be given a new one here.
            m_code->setEnabled(StockCard(m_session).isCodeShared());
        }
    });
}

void StockCardWindow::save() {
    // Taken before the save, because the save disables the editor first. It records whether a
    // shared code was open for change in this edit.
    const bool renaming = m_code->isEnabled() && m_session.stockItems().state() == db::Dataset::State::Edit;
    command([this] {
        ui::BusyCursor busy;
        m_code->setEnabled(false);
        StockCard(m_session).save();
    });
    // A refused or failed save leaves a new item in insert, where its code may still be typed.
    const auto state = m_session.stockItems().state();
    // The state left by the save decides the lock. Insert means a new item that was not stored, so
    // it stays open. Edit with renaming means a failed rename, so it stays open. Anything else,
    // including a successful save, locks the code.
    m_code->setEnabled(state == db::Dataset::State::Insert ||
                       (renaming && state == db::Dataset::State::Edit));
}

void StockCardWindow::cancel() {
    command([this] {
        // If cancel throws, the lock line after it does not run; the editor keeps its state until
        // the next scroll locks it.
        m_session.stockItems().cancel();
        m_code->setEnabled(false);
    });
}

void StockCardWindow::remove() {
    command([this] { StockCard(m_session).removeCurrent(); });
}

void StockCardWindow::closeCard() {
    close();
}

void StockCardWindow::showPriceHistory() {
    command([this] {
        // Uses the session's StkFiyat1 window if there is one, otherwise creates one owned by this
        // card. Either way it shows the prices of the current item's code.
        auto* prices = m_session.window<PriceHistoryWindow>(u"StkFiyat1"_s);
        if (!prices) {
            prices = new PriceHistoryWindow(m_session, this);
        }
        prices->showPrices(m_session.stockItems().field(u"StkKodu"_s).toString());
    });
}

} // namespace kalvo::cards
