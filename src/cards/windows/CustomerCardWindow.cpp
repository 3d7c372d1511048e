// The customer card's layout: toolbar, field panel, account list, the lower tabs and the status
// bar. Its commands are in CustomerCardCommands.cpp.
#include "cards/windows/CustomerCardWindow.h"
#include "history/windows/RowHistoryWindow.h"

#include "app/Session.h"
#include "base/Error.h"
#include "db/Dataset.h"
#include "ui/BoundComboBox.h"
#include "ui/BoundLineEdit.h"
#include "ui/BoundLookupCombo.h"
#include "ui/BoundMemo.h"
#include "ui/CommandBar.h"
#include "ui/DataGrid.h"
#include "ui/DataSource.h"
#include "ui/EnterMovesFocus.h"
#include "ui/PictureBox.h"
#include "ui/StatusPane.h"
#include "ui/WindowState.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kalvo::cards {

// The constructor builds the window in a fixed order: toolbar, field panel beside the account
// list, a splitter holding the lower tabs, status bar, then the signal connections. m_source is
// created in the initializer list because every editor in buildFieldPanel binds to it. The last
// two calls run stateChanged and accountScrolled once, so the window matches the dataset's current
// state and row before any signal arrives.
CustomerCardWindow::CustomerCardWindow(Session& session, QWidget* parent)
    : QMainWindow(parent), m_session(session), m_card(session),
      m_source(new ui::DataSource(session.accounts(), this)), m_detailsTimer(new QTimer(this)) {
    // The finder's showCard looks this window up through the session by this same object name, and
    // WindowState stores it under the same key, so the three strings must stay equal.
    setObjectName(u"CariKart"_s);
    // Qt::Window keeps the card a separate top-level window even when a parent widget is passed.
    setWindowFlag(Qt::Window);
    setWindowTitle(u"Cari Kart"_s);
    // Edits start only from "Yeni Ekle" and "Düzenle"; the account is stored only through the
    // card's save and its checks, also when a requery or a new row would store it by itself.
    m_source->setAutoEdit(false);
    // A failed save throws instead of returning, so whatever asked the source to store sees the
    // failure. The user's typed values stay in the editors until Kaydet or Vazgeç.
    m_source->setSaveCommand([this] {
        if (!saveCard()) { // the checks' message is shown; what was typed stays pending
            throw Error(u"Cari kart kaydedilmedi: önce Kaydet ya da Vazgeç."_s);
        }
    });

    buildToolBar();
    auto* top = new QWidget(this);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(6, 6, 6, 0);
    topLayout->setSpacing(8);
    // The field panel's width is fixed at 380 in buildFieldPanel, and the list is added with
    // stretch 1, so all spare width in the top row goes to the list.
    topLayout->addWidget(buildFieldPanel());

    m_list = new ui::DataGrid(session.prompter(), session.dateForm(), top);
    m_list->setObjectName(u"cxGrid1"_s);
    m_list->setColumns({
        {.field = u"CariKod"_s, .caption = u"Kod"_s, .widthShare = 2},
        {.field = u"CariUnv"_s, .caption = u"Ünvan"_s, .widthShare = 6},
        {.field = u"CariSehir"_s, .caption = u"Şehir"_s, .widthShare = 2},
        {.field = u"CariTel"_s, .caption = u"Telefon"_s, .widthShare = 2},
        {.field = u"CariTipi"_s, .caption = u"Tipi"_s, .widthShare = 2, .widest = ui::widest::accountType},
        {.field = u"CariGrup1"_s, .caption = u"Grup"_s, .widthShare = 2},
    });
    m_list->setEmptyText(u"<Ulk Yazılım>"_s);
    m_list->setSelectionColor(QColor(255, 128, 0));
    m_list->setSearchColumn(u"CariUnv"_s);
    m_list->setDataset(&session.accounts());
    // The filter sits on the list's viewport, where the row clicks land. eventFilter uses it to
    // set m_listClicked, which makes the next details load run at once instead of after the delay.
    m_list->viewport()->installEventFilter(this);
    topLayout->addWidget(m_list, 1);

    // The vertical splitter puts the fields and list above the lower tabs. Children are not
    // collapsible, so neither part can be dragged down to nothing. The stretch factors 3:2 split
    // extra height: growing the window by 100 pixels gives the top 60 and the tabs 40.
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(u"Splitter1"_s);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(top);
    splitter->addWidget(buildLowerArea());
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    setCentralWidget(splitter);
    buildStatusBar();
    // The account's own history, from the card's form (its lists keep their own menus).
    auto* history = new QAction(u"Değişiklik Geçmişi"_s, top);
    connect(history, &QAction::triggered, this, [this] {
        const db::Dataset& a = m_session.accounts();
        // With no current row (currentRow() below 0) an invalid QVariant is passed as the Id
        // instead of reading "Id". The caption still reads the code and title fields.
        history::showRowHistory(
            m_session, this, u"TBLCari"_s, a.currentRow() >= 0 ? a.field(u"Id"_s) : QVariant(),
            u"Cari %1 %2"_s.arg(a.field(u"CariKod"_s).toString(), a.field(u"CariUnv"_s).toString()));
    });
    top->addAction(history);
    top->setContextMenuPolicy(Qt::ActionsContextMenu);

    // The timer is single-shot, so each start leads to one loadDetails call after kDetailsDelayMs
    // (200 ms). Starting it again before it fires pushes that call back, so a burst of moves ends
    // in one load.
    m_detailsTimer->setSingleShot(true);
    m_detailsTimer->setInterval(kDetailsDelayMs);
    connect(m_detailsTimer, &QTimer::timeout, this, &CustomerCardWindow::loadDetails);
    // afterScroll and reset both lead to accountScrolled, so a requery or reopen of the accounts
    // refreshes the details the same way a move to another row does.
    connect(&session.accounts(), &db::Dataset::afterScroll, this, &CustomerCardWindow::accountScrolled);
    connect(&session.accounts(), &db::Dataset::stateChanged, this, &CustomerCardWindow::stateChanged);
    connect(&session.accounts(), &db::Dataset::reset, this, &CustomerCardWindow::accountScrolled);

    // The window-wide Enter handling is installed after the field panel's include and exclude
    // calls have marked the address memo, type, group and balance.
    ui::EnterMovesFocus::install(this);
    new ui::WindowState(this, session.settingsPath(), u"CariKart"_s);
    resize(1000, 640);
    // The window is registered with the session before the initial sync calls below. That
    // registration is what the finder's session lookup by "CariKart" goes through.
    session.addWindow(this);
    stateChanged();
    accountScrolled();
}

