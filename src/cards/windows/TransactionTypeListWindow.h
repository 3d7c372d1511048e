#pragma once
// "İşlem Tanımları": the transaction types (TBLCariTan) offered when a debit, credit or
// collection is entered. Its dataset is the session's transactionTypes().
#include "cards/windows/DefinitionListWindow.h"

namespace kalvo::cards {

class TransactionTypeListWindow : public DefinitionListWindow {
    Q_OBJECT
public:
    explicit TransactionTypeListWindow(Session& session, QWidget* parent = nullptr);

    // The main menu's command: reads the table again (another workstation may have changed
    // it), then shows the window.
    void showFromMenu();
};

} // namespace kalvo::cards
