#pragma once
// The main toolbar's pictures, drawn rather than shipped as files.
#include <QIcon>

namespace kalvo::shell {

enum class ToolbarPicture { Slips, Ledger, Customer, Stock, Exit };

QIcon toolbarIcon(ToolbarPicture picture);

} // namespace kalvo::shell