CustomerCardWindow::~CustomerCardWindow() = default;

// Each entry gives an object name, caption, standard icon and handler. "Düzenle" goes through
// editWithPassword rather than entering edit mode directly.
void CustomerCardWindow::buildToolBar() {
    ui::CommandBar::add(
        *this, u"RzToolbar1"_s,
        {
            {u"RzToolButton1"_s, u"Yeni Ekle"_s, QStyle::SP_FileIcon, [this] { addNew(); }},
            {u"RzToolButton2"_s, u"Düzenle"_s, QStyle::SP_FileDialogContentsView,
             [this] { editWithPassword(); }},
            {u"RzToolButton3"_s, u"Kaydet"_s, QStyle::SP_DialogSaveButton, [this] { save(); }},
            {u"RzToolButton4"_s, u"Vazgeç"_s, QStyle::SP_DialogCancelButton, [this] { cancelEdit(); }},
            {u"RzToolButton5"_s, u"Sil"_s, QStyle::SP_TrashIcon, [this] { remove(); }, true},
            {u"RzToolButton6"_s, u"Bul"_s, QStyle::SP_FileDialogContentsView, [this] { toggleFind(); }, true},
            {u"RzToolButton7"_s, u"Rapor"_s, QStyle::SP_FileDialogDetailedView, [this] { report(); }, true},
            {u"RzToolButton8"_s, u"Kapat"_s, QStyle::SP_DialogCloseButton, [this] { close(); }, true},
        });
}

