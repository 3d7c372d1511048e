/*
 * Builds the designer's main window around one DesignerDocument. The window holds the scene in a
 * view at the centre, the dataset tree docked left and the property panel docked right. Menu and
 * toolbar actions call the scene or the document, and each edit goes through m_doc.change. The
 * document's changed signal rebuilds the scene and refreshes the panel, while the scene's
 * selection drives what the panel shows. The window also saves, asks before closing with unsaved
 * changes, previews with live or sample data, checks text expressions and opens other templates in
 * windows of their own.
 */
#include "reportui/DesignerWindow.h"

#include "base/Error.h"
#include "report/MemoryDataSource.h"
#include "report/Report.h"
#include "report/SampleData.h"
#include "report/TextTemplate.h"
#include "reportui/DatasetTree.h"
#include "reportui/DesignScene.h"
#include "reportui/Designer.h"
#include "reportui/FallbackPrompter.h"
#include "reportui/PropertyPanel.h"
#include "reportui/ReportPreview.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsView>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>

using namespace Qt::StringLiterals;

namespace kalvo::report {

namespace {
// Passed to align as an int, and used by number in the action names align0 to align5.
enum Align { AlignLeft, AlignRight, AlignTop, AlignBottom, SameWidth, SameHeight };
}

DesignerWindow::DesignerWindow(Template tpl, const QString& fileName, const DatasetRegistry* registry,
                               Prompter* prompter, QWidget* parent)
    : QMainWindow(parent), m_doc(std::move(tpl), fileName), m_registry(registry),
      m_prompter(FallbackPrompter::choose(prompter, m_ownPrompter)) {
    setObjectName(u"RaporTasarim"_s);
    // The scene connects to the document and builds itself in its constructor, so the template is
    // on the canvas from the start.
    m_scene = new DesignScene(m_doc, this);
    m_view = new QGraphicsView(m_scene, this);
    m_view->setObjectName(u"canvas"_s);
    m_view->setDragMode(QGraphicsView::RubberBandDrag);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setRenderHint(QPainter::TextAntialiasing);
    m_view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Needed for field drags from the dataset tree to reach DesignScene's drag and drop handlers.
    m_view->setAcceptDrops(true);
    setCentralWidget(m_view);

    m_datasets = new DatasetTree(this);
    m_datasets->populate(registry, m_doc.reportTemplate());
    auto* left = new QDockWidget(u"Veri kümeleri"_s, this);
    left->setObjectName(u"datasetDock"_s);
    left->setWidget(m_datasets);
    left->setFeatures(QDockWidget::DockWidgetMovable);
    addDockWidget(Qt::LeftDockWidgetArea, left);
    connect(m_datasets, &DatasetTree::fieldActivated, this, [this](const QString& ds, const QString& field) {
        // An activated field becomes a Text object with the same text a drop would give. It has no
        // band or position, so addObject picks the band and places it beside that band's last
        // object.
        m_scene->addObject(ObjectType::Text, {}, {}, u"[%1.\"%2\"]"_s.arg(ds.section(u'.', -1), field));
    });

    m_properties = new PropertyPanel(m_doc, m_datasets->datasetNames(), this);
    auto* right = new QDockWidget(u"Özellikler"_s, this);
    right->setObjectName(u"propertyDock"_s);
    right->setWidget(m_properties);
    right->setFeatures(QDockWidget::DockWidgetMovable);
    addDockWidget(Qt::RightDockWidgetArea, right);
    // The panel is told again whenever the selection changes by name, including after each
    // rebuild.
    connect(m_scene, &DesignScene::selectionNamesChanged, this,
            [this] { m_properties->showSelection(m_scene->selectedObjects(), m_scene->selectedBand()); });
    connect(&m_doc, &DesignerDocument::changed, m_properties, &PropertyPanel::refresh);
    // The window title's unsaved mark follows the undo stack's clean state.
    connect(m_doc.undoStack(), &QUndoStack::cleanChanged, this, &DesignerWindow::updateTitle);

    resizeDocks({left, right}, {230, 420}, Qt::Horizontal);
    buildActions();
    statusBar()->showMessage(
        u"Alanları soldaki listeden bir banda sürükleyin. Ok tuşları nesneyi 1 mm taşır, "
        "Shift+ok boyutlandırır, Ctrl+ok 0,1 mm taşır."_s);
    updateTitle();
    resize(1280, 860);
    // Fits the width once at start-up, after the first resize. Later size changes refit through
    // resizeEvent.
    setZoom(0);
}

template <typename Slot>
static QAction* makeAction(QObject* owner, const QString& name, const QString& text, const QKeySequence& key,
                           Slot slot) {
    // The window owns the action, and the triggered connection uses it as context, so the slot
    // never outlives it. An empty key leaves the action without a shortcut.
    auto* a = new QAction(text, owner);
    a->setObjectName(name);
    if (!key.isEmpty()) {
        a->setShortcut(key);
    }
    QObject::connect(a, &QAction::triggered, owner, slot);
    return a;
}

void DesignerWindow::buildActions() {
    QMenu* file = menuBar()->addMenu(u"&Dosya"_s);
    QToolBar* bar = addToolBar(u"Araçlar"_s);
    bar->setObjectName(u"tools"_s);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->setMovable(false);

    QAction* open = makeAction(this, u"open"_s, u"Aç..."_s, QKeySequence::Open, [this] {
        const QString name = QFileDialog::getOpenFileName(this, u"Şablon aç"_s, QDir::currentPath(),
                                                          u"Rapor şablonları (*.frf)"_s);
        if (!name.isEmpty()) {
            // openDesigner takes names relative to the working folder, so the chosen path is made
            // relative first.
            openFile(QDir::current().relativeFilePath(name));
        }
    });
    // this-> is needed because the local QAction named save hides the member function inside the
    // lambda; the same applies to close below.
    QAction* save = makeAction(this, u"save"_s, u"Kaydet"_s, QKeySequence::Save, [this] { this->save(); });
    QAction* saveAs = makeAction(this, u"saveAs"_s, u"Farklı kaydet..."_s, QKeySequence::SaveAs, [this] {
        const QString name = QFileDialog::getSaveFileName(this, u"Farklı kaydet"_s, m_doc.fileName(),
                                                          u"Rapor şablonları (*.frf)"_s);
        if (name.isEmpty()) {
            return;
        }
        // If saving under a new name fails, the document keeps its old name and the error is
        // shown.
        try {
            m_doc.save(name);
            updateTitle();
        } catch (const Error& e) {
            m_prompter.error(e.message());
        }
    });
    QAction* previewLive =
        makeAction(this, u"preview"_s, u"Önizleme"_s, QKeySequence(Qt::Key_F5), [this] { preview(false); });
    QAction* previewSample = makeAction(this, u"previewSample"_s, u"Örnek veriyle önizleme"_s,
                                        QKeySequence(Qt::SHIFT | Qt::Key_F5), [this] { preview(true); });
    QAction* close = makeAction(this, u"close"_s, u"Kapat"_s, QKeySequence::Close, [this] { this->close(); });
    file->addActions({open, save, saveAs});
    file->addSeparator();
    file->addActions({previewLive, previewSample});
    file->addSeparator();
    file->addAction(close);

    QMenu* edit = menuBar()->addMenu(u"Dü&zen"_s);
    // Actions made by QUndoStack enable themselves and take the text of the next undo or redo step
    // on their own.
    QAction* undo = m_doc.undoStack()->createUndoAction(this, u"Geri al"_s);
    undo->setObjectName(u"undo"_s);
    undo->setShortcut(QKeySequence::Undo);
    QAction* redo = m_doc.undoStack()->createRedoAction(this, u"Yinele"_s);
    redo->setObjectName(u"redo"_s);
    redo->setShortcut(QKeySequence::Redo);
    QAction* copy =
        makeAction(this, u"copy"_s, u"Kopyala"_s, QKeySequence::Copy, [this] { copySelection(); });
    QAction* pasteAction =
        makeAction(this, u"paste"_s, u"Yapıştır"_s, QKeySequence::Paste, [this] { paste(); });
    QAction* remove =
        makeAction(this, u"delete"_s, u"Sil"_s, QKeySequence(), [this] { m_scene->deleteSelection(); });
    edit->addActions({undo, redo});
    edit->addSeparator();
    edit->addActions({copy, pasteAction, remove});
    edit->addSeparator();
    QMenu* alignMenu = edit->addMenu(u"Hizala"_s);
    const std::pair<int, QString> aligns[] = {
        {AlignLeft, u"Sol kenarlar"_s},   {AlignRight, u"Sağ kenarlar"_s}, {AlignTop, u"Üst kenarlar"_s},
        {AlignBottom, u"Alt kenarlar"_s}, {SameWidth, u"Aynı genişlik"_s}, {SameHeight, u"Aynı yükseklik"_s}};
    for (const auto& [how, text] : aligns) {
        alignMenu->addAction(
            makeAction(this, u"align%1"_s.arg(how), text, QKeySequence(), [this, how] { align(how); }));
    }
    edit->addAction(
        makeAction(this, u"check"_s, u"İfadeleri denetle"_s, QKeySequence(), [this] { checkExpressions(); }));

    QMenu* insert = menuBar()->addMenu(u"&Ekle"_s);
    QAction* addText = makeAction(this, u"addText"_s, u"Metin"_s, QKeySequence(),
                                  [this] { m_scene->addObject(ObjectType::Text); });
    QAction* addLine = makeAction(this, u"addLine"_s, u"Çizgi"_s, QKeySequence(),
                                  [this] { m_scene->addObject(ObjectType::Line); });
    QAction* addRect = makeAction(this, u"addRect"_s, u"Dikdörtgen"_s, QKeySequence(),
                                  [this] { m_scene->addObject(ObjectType::Rect); });
    QAction* addImage = makeAction(this, u"addImage"_s, u"Resim"_s, QKeySequence(),
                                   [this] { m_scene->addObject(ObjectType::Image); });
    insert->addActions({addText, addLine, addRect, addImage});
    insert->addSeparator();
    QMenu* bands = insert->addMenu(u"Band"_s);
    const BandType types[] = {BandType::Title,       BandType::PageHeader,  BandType::ColumnHeader,
                              BandType::Data,        BandType::DataHeader,  BandType::DataFooter,
                              BandType::GroupHeader, BandType::GroupFooter, BandType::Summary,
                              BandType::PageFooter};
    for (BandType t : types) {
        bands->addAction(makeAction(this, u"band_"_s + bandTypeKey(t), bandTypeCaption(t, false),
                                    QKeySequence(), [this, t] { addBand(t); }));
    }

    bar->addActions({save, previewLive});
    bar->addSeparator();
    bar->addActions({undo, redo});
    bar->addSeparator();
    bar->addActions({addText, addLine, addRect, addImage});
    // The submenu's own action goes on the toolbar, so the button opens the list of band types.
    QAction* bandButton = bands->menuAction();
    bandButton->setText(u"Band ekle"_s);
    bar->addAction(bandButton);
    bar->addSeparator();
    bar->addAction(remove);
    bar->addSeparator();
    m_zoom = new QComboBox(bar);
    m_zoom->addItems({u"Genişliğe sığdır"_s, u"%50"_s, u"%75"_s, u"%100"_s, u"%150"_s, u"%200"_s});
    connect(m_zoom, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Index 0, "fit to width", maps to factor 0. The clamp keeps an index of -1, when nothing
        // is chosen, inside the table.
        static const double steps[] = {0, 0.5, 0.75, 1.0, 1.5, 2.0};
        setZoom(steps[std::clamp(i, 0, 5)]);
    });
    bar->addWidget(m_zoom);
}

