/*
 * Builds and drives the designer's property panel: three form pages on a QStackedWidget (object,
 * band, page setup) inside a scroll area. showSelection stores the selected object names and band
 * name, and refresh picks a page and copies the template's values into its widgets with m_loading
 * set. Each widget's change signal calls editObject, editBand or editPage, which look the target
 * up again by its stored name and apply one lambda inside DesignerDocument::change. Lengths live
 * in the template as integers in tenths of a millimetre and are shown in millimetres, so 12.3 mm
 * becomes 123.
 */
#include "reportui/PropertyPanel.h"

#include "base/Error.h"
#include "report/TemplateFile.h"
#include "report/TextTemplate.h"
#include "reportui/DesignerDocument.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kalvo::report {

namespace {

// Shows the colour's name on the button and fills it with that colour, with white text on dark
// colours (lightness under 128) and black otherwise; an invalid colour reads "yok" and gets no
// filled background.
void setColourIcon(QPushButton* button, const QColor& c) {
    button->setText(c.isValid() ? c.name() : u"yok"_s);
    QPalette pal = button->palette();
    if (c.isValid()) {
        pal.setColor(QPalette::Button, c);
        pal.setColor(QPalette::ButtonText, c.lightness() < 128 ? Qt::white : Qt::black);
    }
    button->setPalette(pal);
    button->setAutoFillBackground(c.isValid());
}

// Lays widgets out in one row with no margins; the trailing stretch keeps them packed to the left.
QHBoxLayout* row(std::initializer_list<QWidget*> widgets) {
    auto* l = new QHBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : widgets) {
        l->addWidget(w);
    }
    l->addStretch();
    return l;
}

// The rows of a page stay at the top however tall the panel is.
QFormLayout* formOn(QWidget* page) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new QFormLayout;
    outer->addLayout(form);
    outer->addStretch(1);
    return form;
}

} // namespace