// The panel is a five-column grid: label, editor, second label, second editor, and an optional
// small button. Each editor is bound to m_source by its account field name.
QWidget* CustomerCardWindow::buildFieldPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName(u"RzPanel1"_s);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(5);
    grid->setHorizontalSpacing(6);

    auto label = [panel](const QString& text) {
        auto* l = new QLabel(text, panel);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    // The helper creates a line edit bound to the named account field on m_source and gives it the
    // given object name.
    auto edit = [&](const QString& field, const char* name) {
        auto* e = new ui::BoundLineEdit(*m_source, field, panel);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };

    m_code = edit(u"CariKod"_s, "cxDBTextEdit1");
    // The code can't be typed. A new code comes from the "..." button beside it, which calls
    // fillNewCode.
    m_code->setEnabled(false);
    auto* newCode = new QToolButton(panel);
    newCode->setObjectName(u"cxButton1"_s);
    newCode->setText(u"..."_s);
    newCode->setToolTip(u"Yeni kod"_s);
    // NoFocus keeps the small button out of the Tab chain and out of Enter's focus moves.
    newCode->setFocusPolicy(Qt::NoFocus);
    newCode->setFixedSize(24, 22);
    connect(newCode, &QToolButton::clicked, this, &CustomerCardWindow::fillNewCode);

    auto* title = edit(u"CariUnv"_s, "cxDBTextEdit2");
    auto* address = new ui::BoundMemo(*m_source, u"CariAdres"_s, panel);
    address->setObjectName(u"cxDBMemo1"_s);
    address->setFixedHeight(46);
    // With tab-changes-focus set, Tab leaves the memo instead of inserting a tab character.
    address->setTabChangesFocus(true);
    ui::EnterMovesFocus::include(address); // a new line is Shift+Enter
    auto* city = edit(u"CariSehir"_s, "cxDBTextEdit3");
    auto* type = new ui::BoundComboBox(*m_source, u"CariTipi"_s, panel);
    type->setObjectName(u"cxDBComboBox1"_s);
    type->addItems({CustomerCard::kMoneyType, CustomerCard::kLitreType, CustomerCard::kCorporateType});
    type->showValue();
    auto* phone = edit(u"CariTel"_s, "cxDBTextEdit4");
    // The group combo lists the session's groups table, keyed and shown by its "Grup" column, and
    // writes the choice into the account's CariGrup1 field.
    auto* group = new ui::BoundLookupCombo(m_session.groups(), u"Grup"_s, u"Grup"_s, panel);
    group->setObjectName(u"cxDBLookupComboBox1"_s);
    group->bind(*m_source, u"CariGrup1"_s);
    auto* gsm = edit(u"CariGsm"_s, "cxDBTextEdit5");
    auto* taxOffice = edit(u"CariVD"_s, "cxDBTextEdit6");
    auto* taxNumber = edit(u"CariVN"_s, "cxDBTextEdit7");
    auto* mail = edit(u"CariEPosta"_s, "cxDBTextEdit8");
    m_balance = new QLineEdit(panel);
    m_balance->setObjectName(u"cxCurrencyEdit1"_s);
    m_balance->setReadOnly(true);
    m_balance->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* plus = new QToolButton(panel); // kept as it was: it does nothing
    plus->setObjectName(u"cxButton2"_s);
    plus->setText(u"+"_s);
    plus->setFocusPolicy(Qt::NoFocus);
    plus->setFixedSize(24, 22);
    // The type and group combos and the balance box are left out of the Enter-moves-focus
    // handling.
    for (QWidget* w :
         {static_cast<QWidget*>(type), static_cast<QWidget*>(group), static_cast<QWidget*>(m_balance)}) {
        ui::EnterMovesFocus::exclude(w);
    }

    // Label, editor (spanning the right-hand pair when there is none), label, editor.
    int row = 0;
    // With a second editor, the row is label, editor, label, editor in columns 0 to 3. Without
    // one, the single editor spans columns 1 to 3. Any button goes to column 4. For example,
    // "Şehir" puts city in column 1 and type in column 3, while "Ünvan" stretches its title edit
    // across 1 to 3.
    auto addRow = [&](const QString& caption, QWidget* editor, const QString& caption2 = {},
                      QWidget* editor2 = nullptr, QWidget* button = nullptr) {
        grid->addWidget(label(caption), row, 0);
        if (editor2) {
            grid->addWidget(editor, row, 1);
            grid->addWidget(label(caption2), row, 2);
            grid->addWidget(editor2, row, 3);
        } else {
            grid->addWidget(editor, row, 1, 1, 3);
        }
        if (button) {
            grid->addWidget(button, row, 4);
        }
        ++row;
    };
    addRow(u"Cari Kod:"_s, m_code, {}, nullptr, newCode);
    addRow(u"Ünvan:"_s, title);
    addRow(u"Adres:"_s, address);
    addRow(u"Şehir:"_s, city, u"Tipi:"_s, type);
    addRow(u"Telefon:"_s, phone, u"Grup:"_s, group);
    addRow(u"Gsm:"_s, gsm);
    addRow(u"V.Dairesi:"_s, taxOffice);
    addRow(u"V.No:"_s, taxNumber);
    addRow(u"E-Posta:"_s, mail);
    addRow(u"Bakiye:"_s, m_balance, {}, nullptr, plus);
    // Ten addRow calls leave row at 10. Stretching that empty row gathers spare height below the
    // fields instead of spreading the fields apart.
    grid->setRowStretch(row, 1);
    grid->setColumnMinimumWidth(1, 120);
    grid->setColumnMinimumWidth(3, 110);
    grid->setColumnMinimumWidth(4, 24);
    panel->setFixedWidth(380);

    // Tab goes down the single-column editors and the balance first, then to type and group, even
    // though those two sit beside city and phone. The loop chains each pair, making 11 setTabOrder
    // calls for the 12 widgets.
    QWidget* order[] = {m_code,    title,     address, city,      phone, gsm,
                        taxOffice, taxNumber, mail,    m_balance, type,  group};
    for (size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    return panel;
}

// Both lower grids share this setup. Each gets its own "Tüm İşlemleri Sil" action in its context
// menu, and both actions call removeAllMovements.
ui::DataGrid* CustomerCardWindow::makeDetailGrid(const QString& name) {
    auto* grid = new ui::DataGrid(m_session.prompter(), m_session.dateForm(), this);
    grid->setObjectName(name);
    grid->setEmptyText(u"<Ulk Yazılım>"_s);
    grid->setGridLines(ui::DataGrid::GridLines::Vertical);
    grid->setFooterVisible(true);
    grid->setFilterRowEnabled(false);
    auto* removeAll = new QAction(u"Tüm İşlemleri Sil"_s, grid);
    connect(removeAll, &QAction::triggered, this, &CustomerCardWindow::removeAllMovements);
    grid->addAction(removeAll);
    grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    return grid;
}

QWidget* CustomerCardWindow::buildLowerArea() {
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(u"RzPageControl1"_s);

    m_ledgerGrid = makeDetailGrid(u"cxGrid2"_s);
    m_ledgerGrid->setColumns({
        {.field = u"Id"_s, .caption = u"No"_s, .format = u"000000"_s, .widthShare = 2},
        {.field = u"Tarih"_s, .caption = u"Tarih"_s, .format = u"date"_s, .widthShare = 2},
        {.field = u"IslemTuru"_s,
         .caption = u"İşlem Türü"_s,
         .widthShare = 3,
         .widest = ui::widest::transactionType},
        {.field = u"Aciklama"_s, .caption = u"Açıklama"_s, .widthShare = 5},
        {.field = u"Borc"_s, .caption = u"Borç"_s, .format = u"#,##0.00"_s, .widthShare = 2, .summed = true},
        {.field = u"Alacak"_s,
         .caption = u"Alacak"_s,
         .format = u"#,##0.00"_s,
         .widthShare = 2,
         .summed = true},
        {.field = u"Tipi"_s, .caption = u"Tipi"_s, .widthShare = 2},
    });
    // The ledger grid shows the card's ledger dataset, and the analysis grid below shows its
    // analysis dataset. Both are owned by m_card.
    m_ledgerGrid->setDataset(&m_card.ledger());

    m_analysisGrid = makeDetailGrid(u"cxGrid3"_s);
    m_analysisGrid->setColumns({
        {.field = u"StokKod"_s, .caption = u"Stok Kodu"_s, .widthShare = 2},
        {.field = u"StokAdi"_s, .caption = u"Stok Açıklaması"_s, .widthShare = 5},
        {.field = u"Miktar"_s, .caption = u"Miktar"_s, .format = u"#,##0.###"_s, .widthShare = 2},
        {.field = u"Satis"_s, .caption = u"Fiyat"_s, .format = u"currency"_s, .widthShare = 2},
        {.field = u"StkKdv"_s, .caption = u"Kdv"_s, .widthShare = 1},
        {.field = u"StkBirim"_s, .caption = u"Birim"_s, .widthShare = 1},
        {.field = u"Tutar"_s, .caption = u"Tutar"_s, .format = u"currency"_s, .widthShare = 2},
    });
    m_analysisGrid->setDataset(&m_card.analysis());

    // The two grids stand in the same place; the account's type decides which one shows.
    m_stack = new QStackedWidget(m_tabs);
    // The order of these two addWidget calls fixes the stack indices: 0 is the ledger and 1 is the
    // analysis grid. Code that picks a page by the account's type depends on them.
    m_stack->addWidget(m_ledgerGrid);
    m_stack->addWidget(m_analysisGrid);
    m_tabs->addTab(m_stack, u"Hareketler"_s);
    m_tabs->addTab(buildPictureTab(), u"Resim"_s);
    m_notes = new QPlainTextEdit(m_tabs);
    m_notes->setObjectName(u"Memo1"_s);
    m_notes->setReadOnly(true);
    m_tabs->addTab(m_notes, u"Notlar"_s);
    // A text change becomes pending notes only while the account dataset is editing and
    // m_showingNotes is false. Any other change leaves m_pending.notes as it was.
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_showingNotes && m_session.accounts().isEditing()) {
            m_pending.notes = m_notes->toPlainText();
        }
    });
    // Every tab switch calls showExtras.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { showExtras(); });
    return m_tabs;
}