// A factor of 0 fits the band width into the canvas.
void DesignerWindow::setZoom(double factor) {
    const double width = m_scene->sceneRect().width();
    // A positive factor turns 0.1 mm units into pixels: at 100% and 96 dpi, 1000 units (100 mm)
    // become about 378 px. Fitting divides the viewport width less 4 px by the scene width, and
    // never goes below 0.1. For example, 1004 px over a scene 2100 wide gives about 0.476.
    const double scale = factor > 0 || width <= 0 ? factor * logicalDpiY() / 254.0
                                                  : std::max(0.1, (m_view->viewport()->width() - 4) / width);
    m_view->setTransform(QTransform::fromScale(scale, scale));
    // Each zoom change scrolls back to the left edge.
    m_view->horizontalScrollBar()->setValue(m_view->horizontalScrollBar()->minimum());
}

void DesignerWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Refits only in fit-to-width mode. The call is queued so the fit uses the viewport size after
    // layout has settled, and m_zoom is checked because a resize can arrive before buildActions
    // has made the combo.
    if (m_zoom && m_zoom->currentIndex() == 0) {
        QMetaObject::invokeMethod(
            this, [this] { setZoom(0); }, Qt::QueuedConnection);
    }
}

void DesignerWindow::updateTitle() {
    setWindowTitle(u"Rapor Tasarımı - %1%2"_s.arg(QFileInfo(m_doc.fileName()).fileName(),
                                                  m_doc.isModified() ? u" *"_s : QString()));
}