PropertyPanel::PropertyPanel(DesignerDocument& doc, QStringList datasetNames, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_datasetNames(std::move(datasetNames)) {
    setObjectName(u"properties"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    m_heading = new QLabel(this);
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    layout->addWidget(m_heading);
    // The order pages are added in is what refresh's setCurrentIndex values rely on: 0 object, 1
    // band, 2 page setup.
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(buildObjectPage());
    m_stack->addWidget(buildBandPage());
    m_stack->addWidget(buildPagePage());
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(m_stack);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With no horizontal scroll bar, the resizable stack is held to the panel's width.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(scroll, 1);
    // Starts with nothing selected, so the page-setup form is shown.
    showSelection({}, {});
}

// Spin box for a length in millimetres with one decimal; the Turkish locale makes the comma the
// decimal separator. Without keyboard tracking, valueChanged comes on Enter, focus loss or the
// arrows rather than on each keystroke, so typing 12,5 makes one edit instead of three.
QDoubleSpinBox* PropertyPanel::millimetres(double max) {
    auto* s = new QDoubleSpinBox(this);
    s->setRange(-max, max);
    s->setDecimals(1);
    s->setSingleStep(1);
    s->setSuffix(u" mm"_s);
    s->setLocale(QLocale(QLocale::Turkish, QLocale::Turkey));
    s->setKeyboardTracking(false);
    return s;
}

QPushButton* PropertyPanel::colourButton(const QString& what, QColor ReportObject::*member) {
    auto* b = new QPushButton(this);
    // Clicking edits the colour member named by the member pointer, starting the dialog from the
    // object's current colour; it does nothing unless exactly one object is selected and still
    // exists. The template is only read through the const_cast.
    connect(b, &QPushButton::clicked, this, [this, what, member] {
        const ReportObject* o = m_objects.size() == 1
                                    ? const_cast<Template&>(m_doc.reportTemplate()).findObject(m_objects[0])
                                    : nullptr;
        if (!o) {
            return;
        }
        const QColor c = QColorDialog::getColor(o->*member, this, what, QColorDialog::ShowAlphaChannel);
        // A cancelled dialog returns an invalid colour, which leaves the object unchanged.
        if (c.isValid()) {
            editObject(what, {}, [&](ReportObject& obj) { obj.*member = c; });
        }
    });
    return b;
}

QWidget* PropertyPanel::buildObjectPage() {
    auto* page = new QWidget(this);
    QFormLayout* form = formOn(page);
    m_name = new QLineEdit(page);
    m_name->setObjectName(u"objectName"_s);
    // Runs on Enter or focus loss; a blank or unchanged name, or any name while loading, is
    // ignored.
    connect(m_name, &QLineEdit::editingFinished, this, [this] {
        const QString name = m_name->text().trimmed();
        if (m_loading || m_objects.size() != 1 || name.isEmpty() || name == m_objects[0]) {
            return;
        }
        Template& tpl = const_cast<Template&>(m_doc.reportTemplate());
        if (tpl.findObject(name) || tpl.findBand(name)) { // names must stay unique
            // The field falls back to the current name, so renaming to the name of an existing
            // band or object shows the old name again.
            m_name->setText(m_objects[0]);
            return;
        }
        const QString old = m_objects[0];
        // The selection takes the new name before the change, since editObject and refresh look
        // the object up by that name.
        m_objects = {name};
        m_doc.change(u"Ad değiştir"_s, [&](Template& t) {
            if (ReportObject* o = t.findObject(old)) {
                o->name = name;
            }
        });
    });
    form->addRow(u"Ad:"_s, m_name);

    m_text = new QPlainTextEdit(page);
    m_text->setObjectName(u"objectText"_s);
    m_text->setMaximumHeight(90);
    m_text->setPlaceholderText(
        u"Metin; alanlar ve ifadeler köşeli ayraç içinde: [frDBDataSet1.\"CariUnv\"]"_s);
    // Each text change is checked and applied at once; while loading, editObject drops the edit
    // but the check still updates.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        checkExpression();
        const QString text = m_text->toPlainText();
        editObject(u"Metin"_s, u"text"_s, [&](ReportObject& o) { o.text = text; });
    });
    form->addRow(u"Metin / İfade:"_s, m_text);
    m_check = new QLabel(page);
    m_check->setWordWrap(true);
    form->addRow(QString(), m_check);

    m_format = new QComboBox(page);
    m_format->setEditable(true);
    // The first preset is empty, for no format; the field is editable so any other pattern can be
    // typed.
    m_format->addItems({QString(), u"#,##0.00"_s, u"#,##0.00 TL"_s, u"000000"_s, u"dd.MM.yyyy"_s,
                        u"dd.MM.yyyy HH:mm"_s, u"C"_s});
    m_format->setToolTip(u"Sayılar: # ve 0 basamak, ',' binlik, '.' ondalık ayırıcı; tarihler: dd.MM.yyyy; "
                         "C: para birimi. Çıktı her zaman Türkçe biçimdedir (1.234,56)."_s);
    connect(m_format, &QComboBox::currentTextChanged, this, [this](const QString& f) {
        editObject(u"Biçim"_s, u"format"_s, [&](ReportObject& o) { o.format = f; });
    });
    form->addRow(u"Biçim:"_s, m_format);

    m_family = new QFontComboBox(page);
    connect(m_family, &QFontComboBox::currentFontChanged, this, [this](const QFont& f) {
        editObject(u"Yazı tipi"_s, {}, [&](ReportObject& o) { o.font.family = f.family(); });
    });
    form->addRow(u"Yazı tipi:"_s, m_family);
    m_size = new QDoubleSpinBox(page);
    // Font size is limited to 4–72 pt.
    m_size->setRange(4, 72);
    m_size->setDecimals(1);
    m_size->setSuffix(u" pt"_s);
    m_size->setKeyboardTracking(false);
    connect(m_size, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        editObject(u"Yazı boyu"_s, u"size"_s, [&](ReportObject& o) { o.font.size = v; });
    });
    m_bold = new QCheckBox(u"Kalın"_s, page);
    m_italic = new QCheckBox(u"İtalik"_s, page);
    m_underline = new QCheckBox(u"Altı çizili"_s, page);
    connect(m_bold, &QCheckBox::toggled, this,
            [this](bool on) { editObject(u"Kalın"_s, {}, [&](ReportObject& o) { o.font.bold = on; }); });
    connect(m_italic, &QCheckBox::toggled, this,
            [this](bool on) { editObject(u"İtalik"_s, {}, [&](ReportObject& o) { o.font.italic = on; }); });
    connect(m_underline, &QCheckBox::toggled, this, [this](bool on) {
        editObject(u"Altı çizili"_s, {}, [&](ReportObject& o) { o.font.underline = on; });
    });
    form->addRow(u"Boy:"_s, row({m_size, m_bold, m_italic, m_underline}));

    m_align = new QComboBox(page);
    m_align->addItems({u"Sola"_s, u"Ortaya"_s, u"Sağa"_s});
    m_valign = new QComboBox(page);
    m_valign->addItems({u"Üste"_s, u"Ortaya"_s, u"Alta"_s});
    // The combo index is used as the enum value here and loadObject uses the enum value as the
    // index, so the items must stay in enum order.
    connect(m_align, &QComboBox::currentIndexChanged, this,
            [this](int i) { editObject(u"Hizalama"_s, {}, [&](ReportObject& o) { o.align = HAlign(i); }); });
    connect(m_valign, &QComboBox::currentIndexChanged, this, [this](int i) {
        editObject(u"Dikey hizalama"_s, {}, [&](ReportObject& o) { o.valign = VAlign(i); });
    });
    form->addRow(u"Hizalama:"_s, row({m_align, m_valign}));

    const QString sideNames[] = {u"Sol"_s, u"Üst"_s, u"Sağ"_s, u"Alt"_s};
    const int sideBits[] = {frame::Left, frame::Top, frame::Right, frame::Bottom};
    // The two arrays pair each check box with its frame bit by position.
    for (int i = 0; i < 4; ++i) {
        m_sides[i] = new QCheckBox(sideNames[i], page);
        const int bit = sideBits[i];
        connect(m_sides[i], &QCheckBox::toggled, this, [this, bit](bool on) {
            editObject(u"Çerçeve"_s, {}, [&](ReportObject& o) {
                // Sets or clears only this side's bit; with Left and Top set, unticking Top leaves
                // Left alone.
                o.frameSides = on ? o.frameSides | bit : o.frameSides & ~bit;
            });
        });
    }
    form->addRow(u"Çerçeve:"_s, row({m_sides[0], m_sides[1], m_sides[2], m_sides[3]}));
    // Line width runs 0–10 mm in steps of 0.1 and is stored in tenths, so 0.3 mm becomes 3.
    m_lineWidth = millimetres(10);
    m_lineWidth->setDecimals(1);
    m_lineWidth->setSingleStep(0.1);
    m_lineWidth->setRange(0, 10);
    connect(m_lineWidth, &QDoubleSpinBox::valueChanged, this, [this](double mm) {
        editObject(u"Çizgi kalınlığı"_s, u"lineWidth"_s,
                   [&](ReportObject& o) { o.lineWidth = int(std::lround(mm * 10)); });
    });
    form->addRow(u"Çizgi kalınlığı:"_s, m_lineWidth);

    m_color = colourButton(u"Yazı rengi"_s, &ReportObject::color);
    m_frameColor = colourButton(u"Çerçeve rengi"_s, &ReportObject::frameColor);
    m_fill = colourButton(u"Dolgu rengi"_s, &ReportObject::fill);
    auto* noFill = new QPushButton(u"Dolgu yok"_s, page);
    connect(noFill, &QPushButton::clicked, this,
            [this] { editObject(u"Dolgu"_s, {}, [](ReportObject& o) { o.fill = QColor(); }); });
    form->addRow(u"Yazı rengi:"_s, m_color);
    form->addRow(u"Çerçeve rengi:"_s, m_frameColor);
    form->addRow(u"Dolgu:"_s, row({m_fill, noFill}));

    m_grow = new QCheckBox(u"Büyüyebilir"_s, page);
    m_grow->setToolTip(u"Uzun metin kutuyu büyütür ve altındakileri aşağı iter."_s);
    m_stretch = new QCheckBox(u"Bant yüksekliğine uzar"_s, page);
    m_stretch->setObjectName(u"stretch"_s);
    m_stretch->setToolTip(u"Bant büyüdüğünde nesne de uzar; bir satırın hücreleri aynı yükseklikte kalır."_s);
    m_wrap = new QCheckBox(u"Sözcük kaydır"_s, page);
    connect(m_grow, &QCheckBox::toggled, this,
            [this](bool on) { editObject(u"Büyüyebilir"_s, {}, [&](ReportObject& o) { o.canGrow = on; }); });
    connect(m_stretch, &QCheckBox::toggled, this, [this](bool on) {
        editObject(u"Bant yüksekliğine uzar"_s, {}, [&](ReportObject& o) { o.stretch = on; });
    });
    connect(m_wrap, &QCheckBox::toggled, this, [this](bool on) {
        editObject(u"Sözcük kaydır"_s, {}, [&](ReportObject& o) { o.wordWrap = on; });
    });
    form->addRow(QString(), m_grow);
    form->addRow(QString(), m_stretch);
    form->addRow(QString(), m_wrap);

    m_x = millimetres();
    m_y = millimetres();
    m_w = millimetres();
    m_h = millimetres();
    // Each spin box is tied to its integer member by a member pointer; the four edits share one
    // undo caption and no key.
    const std::pair<QDoubleSpinBox*, int ReportObject::*> geometry[] = {
        {m_x, &ReportObject::x}, {m_y, &ReportObject::y}, {m_w, &ReportObject::w}, {m_h, &ReportObject::h}};
    for (const auto& [box, member] : geometry) {
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, member](double mm) {
            // Millimetres are rounded to the nearest tenth-millimetre unit: 25.04 mm gives 250.
            editObject(u"Konum"_s, {}, [&](ReportObject& o) { o.*member = int(std::lround(mm * 10)); });
        });
    }
    form->addRow(u"Sol / Üst:"_s, row({m_x, m_y}));
    form->addRow(u"Genişlik / Yükseklik:"_s, row({m_w, m_h}));

    m_image = new QPushButton(u"Resim yükle..."_s, page);
    // The chosen file's bytes are stored in the object as read; a cancelled dialog gives an empty
    // name, and a file that cannot be opened is skipped.
    connect(m_image, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, u"Resim"_s, QString(),
                                                          u"Resimler (*.png *.jpg *.jpeg *.bmp)"_s);
        QFile f(file);
        if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
            return;
        }
        const QByteArray bytes = f.readAll();
        editObject(u"Resim"_s, {}, [&](ReportObject& o) { o.image = bytes; });
    });
    form->addRow(u"Resim:"_s, m_image);
    return page;
}