QWidget* CustomerCardWindow::buildPictureTab() {
    auto* page = new QWidget(this);
    auto* layout = new QHBoxLayout(page);
    m_picture = new ui::PictureBox(u"[Resim]"_s, page);
    m_picture->setObjectName(u"cxDBImage1"_s);
    // The picture takes the row's spare width, and the two buttons stack on its right with a
    // stretch below them.
    layout->addWidget(m_picture, 1);
    auto* buttons = new QVBoxLayout;
    m_pictureLoad = new QToolButton(page);
    m_pictureLoad->setObjectName(u"ResimSec"_s);
    m_pictureLoad->setText(u"Resim Seç..."_s);
    m_pictureLoad->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(m_pictureLoad, &QToolButton::clicked, this, &CustomerCardWindow::pickPictureFile);
    m_pictureClear = new QToolButton(page);
    m_pictureClear->setObjectName(u"ResimSil"_s);
    m_pictureClear->setText(u"Resmi Kaldır"_s);
    m_pictureClear->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Clearing passes empty bytes to choosePicture, which marks the picture for removal on the
    // next save.
    connect(m_pictureClear, &QToolButton::clicked, this, [this] { choosePicture({}); });
    for (QToolButton* b : {m_pictureLoad, m_pictureClear}) {
        // A horizontally expanding policy makes both buttons as wide as their column, so they line
        // up at one width.
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return page;
}

// The panes go into the status bar in order: row position, account title, an empty spacer, and the
// balance in red. The title and balance panes follow m_source's CariUnv and CariBakiye fields. The
// stretches after the position pane are 3:1:1, so 500 spare pixels go roughly 300, 100 and 100.
void CustomerCardWindow::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(u"RzStatusBar1"_s);
    m_position = new ui::StatusPane(bar);
    m_position->setObjectName(u"RzStatusPane1"_s);
    m_position->setMinimumWidth(110);
    auto* title = new ui::StatusPane(bar);
    title->setObjectName(u"RzDBStatusPane1"_s);
    title->bind(*m_source, u"CariUnv"_s);
    auto* empty = new ui::StatusPane(bar);
    empty->setObjectName(u"RzStatusPane2"_s);
    auto* balance = new ui::StatusPane(bar);
    balance->setObjectName(u"RzDBStatusPane2"_s);
    balance->bind(*m_source, u"CariBakiye"_s, u"#,##0.00"_s);
    balance->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    balance->setStyleSheet(u"color: red;"_s);
    balance->setMinimumWidth(140);
    bar->addWidget(m_position);
    bar->addWidget(title, 3);
    bar->addWidget(empty, 1);
    bar->addWidget(balance, 1);
}

} // namespace kalvo::cards
