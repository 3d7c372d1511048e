#pragma once
// The searches of the customer and stock finders, apart from their windows: which statement a
// search box runs in which mode, and reading the chosen row. The typed text is bound as a
// parameter followed by "%": "%" and "_" typed by the user stay wildcards, an apostrophe is just
// a character. The search index narrows a text of three or more characters (db/SearchIndex.h);
// the rows found are those of the LIKE all the same.
#include "app/Finders.h"

#include <QString>

namespace kalvo::db {
class Dataset;
}

namespace kalvo::cards {

class CustomerSearch {
public:
    enum class Box { Code, Title };

    // The statement a box runs in a mode (compared exactly); empty when the mode searches nothing.
    static QString statement(Box box, const QString& mode);
    // Gives the result list the box's statement for text and opens it. False, and the list is
    // left as it was, when the mode searches nothing.
    static bool run(db::Dataset& results, Box box, const QString& mode, const QString& text);
    // CariKod, CariUnv, CariTipi and CariGrup1 of the current row; empty without one.
    static AccountChoice choice(const db::Dataset& results);
};

class StockSearch {
public:
    enum class Box { Code, Name };

    static QString statement(Box box);
    // Gives the result list the box's statement for text and opens it.
    static void run(db::Dataset& results, Box box, const QString& text);
    // StkKodu, StkAciklama, StkBirim, StkKdv and StkSatis of the current row; empty without one.
    static StockChoice choice(const db::Dataset& results);
};

} // namespace kalvo::cards