bool DesignerWindow::save() {
    try {
        m_doc.save();
        updateTitle();
        // The message shows for five seconds.
        statusBar()->showMessage(u"Kaydedildi: %1 (önceki hali %1.bak)"_s.arg(m_doc.fileName()), 5000);
        return true;
    } catch (const Error& e) {
        m_prompter.error(e.message());
        return false;
    }
}

void DesignerWindow::closeEvent(QCloseEvent* event) {
    if (m_doc.isModified()) {
        const Prompter::Answer answer =
            m_prompter.askYesNoCancel(u"Şablondaki değişiklikler kaydedilsin mi?"_s, u"Dikkat"_s);
        // Cancel, or Yes with a save that failed, keeps the window open. No closes it and drops
        // the changes.
        if (answer == Prompter::Answer::Cancel || (answer == Prompter::Answer::Yes && !save())) {
            event->ignore();
            return;
        }
    }
    event->accept();
}

void DesignerWindow::addBand(BandType type) {
    const Template& tpl = m_doc.reportTemplate();
    static const std::pair<BandType, const char*> prefixes[] = {{BandType::Title, "RaporBasligi"},
                                                                {BandType::PageHeader, "SayfaBasligi"},
                                                                {BandType::ColumnHeader, "SutunBasligi"},
                                                                {BandType::DataHeader, "VeriBasligi"},
                                                                {BandType::Data, "Veri"},
                                                                {BandType::DataFooter, "VeriAltligi"},
                                                                {BandType::GroupHeader, "GrupBasligi"},
                                                                {BandType::GroupFooter, "GrupAltligi"},
                                                                {BandType::Summary, "Ozet"},
                                                                {BandType::PageFooter, "SayfaAltligi"}};
    Band band;
    band.type = type;
    for (const auto& [t, prefix] : prefixes) {
        if (t == type) {
            band.name = tpl.uniqueName(QString::fromLatin1(prefix));
        }
    }
    // Data bands start 5 mm high and other bands 8 mm.
    band.height = type == BandType::Data ? 50 : 80;
    // A band that belongs to a data band goes with the selected one, else the first.
    const Band* selected = tpl.findBand(m_scene->selectedBand());
    const Band* data = selected && selected->type == BandType::Data ? selected : nullptr;
    for (const Band& b : tpl.bands) {
        if (!data && b.type == BandType::Data) {
            data = &b;
        }
    }
    if (type == BandType::GroupFooter) {
        // A group footer belongs to the selected group header, else the first one. With none, the
        // user is told and nothing is added.
        const Band* header = selected && selected->type == BandType::GroupHeader ? selected : nullptr;
        for (const Band& b : tpl.bands) {
            if (!header && b.type == BandType::GroupHeader) {
                header = &b;
            }
        }
        if (!header) {
            m_prompter.message(u"Önce bir grup başlığı ekleyin."_s, u"Bilgi"_s);
            return;
        }
        band.parent = header->name;
    } else if (type == BandType::DataHeader || type == BandType::DataFooter ||
               type == BandType::GroupHeader) {
        // Data headers, data footers and group headers need a data band to hang on, and none is
        // added without one.
        if (!data) {
            m_prompter.message(u"Önce bir veri bandı ekleyin."_s, u"Bilgi"_s);
            return;
        }
        band.parent = data->name;
    } else if (type == BandType::Data && selected && selected->type == BandType::Data) {
        // With a data band selected, a new data band becomes its detail; otherwise it is
        // top-level.
        band.parent = selected->name; // a detail of the selected master
    }
    // Only a top-level data band takes a dataset, the first one the template lists.
    if (type == BandType::Data && !tpl.datasets.isEmpty() && band.parent.isEmpty()) {
        band.dataset = tpl.datasets.front();
    }
    m_doc.change(u"Band ekle"_s, [&](Template& t) { t.bands.push_back(band); });
    // change rebuilds the scene before returning, so the new band's item can be selected at once.
    m_scene->selectNames({}, band.name);
}