QWidget* PropertyPanel::buildBandPage() {
    auto* page = new QWidget(this);
    QFormLayout* form = formOn(page);
    m_bandType = new QLabel(page);
    form->addRow(u"Tür:"_s, m_bandType);
    m_bandName = new QLineEdit(page);
    // Renames the selected band and every band whose parent is the old name, so child bands stay
    // linked; an empty, unchanged or already used band name, or any name while loading, is
    // ignored.
    connect(m_bandName, &QLineEdit::editingFinished, this, [this] {
        const QString name = m_bandName->text().trimmed();
        if (m_loading || m_band.isEmpty() || name.isEmpty() || name == m_band ||
            m_doc.reportTemplate().findBand(name)) {
            return;
        }
        const QString old = m_band;
        // m_band takes the new name first so that editBand and refresh still find the band.
        m_band = name;
        m_doc.change(u"Band adı"_s, [&](Template& t) {
            for (Band& b : t.bands) {
                if (b.name == old) {
                    b.name = name;
                }
                if (b.parent == old) {
                    b.parent = name;
                }
            }
        });
    });
    form->addRow(u"Ad:"_s, m_bandName);
    m_bandHeight = millimetres();
    m_bandHeight->setMinimum(0);
    connect(m_bandHeight, &QDoubleSpinBox::valueChanged, this, [this](double mm) {
        editBand(u"Band yüksekliği"_s, u"height"_s, [&](Band& b) { b.height = int(std::lround(mm * 10)); });
    });
    form->addRow(u"Yükseklik:"_s, m_bandHeight);
    m_dataset = new QComboBox(page);
    m_dataset->setEditable(true);
    // The empty first entry lets a band have no dataset.
    m_dataset->addItems(QStringList{QString()} + m_datasetNames);
    connect(m_dataset, &QComboBox::currentTextChanged, this, [this](const QString& ds) {
        editBand(u"Veri kümesi"_s, u"dataset"_s, [&](Band& b) { b.dataset = ds; });
        // A name containing a dot that the template does not list yet is also added to its
        // datasets, as a second change keyed "dataset".
        if (!m_loading && ds.contains(u'.') && !m_doc.reportTemplate().datasets.contains(ds)) {
            m_doc.change(
                u"Veri kümesi"_s, [&](Template& t) { t.datasets.append(ds); }, u"dataset"_s);
        }
    });
    form->addRow(u"Veri kümesi:"_s, m_dataset);
    m_parent = new QComboBox(page);
    // The candidates offered here are filled in by loadBand for the selected band.
    connect(m_parent, &QComboBox::currentTextChanged, this, [this](const QString& p) {
        editBand(u"Bağlı olduğu band"_s, {}, [&](Band& b) { b.parent = p; });
    });
    form->addRow(u"Bağlı olduğu band:"_s, m_parent);
    m_condition = new QLineEdit(page);
    m_condition->setPlaceholderText(u"Örnek: frDBDataSet1.\"CariKod\""_s);
    connect(m_condition, &QLineEdit::editingFinished, this, [this] {
        const QString c = m_condition->text();
        editBand(u"Grup koşulu"_s, {}, [&](Band& b) { b.condition = c; });
    });
    form->addRow(u"Grup koşulu:"_s, m_condition);
    m_printIfEmpty = new QCheckBox(u"Veri yoksa da başlık ve altlığı yazdır"_s, page);
    m_repeat = new QCheckBox(u"Her yeni sayfada tekrarla"_s, page);
    m_split = new QCheckBox(u"Sayfa sonunda bölünebilir"_s, page);
    m_currentRow = new QCheckBox(u"Yalnız pencerede seçili satırı yazdır"_s, page);
    // Each check box maps to a bool member of Band; its caption doubles as the undo caption of the
    // edit.
    const std::pair<QCheckBox*, bool Band::*> flags[] = {{m_printIfEmpty, &Band::printIfEmpty},
                                                         {m_repeat, &Band::repeat},
                                                         {m_split, &Band::allowSplit},
                                                         {m_currentRow, &Band::currentRowOnly}};
    for (const auto& [box, member] : flags) {
        connect(box, &QCheckBox::toggled, this, [this, box, member](bool on) {
            editBand(box->text(), {}, [&](Band& b) { b.*member = on; });
        });
        form->addRow(QString(), box);
    }
    return page;
}

