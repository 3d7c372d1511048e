#pragma once
// What the four report dialogs share: the note, the fields in a form, the buttons "Rapor",
// "Vazgeç" and "&Help", and the run of "Rapor": busy cursor while the statements run, the
// template loaded from the working folder, the report prepared with progress (and a way to
// stop it), and the preview. The program's date display form is left as it is. Each dialog is created
// once, keeps its field values between uses and offers its datasets to the designer.
#include "reports/ReportFeeds.h"

#include <QDialog>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;

namespace kalvo {
class Session;
}
namespace kalvo::db {
class Connection;
class Dataset;
} // namespace kalvo::db
namespace kalvo::report {
class Document;
}
namespace kalvo::ui {
class BoundLookupCombo;
class DateEdit;
} // namespace kalvo::ui

namespace kalvo::reports {

class ReportDialog : public QDialog {
    Q_OBJECT
public:
    ~ReportDialog() override;

    Q_INVOKABLE void showWindow();
    // Tests: the prepared report goes here instead of the preview window.
    void setDocumentHandler(std::function<void(report::Document&)> handler) {
        m_documentHandler = std::move(handler);
    }
    const ReportDatasets& datasets() const { return m_data; }
    QPushButton* reportButton() const { return m_report; }

    // A date field's day; null when the field is blank.
    static QDate dateOf(const ui::DateEdit* edit);
    static void setDate(ui::DateEdit* edit, const QDate& day); // null: blank

public Q_SLOTS:
    void runReport(); // "Rapor"

protected:
    ReportDialog(Session& session, const QString& name, const QString& caption, const QString& reportTitle,
                 QWidget* parent);

    // The two halves of reading a report. The reading runs on the session's background
    // connection, in its thread, so that the progress window repaints and "Vazgeç" cancels the
    // running statement; the filling it returns runs back on the window thread, fills the
    // datasets and names the template to print with.
    using FillStep = std::function<QString()>;
    using ReadStep = std::function<FillStep(db::Connection&)>;
    // On the window thread: the choices made in the fields, and the reading of them.
    virtual ReadStep prepareRead() = 0;

    Session& session() { return m_session; }
    ReportDatasets& data() { return m_data; }

    void setNote(const QString& text);
    ui::DateEdit* addDates(ui::DateEdit** end); // "Tarih:" with the start and end fields
    QLineEdit* addText(const QString& label, const QString& name);
    ui::BoundLookupCombo* addLookup(const QString& label, const QString& name, db::Dataset& list,
                                    const QString& field);
    QComboBox* addChoice(const QString& label, const QString& name, const QStringList& items,
                         const QString& initial);
    QCheckBox* addCheck(const QString& label, const QString& name, bool checked);
    // Builds the buttons and fixes the size: call once the fields are added.
    void finishLayout(bool resizable);
    static QString lookupText(const ui::BoundLookupCombo* combo);

private:
    // Runs prepareRead()'s reading in the background while progress shows; its "Vazgeç"
    // cancels the reading. Returns the template; throws Error, or Cancelled when stopped.
    QString readData(QProgressDialog& progress);

    Session& m_session;
    ReportDatasets m_data;
    QLabel* m_note = nullptr;
    QFormLayout* m_form = nullptr;
    QPushButton* m_report = nullptr;
    std::vector<ui::DateEdit*> m_dates;
    std::function<void(report::Document&)> m_documentHandler;
};

} // namespace kalvo::reports
