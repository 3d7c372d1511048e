#pragma once
// What a collection settles, worked out from plain values before anything is written: the
// oldest-first allocation of each item's collected quantity over the customer's open sale
// lines. Pure functions, no database; the save writes what planCollection() returns.
//
// The rules, in one place:
// - An analysis row's value ("Tutar") is its open quantity at the row's price, rounded half
//   away from zero to kuruş. An amount equal to that value collects the row's open quantity
//   exactly; less collects amount ÷ price; more is refused, naming the row.
// - Rows of one item (codes equal the way the database compares them: Turkish case folding)
//   are allocated as one quantity, so a line is settled at most once per collection.
// - A line is settled oldest (lowest Id) first: in full while the quantity lasts, then one in
//   part. A line whose open rest would be worth less than half a kuruş (at the collection's
//   price or at the line's own price) is settled in full instead: no line is left open by dust.
// - Such rests left by earlier versions count as closed: isClosedRest() lines are left out of
//   the analysis and of every allocation.
#include "base/Money.h"

#include <QString>
#include <QVector>
#include <optional>
#include <variant>

namespace kalvo::collect {

// One open line of the customer (sale or purchase) as the analysis saw it.
struct OpenLine {
    int id = 0;
    QString code;     // StokKod
    QString type;     // IslemTuru
    double quantity;  // StokMiktar
    double collected; // StokKMiktar
    QString name;     // StokAdi: the analysis makes one row per item and name
    Money price;      // StokBFiyat: the line's own unit price
    friend bool operator==(const OpenLine&, const OpenLine&) = default;
};

// One analysis row as the save takes it.
struct CollectionItem {
    QString code;  // StokKod
    QString name;  // StokAdi
    QString unit;  // StkBirim
    QString group; // StkGrup
    int vat = 0;   // StkKdv
    Money price;   // Satis: the collection's price for the item
    Money amount;  // YeniTutar, whole kuruş
    // amount ÷ price; nothing without a price. A row collected in full settles its open
    // quantity instead (collectedQuantity()).
    std::optional<double> quantity() const;
};

// The key two codes share when the database takes them for the same item.
QString itemKey(const QString& code);
// True when `quantity` at `price` is worth less than half a kuruş (and the price is above 0).
bool isDust(double quantity, Money price);
// An open rest that counts as closed: worth less than half a kuruş at the line's own price.
bool isClosedRest(const OpenLine& line);
// A line's part in its analysis row's "Miktar": a sale adds its open quantity, a purchase
// from the customer takes its quantity away.
double analysisQuantity(const OpenLine& line);
// The row's value ("Tutar"): open × price rounded to kuruş; nothing past money's range.
std::optional<Money> openValue(double open, Money price);
// "Yeni Miktar": the row's open quantity when amount is its whole value, else amount ÷ price;
// nothing without a price.
std::optional<double> collectedQuantity(double open, Money price, Money amount);

// What one settlement writes on a sale line.
struct Settlement {
    int lineId = 0;
    bool full = false;
    double collectedBefore = 0; // K
    double collectedAfter = 0;  // the new StokKMiktar
    double openBefore = 0;
    double dust = 0; // the rest settled with the line because it was worth less than half a kuruş
};
// Settles quantity over lines (one item's open sale lines, oldest first), valuing rests at
// price: in full while it lasts, then one line in part, unless its rest would be dust.
QVector<Settlement> allocateOldestFirst(const QVector<OpenLine>& lines, double quantity, Money price);

// The allocation of one item (every analysis row of its code).
struct ItemPlan {
    QString code; // as the first of its rows writes it
    Money price;  // the collection's price: that of its first row with an amount
    double quantity = 0;
    QVector<Settlement> settlements;
    double dust() const; // what the settlements took beyond the quantity, as dust
};
struct CollectionPlan {
    QVector<double> rowQuantities; // per request row: the quantity its collection line records
    QVector<ItemPlan> items;       // in the order of their first row
};
// Why a plan cannot be made: the row (0-based) whose amount is above its open value.
struct BeyondOpen {
    int row = -1;
    double collected = 0; // amount ÷ price
    double open = 0;      // the row's open quantity
};

// The whole allocation of a collection over the customer's open lines (sales and purchases,
// closed rests already left out), or the first row collecting more than is open. Rows with
// no amount take no part; every row with an amount must have a price above 0.
std::variant<CollectionPlan, BeyondOpen> planCollection(const QVector<OpenLine>& open,
                                                        const QVector<CollectionItem>& rows);

} // namespace kalvo::collect
