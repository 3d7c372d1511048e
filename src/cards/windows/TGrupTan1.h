#pragma once
// "Grup Tanımları": the groups (TBLGrup) given to customer accounts and used as a report
// filter. Its dataset is the session's gruplar(). No "Kapat" button: the frame closes it.
#include "cards/windows/DefinitionListWindow.h"

namespace kalvo::cards {

class TGrupTan1 : public DefinitionListWindow {
    Q_OBJECT
public:
    explicit TGrupTan1(Session& session, QWidget* parent = nullptr);
};

} // namespace kalvo::cards
