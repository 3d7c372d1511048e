#pragma once
// StatusPane: one sunken pane of a window's status bar (RzStatusPane / RzDBStatusPane).
// Either the window sets its text (setText), or bind() ties it to a field: it then shows the
// current row's value in a display format (see DisplayFormat), after an optional caption.
//
//   auto* pane = new ui::StatusPane(statusBar());
//   pane->bind(*source, u"CreaInf"_s);
//   statusBar()->addWidget(pane, 1);
#include "ui/DisplayFormat.h"

#include <QLabel>

namespace kalvo::ui {

class DataSource;
class FieldLink;

class StatusPane : public QLabel {
    Q_OBJECT
public:
    explicit StatusPane(QWidget* parent = nullptr);

    void bind(DataSource& source, const QString& field, const QString& format = {});
    FieldLink* link() const { return m_link; } // null when the window sets the text
    void setCaption(const QString& caption);   // written before a bound value
    void showValue();

private:
    FieldLink* m_link = nullptr;
    DisplayFormat m_format;
    QString m_caption;
};

} // namespace kalvo::ui