void DesignerWindow::align(int how) {
    const QStringList names = m_scene->selectedObjects();
    // At least two objects must be selected. The first name from selectedObjects is the reference
    // the others are aligned to.
    if (names.size() < 2) {
        return;
    }
    m_doc.change(u"Hizala"_s, [&](Template& t) {
        const ReportObject reference = *t.findObject(names.front());
        for (const QString& n : names) {
            ReportObject* o = t.findObject(n);
            switch (how) {
            case AlignLeft:
                o->x = reference.x;
                break;
            case AlignRight:
                // The right edges are matched. With the reference at x 100 and width 300 (right
                // edge 400), an object 150 wide moves to x 250.
                o->x = reference.x + reference.w - o->w;
                break;
            case AlignTop:
                o->y = reference.y;
                break;
            case AlignBottom:
                // The bottom edges are matched the same way, using y and height.
                o->y = reference.y + reference.h - o->h;
                break;
            case SameWidth:
                o->w = reference.w;
                break;
            case SameHeight:
                o->h = reference.h;
                break;
            }
        }
    });
}

void DesignerWindow::copySelection() {
    // The clipboard is a list kept by this window, not the system clipboard. It holds copies taken
    // now, so later edits do not change what gets pasted.
    m_clipboard.clear();
    Template& tpl = const_cast<Template&>(m_doc.reportTemplate());
    for (const QString& n : m_scene->selectedObjects()) {
        if (const ReportObject* o = tpl.findObject(n)) {
            m_clipboard.push_back(*o);
        }
    }
}

