#pragma once
// Which collections settled a slip's lines. A sale whose lines a collection settled is part of
// that collection's allocation: it may not be deleted or moved to another customer until those
// collections are reversed (deleted in the slip list, newest first).
#include <QString>
#include <QVector>

namespace kalvo::db {
class Connection;
}

namespace kalvo::slips {

// The collections (still stored) that settled any line of slip `slipId`, newest first: from
// the lines' undo rows and their current source. Read inside the caller's transaction, after
// the caller has locked the lines.
QVector<int> settlingCollections(db::Connection& c, int slipId);

// "000012 ve 000009 nolu tahsilat fişleri" / "000012 nolu tahsilat fişi"; names "tahsilat"
// alone when none is stored any more (an older version's settlement).
QString collectionsText(const QVector<int>& ids);

} // namespace kalvo::slips
