/*
 * Builds one tool button for each flag in the chosen set, in the order of kButtons, with an icon
 * painted in code. Each click goes through click(), which checks canDo() against the dataset's
 * open state, current row, row count, read-only flag and editing state. It then calls run() to act
 * on the dataset and afterwards refreshes every button's enabled state. The same refresh runs
 * whenever the dataset signals an open, close, reset, scroll, row insert, row removal or state
 * change.
 */
#include "ui/RecordNavigator.h"

#include "base/Error.h"
#include "base/Prompter.h"
#include "db/Dataset.h"
#include "ui/DataSource.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace kalvo::ui {

namespace {

// One entry per button: its flag, the object name given to its QToolButton, and its tooltip.
struct ButtonInfo {
    RecordNavigator::Button button;
    const char* name;
    QString tip;
};

// Buttons are laid out left to right in this order, whatever the order of the flags passed in.
const ButtonInfo kButtons[] = {
    {RecordNavigator::First, "First", u"İlk"_s},
    {RecordNavigator::PriorPage, "PriorPage", u"Önceki Sayfa"_s},
    {RecordNavigator::Prior, "Prior", u"Önceki"_s},
    {RecordNavigator::Next, "Next", u"Sonraki"_s},
    {RecordNavigator::NextPage, "NextPage", u"Sonraki Sayfa"_s},
    {RecordNavigator::Last, "Last", u"Son"_s},
    {RecordNavigator::Insert, "Insert", u"Ekle"_s},
    {RecordNavigator::Delete, "Delete", u"Sil"_s},
    {RecordNavigator::Edit, "Edit", u"Düzenle"_s},
    {RecordNavigator::Post, "Post", u"Kaydet"_s},
    {RecordNavigator::Cancel, "Cancel", u"İptal"_s},
    {RecordNavigator::Refresh, "Refresh", u"Yenile"_s},
};

// The glyphs are drawn rather than loaded so that the kit needs no image files.
QPolygonF triangle(double x, double pointingRight) {
    // The sign of pointingRight picks the direction. Each triangle is 6 units wide and runs from y
    // 4 to y 12 in the 16-unit drawing space.
    return pointingRight > 0 ? QPolygonF({QPointF(x, 4), QPointF(x + 6, 8), QPointF(x, 12)})
                             : QPolygonF({QPointF(x + 6, 4), QPointF(x, 8), QPointF(x + 6, 12)});
}

QIcon glyph(RecordNavigator::Button button) {
    const QColor move(0x1f, 0x4e, 0x8c);
    const QColor add(0x2e, 0x7d, 0x32);
    const QColor remove(0xc6, 0x28, 0x28);
    // Drawn on 32×32 pixels at scale 2, then marked with device pixel ratio 2, so the icon is
    // 16×16 logical pixels and sharp on high-density screens.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    auto fillShape = [&p](const QPolygonF& shape, const QColor& c) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPolygon(shape);
    };
    auto line = [&p](const QColor& c, double width) {
        p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
    };
    switch (button) {
    case RecordNavigator::First:
        p.fillRect(QRectF(3, 4, 1.8, 8), move);
        fillShape(triangle(5.5, -1), move);
        break;
    case RecordNavigator::PriorPage:
        fillShape(triangle(2, -1), move);
        fillShape(triangle(7, -1), move);
        break;
    case RecordNavigator::Prior:
        fillShape(triangle(5, -1), move);
        break;
    case RecordNavigator::Next:
        fillShape(triangle(5, 1), move);
        break;
    case RecordNavigator::NextPage:
        fillShape(triangle(3, 1), move);
        fillShape(triangle(8, 1), move);
        break;
    case RecordNavigator::Last:
        fillShape(triangle(4.5, 1), move);
        p.fillRect(QRectF(11.2, 4, 1.8, 8), move);
        break;
    case RecordNavigator::Insert:
        line(add, 2.2);
        p.drawLine(QPointF(8, 3.5), QPointF(8, 12.5));
        p.drawLine(QPointF(3.5, 8), QPointF(12.5, 8));
        break;
    case RecordNavigator::Delete:
        line(remove, 2.2);
        p.drawLine(QPointF(3.5, 8), QPointF(12.5, 8));
        break;
    case RecordNavigator::Edit:
        fillShape(QPolygonF({QPointF(3, 11), QPointF(8, 5), QPointF(13, 11)}), move);
        break;
    case RecordNavigator::Post:
        line(add, 2.2);
        p.drawPolyline(QPolygonF({QPointF(3.5, 8.5), QPointF(6.5, 11.5), QPointF(12.5, 4.5)}));
        break;
    case RecordNavigator::Cancel:
        line(remove, 2.2);
        p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
        p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
        break;
    case RecordNavigator::Refresh: {
        line(move, 1.8);
        // Angles are in sixteenths of a degree: the arc starts at 100° and spans 280°, leaving an
        // 80° gap at the top right where the arrowhead below is drawn.
        p.drawArc(QRectF(3.5, 3.5, 9, 9), 100 * 16, 280 * 16);
        fillShape(QPolygonF({QPointF(7, 1.5), QPointF(10.5, 3.8), QPointF(7, 6)}), move);
        break;
    }
    }
    p.end();
    pm.setDevicePixelRatio(2);
    return QIcon(pm);
}

} // namespace