void DesignerWindow::paste() {
    // Pastes into the selected band, or the band of the first selected object, or failing both the
    // first band.
    const QString band = m_scene->selectedBand().isEmpty() && !m_doc.reportTemplate().bands.empty()
                             ? m_doc.reportTemplate().bands.front().name
                             : m_scene->selectedBand();
    if (m_clipboard.empty() || band.isEmpty()) {
        return;
    }
    QStringList names;
    m_doc.change(u"Yapıştır"_s, [&](Template& t) {
        for (ReportObject o : m_clipboard) {
            // Trailing digits are cut from the name before a fresh unique name is made. "Metin12"
            // becomes "Metin", and a name made only of digits falls back to "Nesne".
            const QString prefix = o.name.section(QRegularExpression(u"[0-9]+$"_s), 0, 0);
            o.name = t.uniqueName(prefix.isEmpty() ? u"Nesne"_s : prefix);
            // Each paste is offset 5 mm right and down from where the objects were copied, so
            // pasting twice puts both copies at the same offset.
            o.x += 50;
            o.y += 50;
            names.append(o.name);
            // All pasted objects go into the one target band, whichever band they were copied
            // from.
            t.findBand(band)->objects.push_back(o);
        }
    });
    m_scene->selectNames(names);
}

DesignerWindow* DesignerWindow::openFile(const QString& fileName) {
    // Without a registry no other template can be opened, and nullptr is returned.
    if (!m_registry) {
        return nullptr;
    }
    try {
        // A window with message boxes of its own does not lend them: it may close first.
        if (m_ownPrompter) {
            // parentWidget() makes the new window a sibling of this one, not its child, so closing
            // this window does not close it.
            return openDesigner(fileName, *m_registry, parentWidget());
        }
        return openDesigner(fileName, *m_registry, m_prompter, parentWidget());
    } catch (const Error& e) {
        m_prompter.error(e.message());
    }
    return nullptr;
}

void DesignerWindow::preview(bool sample) {
    // No report title, as when the main window opens the designer: [Title] prints nothing.
    Report report(QString(), m_registry);
    report.setTemplate(m_doc.reportTemplate(), m_doc.fileName());
    // Sample rows are added for every dataset the template's fields refer to, either when asked
    // for or when there is no registry to give live data.
    if (sample || !m_registry) {
        const QMap<QString, QStringList> used = SampleData::referencedFields(m_doc.reportTemplate());
        for (auto it = used.begin(); it != used.end(); ++it) {
            report.addDataset(it.key(), SampleData::rowsFor(it.value()));
        }
    }
    try {
        showPreview(report, this, m_prompter);
    } catch (const Error& e) {
        m_prompter.error(e.message());
    }
}

void DesignerWindow::checkExpressions() {
    QStringList faults;
    for (const Band& b : m_doc.reportTemplate().bands) {
        for (const ReportObject& o : b.objects) {
            // Only Text objects hold expressions. Each is compiled on its own, so one bad text
            // does not hide the faults of others.
            if (o.type != ObjectType::Text) {
                continue;
            }
            try {
                TextTemplate::compile(o.text);
            } catch (const Error& e) {
                // Each fault reads "band / object: message".
                faults.append(u"%1 / %2: %3"_s.arg(b.name, o.name, e.message()));
            }
        }
    }
    if (faults.isEmpty()) {
        m_prompter.message(u"Tüm ifadeler geçerli."_s, u"İfadeler"_s);
    } else {
        m_prompter.message(faults.join(u"\n\n"_s), u"İfadeler"_s);
    }
}

} // namespace kalvo::report
