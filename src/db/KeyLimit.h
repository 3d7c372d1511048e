#pragma once
// The largest key (Id) a company may hold. PostgreSQL's key columns are 32-bit integers and the
// columns that point at keys (RefId, KaynakId, …) are too on both stores: a key beyond this is
// refused wherever one is made or copied in, never cut to 32 bits.
#include <QtGlobal>

namespace kalvo::db {

constexpr qint64 kMaxKey = 2147483647;

} // namespace kalvo::db
