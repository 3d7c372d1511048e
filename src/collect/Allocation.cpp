/*
 * Implements the collection rules as plain arithmetic. Items are keyed by their Turkish-lowercased
 * code, and rests are measured against half a kuruş. planCollection() first sums each analysis
 * row's open quantity from the customer's lines. It then checks every amount against its row's
 * value and gathers the collected quantities per item. Last, it settles each item's sale lines
 * oldest first through allocateOldestFirst(), and adds whatever dust a line absorbed to the item's
 * last row.
 */
#include "collect/Allocation.h"

#include "base/Error.h"
#include "base/Kurus.h"
#include "db/TurkishText.h"

#include <QHash>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kalvo::collect {

namespace {

// One kuruş is a hundredth of kScale units, so kScale/200 is half a kuruş.
const Money kHalfKurus = Money::fromUnits(Money::kScale / 200);

bool isSale(const OpenLine& l) {
    return l.type == u"Satış"_s;
}

// The 0x1f separator keeps code and name from running together into another row's key.
QString rowKey(const QString& code, const QString& name) {
    return itemKey(code) + QChar(0x1f) + tr::lower(name);
}

} // namespace

std::optional<double> CollectionItem::quantity() const {
    if (!(price > Money())) {
        return std::nullopt;
    }
    return amount.toDouble() / price.toDouble();
}

QString itemKey(const QString& code) {
    return tr::lower(code);
}

// Zero or negative inputs are never dust, and neither is a product past Money's range. For
// example, 0.004 at 1.00 is worth 0.004, which is below 0.005, so it is dust.
bool isDust(double quantity, Money price) {
    if (!(price > Money()) || !(quantity > 0)) {
        return false;
    }
    const auto value = Money::tryFromDouble(quantity * price.toDouble());
    return value && *value < kHalfKurus;
}

bool isClosedRest(const OpenLine& line) {
    return isSale(line) && isDust(line.quantity - line.collected, line.price);
}

double analysisQuantity(const OpenLine& line) {
    // A non-sale line subtracts both its quantity and what was collected on it.
    return isSale(line) ? line.quantity - line.collected : -line.quantity - line.collected;
}

std::optional<Money> openValue(double open, Money price) {
    const auto value = Money::tryFromDouble(open * price.toDouble());
    if (!value) {
        return std::nullopt;
    }
    try {
        return toKurus(*value);
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<double> collectedQuantity(double open, Money price, Money amount) {
    if (!(price > Money())) {
        return std::nullopt;
    }
    // An amount equal to the rounded value settles the exact open quantity. For example, open 2.5
    // at 0.333 is worth 0.83, and 0.83 ÷ 0.333 would give about 2.4925. A zero amount skips this
    // check so that a row worth 0 does not collect its open quantity.
    if (!amount.isZero() && openValue(open, price) == amount) {
        return open;
    }
    return amount.toDouble() / price.toDouble();
}

QVector<Settlement> allocateOldestFirst(const QVector<OpenLine>& lines, double quantity, Money price) {
    QVector<Settlement> out;
    double left = quantity;
    for (const OpenLine& l : lines) {
        // Once the quantity is used up, no later line gets a settlement.
        if (!(left > 0)) {
            break;
        }
        const double open = l.quantity - l.collected;
        Settlement s;
        s.lineId = l.id;
        s.collectedBefore = l.collected;
        s.openBefore = open;
        const double rest = open - left;
        // For example, open 5 with 4.9999 left at 2.00 leaves 0.0001, worth 0.0002, so the line
        // closes.
        s.full = !(rest > 0) || isDust(rest, price) || isDust(rest, l.price);
        s.collectedAfter = s.full ? l.quantity : l.collected + left; // in full: no noise of adding back
        // What the line took beyond the quantity, unless that is only the noise of subtracting
        // doubles (the last of lines collected in full).
        s.dust = s.full && rest > 1e-9 * std::max(1.0, open) ? rest : 0.0;
        // A full line uses up its open quantity, with the remainder clamped at 0 when the line
        // absorbed dust. A partly settled line takes everything that was left.
        left = s.full ? std::max(left - open, 0.0) : 0;
        out.append(s);
    }
    return out;
}

double ItemPlan::dust() const {
    double sum = 0;
    for (const Settlement& s : settlements) {
        sum += s.dust;
    }
    return sum;
}

std::variant<CollectionPlan, BeyondOpen> planCollection(const QVector<OpenLine>& open,
                                                        const QVector<CollectionItem>& rows) {
    // What each analysis row holds open, and each item's open sale lines in Id order.
    QHash<QString, double> rowOpen;
    QHash<QString, QVector<OpenLine>> saleLines;
    for (const OpenLine& l : open) {
        // Purchases lower their row's open quantity, but only sales are settled.
        rowOpen[rowKey(l.code, l.name)] += analysisQuantity(l);
        if (isSale(l)) {
            saleLines[itemKey(l.code)].append(l);
        }
    }

    CollectionPlan plan;
    plan.rowQuantities.fill(0.0, rows.size());
    QHash<QString, int> itemIndex; // item key → index into plan.items
    QHash<QString, int> lastRow;   // item key → its last row with an amount
    for (int i = 0; i < rows.size(); ++i) {
        const CollectionItem& row = rows[i];
        if (!(row.amount > Money())) {
            continue;
        }
        const double rowOpenQuantity = rowOpen.value(rowKey(row.code, row.name));
        const auto value = openValue(rowOpenQuantity, row.price);
        // A row without a price collects 0 here.
        const double q = collectedQuantity(rowOpenQuantity, row.price, row.amount).value_or(0.0);
        // An amount above the row's value, or a value past money's range, stops the whole plan at
        // the first such row.
        if (!value || row.amount > *value) {
            return BeyondOpen{i, q, rowOpenQuantity};
        }
        plan.rowQuantities[i] = q;
        const QString key = itemKey(row.code);
        auto it = itemIndex.find(key);
        if (it == itemIndex.end()) {
            // The item's first row with an amount fixes the code and the price used for the
            // allocation.
            it = itemIndex.insert(key, static_cast<int>(plan.items.size()));
            plan.items.append(ItemPlan{row.code, row.price, 0, {}});
        }
        plan.items[*it].quantity += q;
        lastRow.insert(key, i);
    }

    for (ItemPlan& item : plan.items) {
        const QString key = itemKey(item.code);
        item.settlements = allocateOldestFirst(saleLines.value(key), item.quantity, item.price);
        // The collection lines record what was settled: a rest settled as dust goes to the
        // item's last row.
        plan.rowQuantities[lastRow.value(key)] += item.dust();
    }
    return plan;
}

} // namespace kalvo::collect
