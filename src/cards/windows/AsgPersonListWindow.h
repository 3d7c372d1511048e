#pragma once
// "ASG Tanımları": the names of the ASG persons (TBLAsgTan), recorded on debits and sale slips
// and used as a report filter. Its dataset is the session's asgPersons().
#include "cards/windows/DefinitionListWindow.h"

namespace kalvo::cards {

class AsgPersonListWindow : public DefinitionListWindow {
    Q_OBJECT
public:
    explicit AsgPersonListWindow(Session& session, QWidget* parent = nullptr);
};

} // namespace kalvo::cards
