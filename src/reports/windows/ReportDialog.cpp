/*
 * Shared base of the report windows: builds the note and a form that subclasses fill through the
 * add helpers, then the buttons, and runs Rapor. runReport commits the date fields and calls
 * readData. readData runs the subclass's ReadStep on the session's background connection inside a
 * local event loop, then runs the returned FillStep on the window thread for the template name.
 * runReport then loads that template, feeds the datasets with throttled progress and hands the
 * prepared document to a handler or shows the preview. Stopping anywhere throws the local
 * Cancelled, which ends the run quietly.
 */
#include "reports/windows/ReportDialog.h"

#include "app/Session.h"
#include "base/Error.h"
#include "db/ConnectionThread.h"
#include "report/DatasetRegistry.h"
#include "report/Report.h"
#include "reportui/ReportPreview.h"
#include "ui/BoundLookupCombo.h"
#include "ui/CommandGuard.h"
#include "ui/DateEdit.h"
#include "ui/EnterMovesFocus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kalvo::reports {

namespace {

// Delete or Backspace clears a picker, so that a field can be left out again after it was filled.
class ClearKeys : public QObject {
public:
    using QObject::QObject;
    // Installed on each lookup combo; the key is swallowed so the combo does not handle it too,
    // and every other event or object passes to the base.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
                if (auto* lookup = qobject_cast<ui::BoundLookupCombo*>(watched)) {
                    lookup->setKeyValue({});
                    return true;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// Preparing stopped by the user: nothing to report.
struct Cancelled {};

} // namespace

ReportDialog::ReportDialog(Session& session, const QString& name, const QString& caption,
                           const QString& reportTitle, QWidget* parent)
    : QDialog(parent), m_session(session), m_data(name, reportTitle) {
    setObjectName(name);
    setWindowTitle(caption);
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    m_note = new QLabel(this);
    m_note->setObjectName(u"Label1"_s);
    m_note->setWordWrap(true);
    m_note->setFrameShape(QFrame::StyledPanel);
    m_note->setContentsMargins(8, 6, 8, 6);
    m_note->setStyleSheet(u"QLabel { background: #fffbe6; color: #5a4a00; }"_s);
    layout->addWidget(m_note);
    m_form = new QFormLayout;
    m_form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->addLayout(m_form);
    session.addWindow(this);
}

ReportDialog::~ReportDialog() = default;

void ReportDialog::setNote(const QString& text) {
    m_note->setText(text);
}

QDate ReportDialog::dateOf(const ui::DateEdit* edit) {
    return edit->date();
}

void ReportDialog::setDate(ui::DateEdit* edit, const QDate& day) {
    edit->setDate(day);
}

ui::DateEdit* ReportDialog::addDates(ui::DateEdit** end) {
    auto make = [this](const char* name) {
        auto* edit = new ui::DateEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        // Each date field gets the session's prompter, and its today comes from the session clock
        // rather than the system one.
        edit->setPrompter(&m_session.prompter());
        edit->setToday([this] { return m_session.clock().today(); });
        // Kept so runReport can commit every date field before reading.
        m_dates.push_back(edit);
        return edit;
    };
    ui::DateEdit* start = make("cxDateEdit1");
    *end = make("cxDateEdit2");
    auto* row = new QHBoxLayout;
    row->addWidget(start, 1);
    row->addWidget(*end, 1);
    m_form->addRow(u"Tarih:"_s, row);
    return start;
}

QLineEdit* ReportDialog::addText(const QString& label, const QString& name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    m_form->addRow(label, edit);
    return edit;
}

ui::BoundLookupCombo* ReportDialog::addLookup(const QString& label, const QString& name, db::Dataset& list,
                                              const QString& field) {
    auto* combo = new ui::BoundLookupCombo(list, field, field, this);
    combo->setObjectName(name);
    // The filter is parented to the combo and goes with it.
    combo->installEventFilter(new ClearKeys(combo));
    // A picked name can be taken back with the mouse too: the field is then left out.
    auto* clear = new QToolButton(this);
    clear->setObjectName(name + u"Temizle"_s);
    clear->setText(u"Temizle"_s);
    clear->setToolTip(u"Seçimi temizle: bu alan rapora katılmaz"_s);
    // NoFocus keeps the button out of keyboard focus, so tabbing moves between the fields only.
    clear->setFocusPolicy(Qt::NoFocus);
    connect(clear, &QToolButton::clicked, combo, [combo] { combo->setKeyValue({}); });
    auto* row = new QHBoxLayout;
    row->addWidget(combo, 1);
    row->addWidget(clear);
    m_form->addRow(label, row);
    return combo;
}

QComboBox* ReportDialog::addChoice(const QString& label, const QString& name, const QStringList& items,
                                   const QString& initial) {
    auto* combo = new QComboBox(this);
    combo->setObjectName(name);
    combo->addItems(items);
    // indexOf gives -1 when initial is not among items, which leaves the combo with no choice and
    // an empty currentText; a null initial matches an empty first item at 0.
    combo->setCurrentIndex(int(items.indexOf(initial)));
    m_form->addRow(label, combo);
    return combo;
}

QCheckBox* ReportDialog::addCheck(const QString& label, const QString& name, bool checked) {
    auto* box = new QCheckBox(this);
    box->setObjectName(name);
    box->setChecked(checked);
    m_form->addRow(label, box);
    return box;
}

QString ReportDialog::lookupText(const ui::BoundLookupCombo* combo) {
    const QVariant key = combo->keyValue();
    // A cleared picker has a null key and reads as an empty string.
    return key.isNull() ? QString() : key.toString();
}

void ReportDialog::finishLayout(bool resizable) {
    auto* buttons = new QDialogButtonBox(this);
    m_report = buttons->addButton(u"Rapor"_s, QDialogButtonBox::ActionRole);
    m_report->setObjectName(u"btnRapor"_s);
    QPushButton* cancel = buttons->addButton(u"Vazgeç"_s, QDialogButtonBox::RejectRole);
    cancel->setObjectName(u"btnVazgec"_s);
    QPushButton* help = buttons->addButton(u"&Help"_s, QDialogButtonBox::HelpRole);
    help->setObjectName(u"btnHelp"_s);
    for (QPushButton* b : {m_report, cancel, help}) {
        b->setAutoDefault(false); // "Rapor" is not the default button
        b->setDefault(false);
    }
    connect(m_report, &QPushButton::clicked, this, &ReportDialog::runReport);
    connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
    // Relies on the constructor's QVBoxLayout; the stretch keeps the buttons at the bottom, below
    // the note and the form.
    static_cast<QVBoxLayout*>(layout())->addStretch();
    layout()->addWidget(buttons);
    ui::EnterMovesFocus::install(this);
    // Sized from the finished contents, at least 430 wide, which is why the fields must be added
    // first; a fixed window keeps that size.
    resize(sizeHint().expandedTo(QSize(430, 0)));
    if (!resizable) {
        setFixedSize(size());
    }
    // Datasets are offered to the designer only when the session has a registry.
    if (report::DatasetRegistry* registry = m_session.reportRegistry()) {
        m_data.registerWith(*registry);
    }
}

void ReportDialog::showWindow() {
    show();
    raise();
    activateWindow();
}

QString ReportDialog::readData(QProgressDialog& progress) {
    // prepareRead runs here on the window thread, so the field snapshot is taken before anything
    // goes to the background.
    const ReadStep read = prepareRead();
    // Shared with the background lambda, which stores the fill step; it is run only after the loop
    // ends.
    auto fill = std::make_shared<FillStep>();
    std::optional<Error> failure;
    bool done = false;
    QEventLoop loop;
    db::ConnectionThread& background = m_session.backgroundConnection();
    background.run([read, fill](db::Connection& c) { *fill = read(c); }, &loop,
                   [&](const std::optional<Error>& error) {
                       failure = error;
                       done = true;
                       loop.quit();
                   });
    // A cancel that came between two statements is asked again until one takes.
    QTimer again;
    again.setInterval(200);
    connect(&again, &QTimer::timeout, &loop, [&background] { background.cancel(); });
    const auto cancelled = connect(&progress, &QProgressDialog::canceled, &loop, [&] {
        background.cancel();
        again.start();
    });
    // A completion that came before exec would have quit a loop not yet running, and exec would
    // then wait for good; done skips it.
    if (!done) {
        loop.exec();
    }
    // Once the read is over, the progress's cancel no longer reaches the connection; later cancels
    // are seen by the feed through wasCanceled.
    disconnect(cancelled);
    if (failure) {
        // A stop by the user becomes Cancelled, which runReport swallows; any other failure is
        // rethrown as the Error.
        if (failure->category() == Error::Category::Cancelled) {
            throw Cancelled{};
        }
        throw *failure;
    }
    return (*fill)();
}

void ReportDialog::runReport() {
    // "Rapor" reached by keyboard leaves the field last typed in without a focus change.
    for (ui::DateEdit* date : m_dates) {
        // A date that cannot be committed stops the run before anything is read.
        if (!date->commit()) {
            return;
        }
    }
    // A 0..0 range shows a busy bar until the feed sets a maximum; runs shorter than 400 ms show
    // no window at all.
    QProgressDialog progress(u"Rapor hazırlanıyor..."_s, u"Vazgeç"_s, 0, 0, this);
    progress.setWindowTitle(windowTitle());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    progress.setAutoClose(false);
    // Without these, reaching the maximum would close or reset the dialog, and a reset clears
    // wasCanceled.
    progress.setAutoReset(false);
    ui::guarded(m_session.prompter(), [&] {
        try {
            report::Report report(objectName(), m_session.reportRegistry());
            {
                ui::BusyCursor busy;
                const QString file = readData(progress);
                report.load(file);
            }
            // An invalid time from the session clock is not passed on.
            if (m_session.clock().now().isValid()) {
                report.setNow(m_session.clock().now());
            }
            int step = 0;
            bool previewing = false; // the preview shows its own progress and is closed to stop
            m_data.feed(report, [&](int row, int count) {
                // Progress is shown on every 200th call and at the last row; e.g. with 450 rows,
                // on calls 200 and 400 and at row 450. During the preview nothing is shown.
                if (previewing || (++step % 200 != 0 && row < count)) {
                    return;
                }
                progress.setMaximum(count);
                progress.setValue(std::min(row, count));
                // A cancel during feeding is seen here and ends the run through Cancelled.
                if (progress.wasCanceled()) {
                    throw Cancelled{};
                }
            });
            // With a handler set, the report is prepared here and handed over instead of
            // previewed.
            if (m_documentHandler) {
                report::Document doc;
                {
                    ui::BusyCursor busy;
                    doc = report.prepare();
                }
                progress.close();
                m_documentHandler(doc);
                return;
            }
            // The rows are fed as the pages are laid out: hidden, not closed, the progress
            // would otherwise stop them as cancelled.
            previewing = true;
            progress.hide();
            report::showPreview(report, this, m_session.prompter());
        } catch (const Cancelled&) {
        }
    });
}

} // namespace kalvo::reports