QWidget* PropertyPanel::buildPagePage() {
    auto* page = new QWidget(this);
    QFormLayout* form = formOn(page);
    m_title = new QLineEdit(page);
    m_title->setObjectName(u"reportTitle"_s);
    m_title->setMaxLength(TemplateFile::MaxNameLength);
    m_title->setToolTip(u"Dışa aktarırken önerilen dosya adı bu addan ve tarihten oluşur."_s);
    // Only a trimmed title that differs from the template's is applied.
    connect(m_title, &QLineEdit::editingFinished, this, [this] {
        const QString title = m_title->text().trimmed();
        if (m_loading || title == m_doc.reportTemplate().title) {
            return;
        }
        m_doc.change(u"Rapor adı"_s, [&](Template& t) { t.title = title; });
    });
    form->addRow(u"Rapor adı:"_s, m_title);
    m_paper = new QComboBox(page);
    m_paper->addItems({u"A4 dikey"_s, u"A4 yatay"_s, u"A5 dikey"_s, u"A5 yatay"_s, u"Özel"_s});
    // activated fires only on a user choice, not when loadPage sets the index. Sizes are in tenths
    // of a millimetre, so {2100, 2970} is 210 × 297 mm; the fifth item, index 4, changes nothing.
    connect(m_paper, &QComboBox::activated, this, [this](int i) {
        static const QSize sizes[] = {{2100, 2970}, {2970, 2100}, {1480, 2100}, {2100, 1480}};
        if (i < 4) {
            editPage([&](PageSetup& p) {
                p.width = sizes[i].width();
                p.height = sizes[i].height();
            });
        }
    });
    form->addRow(u"Kağıt:"_s, m_paper);
    // Page width and height are capped at TemplateFile::MaxPageSize, divided by ten to get
    // millimetres for the spin box.
    m_pageW = millimetres(TemplateFile::MaxPageSize / 10.0);
    m_pageH = millimetres(TemplateFile::MaxPageSize / 10.0);
    m_left = millimetres();
    m_top = millimetres();
    m_right = millimetres();
    m_bottom = millimetres();
    const std::pair<QDoubleSpinBox*, int PageSetup::*> fields[] = {
        {m_pageW, &PageSetup::width}, {m_pageH, &PageSetup::height}, {m_left, &PageSetup::left},
        {m_top, &PageSetup::top},     {m_right, &PageSetup::right},  {m_bottom, &PageSetup::bottom}};
    for (const auto& [box, member] : fields) {
        // Page sizes and margins cannot go negative; the upper limits stay as millimetres() set
        // them.
        box->setMinimum(0);
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, member](double mm) {
            editPage([&](PageSetup& p) { p.*member = int(std::lround(mm * 10)); });
        });
    }
    form->addRow(u"Genişlik / Yükseklik:"_s, row({m_pageW, m_pageH}));
    form->addRow(u"Sol / Sağ boşluk:"_s, row({m_left, m_right}));
    form->addRow(u"Üst / Alt boşluk:"_s, row({m_top, m_bottom}));
    return page;
}

