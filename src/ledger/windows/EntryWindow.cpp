/*
 * Builds the entry window from an EntryLayout and drives a LedgerEntry through it. build() creates
 * editors bound to the entry's dataset, records each one in m_fields by EntryField and chains the
 * focus in that order. openNew() or openStored() starts the entry and shows the window. "Kaydet"
 * saves and emits saved(id) before accepting; "Vazgeç", Esc and closing the window cancel the
 * entry. Enter in the code and title fields runs an account lookup through the session's customer
 * finder instead of moving the focus.
 */
#include "ledger/windows/EntryWindow.h"

#include "app/Finders.h"
#include "app/Session.h"
#include "db/Dataset.h"
#include "ui/BoundCurrencyEdit.h"
#include "ui/BoundDateEdit.h"
#include "ui/BoundLineEdit.h"
#include "ui/BoundLookupCombo.h"
#include "ui/CommandGuard.h"
#include "ui/DataSource.h"
#include "ui/EnterMovesFocus.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kalvo::ledger {

// The data source is made over the entry's dataset, which the entry creates in its own
// constructor.
EntryWindow::EntryWindow(Session& session, EntryKind kind, QWidget* parent)
    : QDialog(parent), m_session(session), m_entry(session, kind),
      m_source(new ui::DataSource(m_entry.row(), this)) {
    setObjectName(layout().windowName);
    setWindowTitle(layout().caption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    build();
    ui::EnterMovesFocus::install(this);
    // Code and Title are taken out of the Enter-moves-focus handling so that eventFilter() can run
    // the account lookup, which moves the focus itself.
    for (EntryField f : {EntryField::Code, EntryField::Title}) {
        ui::EnterMovesFocus::exclude(field(f));
        field(f)->installEventFilter(this);
    }
    session.addWindow(this);
}

EntryWindow::~EntryWindow() = default;

// ui::guarded runs the step with the session's prompter; save() uses its bool result to tell
// whether the step went through.
template <typename F> void EntryWindow::command(F&& run) {
    ui::guarded(m_session.prompter(), std::forward<F>(run));
}

void EntryWindow::build() {
    const EntryLayout& l = layout();
    m_frame = new QGroupBox(l.frameCaption, this);
    m_frame->setObjectName(u"cxGroupBox1"_s);
    auto* grid = new QGridLayout(m_frame);
    grid->setContentsMargins(12, 14, 12, 12);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(7);

    auto smallButton = [this](const QString& name, QStyle::StandardPixmap icon, const QString& tip) {
        auto* b = new QToolButton(m_frame);
        b->setObjectName(name);
        b->setFocusPolicy(Qt::NoFocus);
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(tip);
        b->setFixedSize(26, 24);
        return b;
    };

    int row = 0;
    // Puts a caption and an editor on the next grid row and records the editor under its field;
    // cell lets a composite widget take the grid cell while the editor stays the recorded field.
    auto add = [&](EntryField f, const QString& caption, QWidget* editor, const QString& name,
                   QWidget* button = nullptr, QWidget* cell = nullptr) {
        editor->setObjectName(name);
        auto* label = new QLabel(caption, m_frame);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setBuddy(editor);
        grid->addWidget(label, row, 0);
        grid->addWidget(cell ? cell : editor, row, 1);
        if (button) {
            grid->addWidget(button, row, 2);
        }
        m_fields[static_cast<size_t>(f)] = editor;
        ++row;
    };

    auto* date = new ui::BoundDateEdit(*m_source, u"Tarih"_s, m_frame);
    date->setPrompter(&m_session.prompter());
    date->setToday([this] { return m_session.clock().today(); });
    date->setMaximumWidth(130);
    add(EntryField::Date, u"Tarih:"_s, date, u"cxDBDateEdit1"_s);

    auto* code = new ui::BoundLineEdit(*m_source, u"CariKod"_s, m_frame);
    code->setMaximumWidth(130);
    m_accountButton = smallButton(u"cxButton1"_s, QStyle::SP_FileDialogContentsView, u"Cari Bul"_s);
    connect(m_accountButton, &QToolButton::clicked, this, &EntryWindow::pickAccount);
    // The picker button sits right of the short code field, not at the end of the row.
    auto* codeRow = new QWidget(m_frame);
    auto* codeLayout = new QHBoxLayout(codeRow);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(4);
    codeLayout->addWidget(code);
    codeLayout->addWidget(m_accountButton);
    codeLayout->addStretch(1);
    add(EntryField::Code, u"Cari Kod:"_s, code, u"cxDBTextEdit1"_s, nullptr, codeRow);

    add(EntryField::Title, u"Ünvan:"_s, new ui::BoundLineEdit(*m_source, u"CariUnv"_s, m_frame),
        u"cxDBTextEdit2"_s);

    // Every kind gets this button, but showTransactionTypes() does nothing for a collection, whose
    // layout sets typeButtonOpensList to false.
    auto* type =
        new ui::BoundLookupCombo(m_session.transactionTypes(), u"CariIslem"_s, u"CariIslem"_s, m_frame);
    type->bind(*m_source, u"IslemTuru"_s);
    m_typeButton = smallButton(u"cxButton2"_s, QStyle::SP_FileDialogDetailedView, u"İşlem Tanımları"_s);
    connect(m_typeButton, &QToolButton::clicked, this, &EntryWindow::showTransactionTypes);
    add(EntryField::TransactionType, u"İşlem Türü:"_s, type, u"cxDBLookupComboBox1"_s, m_typeButton);

    if (l.showsAsg) {
        auto* asg = new ui::BoundLookupCombo(m_session.asgPersons(), u"AdiSoyadi"_s, u"AdiSoyadi"_s, m_frame);
        asg->bind(*m_source, u"AsgAdiSoyadi"_s);
        // A pick marks the entry, so save() writes the chosen person into a stored row too, not
        // only into a new one.
        connect(asg, &ui::BoundLookupCombo::picked, this, [this] { m_entry.asgChosen(); });
        m_asgButton = smallButton(u"cxButton3"_s, QStyle::SP_FileDialogDetailedView, u"ASG Tanımları"_s);
        connect(m_asgButton, &QToolButton::clicked, this, &EntryWindow::showAsgPersons);
        add(EntryField::Asg, u"ASG:"_s, asg, u"cxDBLookupComboBox2"_s, m_asgButton);
    }
    add(EntryField::Description, u"Açıklama:"_s, new ui::BoundLineEdit(*m_source, u"Aciklama"_s, m_frame),
        u"cxDBTextEdit3"_s);
    if (l.showsDocument) {
        auto* document = new ui::BoundLineEdit(*m_source, u"BelgeNo"_s, m_frame);
        document->setMaximumWidth(200);
        add(EntryField::Document, u"Belge No:"_s, document, u"cxDBTextEdit4"_s);
        auto* plate = new ui::BoundLineEdit(*m_source, u"Arac"_s, m_frame);
        plate->setMaximumWidth(200);
        add(EntryField::Plate, u"Plaka:"_s, plate, u"cxDBTextEdit5"_s);
    }
    // Bound to the layout's amount column: Borc for a debit, Alacak for a credit or a collection.
    auto* amount = new ui::BoundCurrencyEdit(*m_source, l.amountField, m_frame);
    amount->setMaximumWidth(200);
    add(EntryField::Amount, u"Tutar:"_s, amount, u"cxDBCurrencyEdit1"_s);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(2, 26);

    // Focus order: the fields top to bottom; the small buttons take no focus.
    QWidget* previous = nullptr;
    // m_fields is indexed by EntryField, so the tab order follows the enum's order and skips the
    // fields this layout did not build.
    for (QWidget* w : m_fields) {
        if (w) {
            if (previous) {
                setTabOrder(previous, w);
            }
            previous = w;
        }
    }

    // "Kaydet" is no default button: Enter never saves.
    m_saveButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), u"Kaydet"_s, this);
    m_saveButton->setObjectName(u"suiButton1"_s);
    m_cancelButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), u"Vazgeç"_s, this);
    m_cancelButton->setObjectName(u"suiButton2"_s);
    for (QPushButton* b : {m_saveButton, m_cancelButton}) {
        // A QDialog presses its default or auto-default button on Enter; with both turned off,
        // Enter is left to the field handling.
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setMinimumWidth(96);
    }
    // previous is the amount field, the last one added in every layout.
    setTabOrder(previous, m_saveButton);
    setTabOrder(m_saveButton, m_cancelButton);
    connect(m_saveButton, &QPushButton::clicked, this, &EntryWindow::save);
    connect(m_cancelButton, &QPushButton::clicked, this, &EntryWindow::cancelEntry);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_cancelButton);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    outer->setSpacing(10);
    outer->addWidget(m_frame);
    outer->addLayout(buttons);
    setMinimumWidth(460);
    adjustSize();
}

