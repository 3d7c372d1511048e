#pragma once
// "ASG Tanımları": the names of the ASG persons (TBLAsgTan), recorded on debits and sale slips
// and used as a report filter. Its dataset is the session's asgTanimlari().
#include "cards/windows/DefinitionListWindow.h"

namespace kalvo::cards {

class TASGTanim1 : public DefinitionListWindow {
    Q_OBJECT
public:
    explicit TASGTanim1(Session& session, QWidget* parent = nullptr);
};

} // namespace kalvo::cards
