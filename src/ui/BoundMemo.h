#pragma once
// BoundMemo: a multi-line text editor bound to a field (cxDBMemo). Enter starts a new line here
// (EnterMovesFocus leaves memos alone); Tab moves on. Edits go to the dataset as they are typed,
// an emptied memo becomes null; read-only while FieldLink::canModify() is false.
#include <QPlainTextEdit>

namespace kalvo::ui {

class DataSource;
class FieldLink;

class BoundMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    BoundMemo(DataSource& source, const QString& field, QWidget* parent = nullptr);
    FieldLink& link() const { return *m_link; }
    void showValue();

private:
    void typed();

    FieldLink* m_link;
    bool m_showing = false;
};

} // namespace kalvo::ui