RecordNavigator::RecordNavigator(DataSource& source, Prompter& prompter, Buttons buttons, QWidget* parent)
    : QWidget(parent), m_source(&source), m_prompter(prompter), m_deleteQuestion(u"Kayıt silinsin mi?"_s) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    // Only flagged buttons are made, and m_buttons is keyed by the flag, so button() gives null
    // for the others.
    for (const ButtonInfo& info : kButtons) {
        if (!buttons.testFlag(info.button)) {
            continue;
        }
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(info.name));
        b->setIcon(glyph(info.button));
        b->setIconSize(QSize(16, 16));
        b->setToolTip(info.tip);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        const Button which = info.button;
        connect(b, &QToolButton::clicked, this, [this, which] { click(which); });
        layout->addWidget(b);
        m_buttons.insert(which, b);
    }
    // True when any one of the five editing flags is in the set.
    if (buttons & Editing) {
        source.attach(this);
    }
    // Only the dataset the source holds at this point is connected. With none, the buttons keep
    // the state set by the updateButtons() call below.
    if (db::Dataset* ds = source.dataset()) {
        for (auto signal : {&db::Dataset::opened, &db::Dataset::closed, &db::Dataset::reset}) {
            connect(ds, signal, this, &RecordNavigator::updateButtons);
        }
        connect(ds, &db::Dataset::afterScroll, this, &RecordNavigator::updateButtons);
        connect(ds, &db::Dataset::rowInserted, this, &RecordNavigator::updateButtons);
        connect(ds, &db::Dataset::rowRemoved, this, &RecordNavigator::updateButtons);
        connect(ds, &db::Dataset::stateChanged, this, &RecordNavigator::updateButtons);
    }
    updateButtons();
}

QToolButton* RecordNavigator::button(Button which) const {
    return m_buttons.value(which);
}

bool RecordNavigator::canDo(Button which) const {
    const db::Dataset* ds = m_source ? m_source->dataset() : nullptr;
    if (!ds || !ds->isOpen()) {
        return false;
    }
    const int row = ds->currentRow();
    const int count = ds->rowCount();
    const bool updatable = !ds->isReadOnly();
    switch (which) {
    case First:
    case PriorPage:
    case Prior:
        // With no current row (-1) or on the first row, the backward moves are disabled.
        return row > 0;
    case Next:
    case NextPage:
    case Last:
        // With 5 rows, row 4 disables the forward moves, and so does row -1.
        return row >= 0 && row < count - 1;
    case Insert:
        return updatable;
    case Delete:
        return updatable && row >= 0;
    case Edit:
        // Edit is off while a row is already being edited, and Post and Cancel are on only then.
        return updatable && row >= 0 && !ds->isEditing();
    case Post:
    case Cancel:
        return ds->isEditing();
    case Refresh:
        return true;
    }
    return false;
}

void RecordNavigator::updateButtons() {
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
        // The hash keys are stored as int and are cast back to the flag for canDo().
        it.value()->setEnabled(canDo(static_cast<Button>(it.key())));
    }
}

void RecordNavigator::click(Button which) {
    // A button outside the set, or one canDo() refuses, does nothing, even when called from code.
    if (!m_buttons.contains(which) || !canDo(which)) {
        return;
    }
    try {
        // Only Error is caught and shown. The buttons are refreshed after a success or an Error,
        // since a failed post or delete can leave the dataset in a new state.
        run(which);
    } catch (const Error& e) {
        m_prompter.error(e.message());
    }
    updateButtons();
}

void RecordNavigator::run(Button which) {
    db::Dataset& ds = *m_source->dataset();
    switch (which) {
    case First:
        ds.first();
        break;
    case PriorPage:
        // Clamped at the first row: from row 3 with page size 10 it goes to row 0.
        ds.setCurrentRow(std::max(0, ds.currentRow() - m_pageSize));
        break;
    case Prior:
        ds.prior();
        break;
    case Next:
        ds.next();
        break;
    case NextPage:
        // Clamped at the last row: with 25 rows, from row 20 with page size 10 it goes to min(24,
        // 30) = 24.
        ds.setCurrentRow(std::min(ds.rowCount() - 1, ds.currentRow() + m_pageSize));
        break;
    case Last:
        ds.last();
        break;
    case Insert:
        ds.insert();
        break;
    case Delete:
        // An empty question deletes without asking, and a "no" answer leaves the row alone.
        if (m_deleteQuestion.isEmpty() ||
            m_prompter.ask(m_deleteQuestion, u"Dikkat"_s, Prompter::Icon::Question)) {
            ds.remove();
        }
        break;
    case Edit:
        ds.edit();
        break;
    case Post:
        ds.post();
        break;
    case Cancel:
        ds.cancel();
        break;
    case Refresh: {
        // The key value of the current row is kept before requery and located afterwards. Without
        // a key field, or with a null key value, the row stays wherever requery leaves it.
        const QString key = ds.keyField();
        const QVariant at = key.isEmpty() ? QVariant() : ds.field(key);
        ds.requery();
        if (!at.isNull()) {
            ds.locate(key, at);
        }
        break;
    }
    }
}

} // namespace kalvo::ui
