#pragma once
// RecordNavigator: a row of small buttons that move through and edit a DataSource's dataset
// (cxDBNavigator). The window chooses the buttons; each is enabled only when it can act:
// moves when there is a row that way, insert/delete/edit on an updatable dataset, post and
// cancel while a row is being edited, refresh while the dataset is open. Errors from the
// database are shown with the Prompter and leave the row as it was (a failed post stays in edit).
// Refresh runs the statement again and comes back to the same row. Delete asks deleteQuestion()
// first (caption "Dikkat") unless it is empty.
//
//   auto* nav = new ui::RecordNavigator(*source, session.prompter(), ui::RecordNavigator::Moves |
//                                       ui::RecordNavigator::Editing | ui::RecordNavigator::Refresh, bar);
#include "ui/DataSource.h"

#include <QFlags>
#include <QHash>
#include <QPointer>
#include <QWidget>

class QToolButton;

namespace kalvo {
class Prompter;
}

namespace kalvo::ui {

class RecordNavigator : public QWidget {
    Q_OBJECT
public:
    enum Button {
        First = 0x1,
        PriorPage = 0x2,
        Prior = 0x4,
        Next = 0x8,
        NextPage = 0x10,
        Last = 0x20,
        Insert = 0x40,
        Delete = 0x80,
        Edit = 0x100,
        Post = 0x200,
        Cancel = 0x400,
        Refresh = 0x800,
    };
    Q_DECLARE_FLAGS(Buttons, Button)
    static constexpr int Moves = First | Prior | Next | Last;
    static constexpr int PageMoves = PriorPage | NextPage;
    static constexpr int Editing = Insert | Delete | Edit | Post | Cancel;
    static constexpr int AllButtons = Moves | PageMoves | Editing | Refresh;

    RecordNavigator(DataSource& source, Prompter& prompter, Buttons buttons = Buttons(AllButtons),
                    QWidget* parent = nullptr);

    QToolButton* button(Button which) const; // null when not in the set
    // Runs a button's action as a click does (also when the button is hidden or disabled: no).
    void click(Button which);

    void setDeleteQuestion(const QString& text) { m_deleteQuestion = text; }
    const QString& deleteQuestion() const { return m_deleteQuestion; }
    void setPageSize(int rows) { m_pageSize = rows; }

    void updateButtons();

private:
    bool canDo(Button which) const;
    void run(Button which);

    QPointer<DataSource> m_source;
    Prompter& m_prompter;
    QHash<int, QToolButton*> m_buttons;
    QString m_deleteQuestion;
    int m_pageSize = 10;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(RecordNavigator::Buttons)

} // namespace kalvo::ui
