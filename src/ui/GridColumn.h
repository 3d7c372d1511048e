#pragma once
// GridColumn: one column of a DataGrid as a window declares it. An aggregate, so a window can
// write its columns with designated initializers, in the order the members are declared:
//
//   grid->setColumns({
//       {.field = u"Id"_s, .caption = u"No"_s, .format = u"000000"_s},
//       {.field = u"Borc"_s, .caption = u"Borç"_s, .format = u"#,##0.00"_s, .summed = true},
//       {.field = u"StokGiren"_s, .caption = u"Miktar"_s, .editor = GridColumn::Editor::Calculator},
//   });
#include <QColor>
#include <QString>

namespace kalvo::ui {

struct GridColumn {
    enum class Editor {
        Auto,       // by the field's type: numbers a plain number box, dates a date box, else text
        Text,       // a line edit
        Calculator, // NumericCalcEditor: Turkish decimal comma, + - * / worked out on Enter, keypad
        Date,       // a date box in dd.MM.yyyy
        Check,      // a check box for bit fields
    };

    QString field;           // the dataset's field (case-insensitive)
    QString caption;         // the column title, exactly as the window gives it
    QString format;          // a DisplayFormat text: "", "000000", "#,##0.00", "currency", "date", …
    Qt::Alignment alignment; // empty: numbers to the right, the rest to the left
    bool readOnly = false;   // in an editable grid: this column cannot be typed into (Enter skips it)
    // > 0 on any column: all columns share the grid's width in proportion (0 counts as 1), with
    // no horizontal scroll bar; dragging a column border sets new proportions.
    int widthShare = 0;
    bool summed = false; // the footer shows the sum of this column
    QString summaryText; // shown before the sum (or alone when not summed), e.g. u"Toplam:"_s
    Editor editor = Editor::Auto;
    QColor background; // a fixed cell colour for this column; invalid: the grid's colours
    int width = 0;     // a fixed width in pixels when there are no shares; 0: from the first page
    // The longest value of the column's kind ("KURUMSAL", a 16-character document number): the
    // column is never narrower than it, shares or not; the grid scrolls sideways when all do
    // not fit.
    QString widest;
};

// The longest values of the kinds the windows show, for GridColumn::widest.
namespace widest {
inline const QString accountType = QStringLiteral("KURUMSAL");
inline const QString plate = QStringLiteral("34 ABC 1234");
inline const QString transactionType = QStringLiteral("Cari Tahsilat İşlemi");
inline const QString ledgerKind = QStringLiteral("Cari Alacak");
inline const QString documentNumber = QStringLiteral("ABC-2026-0001234"); // 16 characters
} // namespace widest

} // namespace kalvo::ui
