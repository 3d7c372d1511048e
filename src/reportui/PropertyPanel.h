/*
 * Declares the designer's property panel, which keeps the current selection by name and fills one
 * of three forms from the DesignerDocument's template; the forms' widgets write back through the
 * edit helpers, each wrapping one DesignerDocument::change.
 */
#pragma once
// The properties of the selected object, of the selected band, or of the page when nothing
// is selected. Every edit is one undoable change of the template.
#include "report/Template.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace kalvo::report {

class DesignerDocument;

class PropertyPanel : public QWidget {
    Q_OBJECT
public:
    // datasetNames fills the band page's dataset list, after an empty entry.
    PropertyPanel(DesignerDocument& doc, QStringList datasetNames, QWidget* parent = nullptr);

    // Objects and band are given by name; one object shows the object form, several disable the
    // page form, and no object with an empty band shows the page setup.
    void showSelection(const QStringList& objects, const QString& band);
    void refresh(); // after the template changed

private:
    QWidget* buildObjectPage();
    QWidget* buildBandPage();
    QWidget* buildPagePage();
    void loadObject(const ReportObject& o);
    void loadBand(const Band& b);
    void loadPage(const Template& t);
    void editObject(const QString& what, const QString& key, const std::function<void(ReportObject&)>& edit);
    void editBand(const QString& what, const QString& key, const std::function<void(Band&)>& edit);
    void editPage(const std::function<void(PageSetup&)>& edit);
    // max is in millimetres, so the default allows ±1000 mm.
    QDoubleSpinBox* millimetres(double max = 1000);
    QPushButton* colourButton(const QString& what, QColor ReportObject::*member);
    void checkExpression();

    DesignerDocument& m_doc;
    QStringList m_datasetNames;
    // Selected object names; edits apply only when it holds exactly one.
    QStringList m_objects;
    QString m_band;
    // Set by refresh while it fills widgets, so their change signals make no edits.
    bool m_loading = false;

    QLabel* m_heading = nullptr;
    QStackedWidget* m_stack = nullptr;
    // object
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QLabel* m_check = nullptr;
    QComboBox* m_format = nullptr;
    QFontComboBox* m_family = nullptr;
    QDoubleSpinBox* m_size = nullptr;
    QCheckBox *m_bold = nullptr, *m_italic = nullptr, *m_underline = nullptr;
    QComboBox *m_align = nullptr, *m_valign = nullptr;
    // Frame side boxes in the order left, top, right, bottom, matching the frame bits.
    QCheckBox* m_sides[4] = {};
    QDoubleSpinBox* m_lineWidth = nullptr;
    QPushButton *m_color = nullptr, *m_frameColor = nullptr, *m_fill = nullptr;
    QCheckBox *m_grow = nullptr, *m_stretch = nullptr, *m_wrap = nullptr;
    QDoubleSpinBox *m_x = nullptr, *m_y = nullptr, *m_w = nullptr, *m_h = nullptr;
    QPushButton* m_image = nullptr;
    // band
    QLineEdit* m_bandName = nullptr;
    QLabel* m_bandType = nullptr;
    QDoubleSpinBox* m_bandHeight = nullptr;
    QComboBox* m_dataset = nullptr;
    QComboBox* m_parent = nullptr;
    QLineEdit* m_condition = nullptr;
    QCheckBox *m_printIfEmpty = nullptr, *m_repeat = nullptr, *m_split = nullptr, *m_currentRow = nullptr;
    // page
    QLineEdit* m_title = nullptr;
    QComboBox* m_paper = nullptr;
    QDoubleSpinBox *m_pageW = nullptr, *m_pageH = nullptr;
    QDoubleSpinBox *m_left = nullptr, *m_top = nullptr, *m_right = nullptr, *m_bottom = nullptr;
};

} // namespace kalvo::report