void EntryWindow::openNew(bool modal) {
    m_entry.startNew();
    start(modal);
}

void EntryWindow::openStored(const QVariant& id) {
    // startEdit() throws Error(kGone) for a row deleted elsewhere before start() runs, so the
    // window is not shown in that case.
    m_entry.startEdit(id);
    start(true);
}

void EntryWindow::start(bool modal) {
    // The focus is set before exec() or show(), so the window opens on the layout's first field.
    if (QWidget* first = field(layout().firstFocus)) {
        first->setFocus();
    }
    if (modal) {
        // Modal over the list only, so that the definition lists its buttons show stay usable.
        setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
        exec();
        return;
    }
    setWindowModality(Qt::NonModal);
    show();
    raise();
    activateWindow();
}

void EntryWindow::save() {
    QVariant id;
    // The busy cursor lives only inside the guarded step, so it is gone before the outcome is
    // handled.
    const bool ok = ui::guarded(m_session.prompter(), [&] {
        ui::BusyCursor busy;
        id = m_entry.save();
    });
    if (!ok) {
        return; // the row stays as typed; the user corrects it or presses "Vazgeç"
    }
    // saved(id) is emitted before accept(), so its receivers get the Id before a modal exec()
    // returns.
    Q_EMIT saved(id);
    accept();
}