void PropertyPanel::showSelection(const QStringList& objects, const QString& band) {
    m_objects = objects;
    m_band = band;
    refresh();
}

// Chooses the form in order: exactly one object that still exists, then several objects, then an
// existing band, then the page setup. A single object name no longer found, for example, falls
// through to the band or page form.
void PropertyPanel::refresh() {
    Template& tpl = const_cast<Template&>(m_doc.reportTemplate());
    // While m_loading is set the widgets' change signals make no edits, so filling them from the
    // template does not write back into it.
    m_loading = true;
    if (m_objects.size() == 1 && tpl.findObject(m_objects[0])) {
        const ReportObject& o = *tpl.findObject(m_objects[0]);
        m_heading->setText(u"Nesne: %1"_s.arg(o.name));
        m_stack->setCurrentIndex(0);
        loadObject(o);
    } else if (m_objects.size() > 1) {
        m_heading->setText(u"%1 nesne seçili"_s.arg(m_objects.size()));
        // Several objects show the page-setup form disabled; the page branch below enables it
        // again.
        m_stack->setCurrentIndex(2);
        m_stack->currentWidget()->setEnabled(false);
    } else if (const Band* b = m_band.isEmpty() ? nullptr : tpl.findBand(m_band)) {
        m_heading->setText(u"Band: %1"_s.arg(b->name));
        m_stack->setCurrentIndex(1);
        loadBand(*b);
    } else {
        m_heading->setText(u"Sayfa"_s);
        m_stack->setCurrentIndex(2);
        m_stack->currentWidget()->setEnabled(true);
        loadPage(tpl);
    }
    m_loading = false;
}

