#pragma once
// The customer and stock finders as the windows that need an account or a stock item see them.
// The finder windows (CariBul1, StokBul1) implement these and register with the session, so a
// ledger entry, a slip or a collection asks
//
//     const AccountChoice a = session.customerFinder()->lookupByTitle(CustomerFinder::kLitre, typed);
//     header.setField(u"CariKod"_s, a.code); ...
//
// and never touches the finder's widgets. Every call sets the finder's search mode for its
// duration and sets it back to empty afterwards, also when it fails.
#include "base/Money.h"

#include <QString>

namespace kalvo {

// The account a finder's result list points at; all empty when it points at none.
struct AccountChoice {
    QString code;  // CariKod
    QString title; // CariUnv
    QString type;  // CariTipi
    QString group; // CariGrup1
    bool isEmpty() const { return code.isEmpty() && title.isEmpty(); }
};

// The stock item a finder's result list points at; empty texts and zeros when none.
struct StockChoice {
    QString code;    // StkKodu
    QString name;    // StkAciklama
    QString unit;    // StkBirim
    int vat = 0;     // StkKdv
    Money salePrice; // StkSatis
    bool isEmpty() const { return code.isEmpty() && name.isEmpty(); }
};

class CustomerFinder {
public:
    // Search modes: money accounts only, or litre and corporate accounts only.
    static inline const QString kMoney = QStringLiteral("TL");
    static inline const QString kLitre = QStringLiteral("Litre");

    virtual ~CustomerFinder() = default;

    // Enter in a code or title field: searches the accounts of the mode whose code (title)
    // starts with text ("%" and "_" are wildcards). Exactly one match is taken at once;
    // otherwise the finder opens with text in its code (title) box, modally, and its current
    // row when it closes is the choice (empty when it has none).
    virtual AccountChoice lookupByCode(const QString& mode, const QString& text) = 0;
    virtual AccountChoice lookupByTitle(const QString& mode, const QString& text) = 0;
    // A picker button: the finder opens modally with what it last held.
    virtual AccountChoice pick(const QString& mode) = 0;
    // The result list's current row now.
    virtual AccountChoice choice() const = 0;

    // The mode the finder's own search boxes use; empty switches them off.
    virtual void setMode(const QString& mode) = 0;
    virtual QString mode() const = 0;
};

class StockFinder {
public:
    virtual ~StockFinder() = default;

    // A line grid's lookup: the items whose code (name) starts with text; the other search box
    // is emptied. The finder opens modally only when more than one item matches; the choice is
    // then its current row (empty when nothing matched).
    virtual StockChoice lookupByCode(const QString& text) = 0;
    virtual StockChoice lookupByName(const QString& text) = 0;
    // The result list's current row now.
    virtual StockChoice choice() const = 0;
};

} // namespace kalvo
