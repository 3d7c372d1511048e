#pragma once
// "Grup Tanımları": the groups (TBLGrup) given to customer accounts and used as a report
// filter. Its dataset is the session's groups(). No "Kapat" button: the frame closes it.
#include "cards/windows/DefinitionListWindow.h"

namespace kalvo::cards {

class GroupListWindow : public DefinitionListWindow {
    Q_OBJECT
public:
    explicit GroupListWindow(Session& session, QWidget* parent = nullptr);
};

} // namespace kalvo::cards