// Copies one object into the widgets; the text, format and frame-side controls are disabled for
// non-text objects, and the image button is enabled only for images.
void PropertyPanel::loadObject(const ReportObject& o) {
    const bool text = o.type == ObjectType::Text;
    m_name->setText(o.name);
    // The text is replaced only when it differs, since setPlainText moves the cursor to the start
    // and would disturb typing when a refresh follows each edit.
    if (m_text->toPlainText() != o.text) {
        m_text->setPlainText(o.text);
    }
    m_text->setEnabled(text);
    checkExpression();
    m_format->setCurrentText(o.format);
    m_format->setEnabled(text);
    m_family->setCurrentFont(QFont(o.font.family));
    m_size->setValue(o.font.size);
    m_bold->setChecked(o.font.bold);
    m_italic->setChecked(o.font.italic);
    m_underline->setChecked(o.font.underline);
    m_align->setCurrentIndex(int(o.align));
    m_valign->setCurrentIndex(int(o.valign));
    const int bits[] = {frame::Left, frame::Top, frame::Right, frame::Bottom};
    for (int i = 0; i < 4; ++i) {
        m_sides[i]->setChecked(o.frameSides & bits[i]);
        m_sides[i]->setEnabled(text);
    }
    // Tenths of a millimetre back to millimetres: 3 shows as 0.3 mm.
    m_lineWidth->setValue(o.lineWidth / 10.0);
    setColourIcon(m_color, o.color);
    setColourIcon(m_frameColor, o.frameColor);
    setColourIcon(m_fill, o.fill);
    m_grow->setChecked(o.canGrow);
    m_stretch->setChecked(o.stretch);
    m_wrap->setChecked(o.wordWrap);
    m_x->setValue(o.x / 10.0);
    m_y->setValue(o.y / 10.0);
    m_w->setValue(o.w / 10.0);
    m_h->setValue(o.h / 10.0);
    m_image->setEnabled(o.type == ObjectType::Image);
}