void EntryWindow::cancelEntry() {
    command([this] { m_entry.cancel(); });
    // This calls the base class's reject(), because this class's own reject() calls cancelEntry()
    // and would loop.
    QDialog::reject();
}

// Esc and any other reject come here, so they drop the entry the way "Vazgeç" does.
void EntryWindow::reject() {
    cancelEntry();
}

void EntryWindow::closeEvent(QCloseEvent* event) {
    // After a save or a cancel the entry is no longer active, so closing the window then cancels
    // nothing.
    if (m_entry.isActive()) {
        command([this] { m_entry.cancel(); });
    }
    QDialog::closeEvent(event);
}

void EntryWindow::takeAccount(const AccountChoice& c) {
    m_entry.setAccount(c.code, c.title, c.type, c.group);
}

void EntryWindow::lookupByCode() {
    command([this] {
        if (CustomerFinder* finder = m_session.customerFinder()) {
            // The cast relies on the code editor built in build() deriving from QLineEdit.
            auto* code = static_cast<QLineEdit*>(field(EntryField::Code));
            // Whatever the finder returns is written through setAccount(), and its empty parts
            // become null.
            takeAccount(finder->lookupByCode(CustomerFinder::kMoney, code->text()));
        }
    });
    // The focus moves on whether the lookup found an account, failed, or had no finder to ask.
    focusNextChild();
}

void EntryWindow::lookupByTitle() {
    command([this] {
        if (CustomerFinder* finder = m_session.customerFinder()) {
            auto* title = static_cast<QLineEdit*>(field(EntryField::Title));
            takeAccount(finder->lookupByTitle(CustomerFinder::kMoney, title->text()));
        }
    });
    focusNextChild();
}

void EntryWindow::pickAccount() {
    command([this] {
        if (CustomerFinder* finder = m_session.customerFinder()) {
            takeAccount(finder->pick(CustomerFinder::kMoney));
        }
    });
}

void EntryWindow::showWindowNamed(const QString& name) {
    // A name the session has no window for, or an object that is not a widget, does nothing.
    if (auto* w = qobject_cast<QWidget*>(m_session.window(name))) {
        w->show();
        w->raise();
        w->activateWindow();
    }
}

void EntryWindow::showTransactionTypes() {
    if (layout().typeButtonOpensList) {
        showWindowNamed(u"CariIslemTan1"_s);
    }
}

void EntryWindow::showAsgPersons() {
    showWindowNamed(u"ASGTanim1"_s);
}

bool EntryWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return and the keypad's Enter both count, and the event is consumed so no other handling
        // sees it.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == field(EntryField::Code)) {
                lookupByCode();
                return true;
            }
            if (watched == field(EntryField::Title)) {
                lookupByTitle();
                return true;
            }
        }
    }
    // Every other key, and every other watched object, goes on to the usual handling.
    return QDialog::eventFilter(watched, event);
}

} // namespace kalvo::ledger