void PropertyPanel::loadBand(const Band& b) {
    const Template& tpl = m_doc.reportTemplate();
    m_bandType->setText(bandTypeCaption(b.type, b.type == BandType::Data && !b.parent.isEmpty()));
    m_bandName->setText(b.name);
    m_bandHeight->setValue(b.height / 10.0);
    m_dataset->setEnabled(b.type == BandType::Data);
    m_dataset->setCurrentText(b.dataset);
    // The parent list starts with an empty entry for no parent. A group footer may only hang under
    // a group header; any other band lists the data bands other than itself.
    QStringList parents{QString()};
    for (const Band& other : tpl.bands) {
        const bool fits = b.type == BandType::GroupFooter
                              ? other.type == BandType::GroupHeader
                              : other.type == BandType::Data && other.name != b.name;
        if (fits) {
            parents.append(other.name);
        }
    }
    // Clearing and refilling the combo emits currentTextChanged, which editBand ignores only
    // because m_loading is set; otherwise the band's parent would be cleared.
    m_parent->clear();
    m_parent->addItems(parents);
    m_parent->setCurrentText(b.parent);
    // Only data, data header and footer, and group header and footer bands can be linked to a
    // parent.
    const bool linked = b.type == BandType::Data || b.type == BandType::DataHeader ||
                        b.type == BandType::DataFooter || b.type == BandType::GroupHeader ||
                        b.type == BandType::GroupFooter;
    m_parent->setEnabled(linked);
    m_condition->setText(b.condition);
    // The group condition is editable only on group headers; below, printIfEmpty and
    // currentRowOnly only on data bands, and repeat only on data and group headers.
    m_condition->setEnabled(b.type == BandType::GroupHeader);
    m_printIfEmpty->setChecked(b.printIfEmpty);
    m_printIfEmpty->setEnabled(b.type == BandType::Data);
    m_repeat->setChecked(b.repeat);
    m_repeat->setEnabled(b.type == BandType::DataHeader || b.type == BandType::GroupHeader);
    m_split->setChecked(b.allowSplit);
    m_currentRow->setChecked(b.currentRowOnly);
    m_currentRow->setEnabled(b.type == BandType::Data);
}

void PropertyPanel::loadPage(const Template& t) {
    // Set only when it differs, so an unchanged title keeps the field's cursor where it is.
    if (m_title->text() != t.title) {
        m_title->setText(t.title);
    }
    const PageSetup& p = t.page;
    const QSize size(p.width, p.height);
    // Maps known sizes in tenths of a millimetre back to the paper presets; any other size, such
    // as 2159 × 2794, selects index 4.
    m_paper->setCurrentIndex(size == QSize(2100, 2970)   ? 0
                             : size == QSize(2970, 2100) ? 1
                             : size == QSize(1480, 2100) ? 2
                             : size == QSize(2100, 1480) ? 3
                                                         : 4);
    m_pageW->setValue(p.width / 10.0);
    m_pageH->setValue(p.height / 10.0);
    m_left->setValue(p.left / 10.0);
    m_top->setValue(p.top / 10.0);
    m_right->setValue(p.right / 10.0);
    m_bottom->setValue(p.bottom / 10.0);
}

// Applies `edit` to the single selected object as one change named `what`. The object is found
// again by name inside the change and skipped if gone. A non-empty key is extended with the object
// name, e.g. "size:Memo1", so the same property of different objects never shares a key.
void PropertyPanel::editObject(const QString& what, const QString& key,
                               const std::function<void(ReportObject&)>& edit) {
    // Nothing happens while loading or unless exactly one object is selected.
    if (m_loading || m_objects.size() != 1) {
        return;
    }
    const QString name = m_objects[0];
    m_doc.change(
        what,
        [&](Template& t) {
            if (ReportObject* o = t.findObject(name)) {
                edit(*o);
            }
        },
        key.isEmpty() ? QString() : key + u':' + name);
}

// The band counterpart of editObject, keyed by band name as in "height:Band1"; nothing happens
// while loading or with no band selected.
void PropertyPanel::editBand(const QString& what, const QString& key,
                             const std::function<void(Band&)>& edit) {
    if (m_loading || m_band.isEmpty()) {
        return;
    }
    const QString name = m_band;
    m_doc.change(
        what,
        [&](Template& t) {
            if (Band* b = t.findBand(name)) {
                edit(*b);
            }
        },
        key.isEmpty() ? QString() : key + u':' + name);
}

// Edits a copy of the page setup so that an invalid result leaves the template's page as it was.
void PropertyPanel::editPage(const std::function<void(PageSetup&)>& edit) {
    if (m_loading) {
        return;
    }
    m_doc.change(u"Sayfa"_s, [&](Template& t) {
        PageSetup p = t.page;
        edit(p);
        // Margins larger than the page cannot be laid out; such a value is not taken.
        if (p.left + p.right < p.width && p.top + p.bottom < p.height && p.width >= 100 && p.height >= 100) {
            // Both sizes must also be at least 100 tenths (10 mm); on a 2100-wide page, left 1000
            // plus right 1200 makes 2200 and the edit is dropped.
            t.page = p;
        }
    });
}

// Compiles the text only to validate it and shows either a green confirmation or the kalvo::Error
// message in red; other exception types are not caught here.
void PropertyPanel::checkExpression() {
    try {
        TextTemplate::compile(m_text->toPlainText());
        m_check->setStyleSheet(u"color: #2a7a2a"_s);
        m_check->setText(u"İfadeler geçerli."_s);
    } catch (const Error& e) {
        m_check->setStyleSheet(u"color: #b02020"_s);
        m_check->setText(e.message());
    }
}

} // namespace kalvo::report
