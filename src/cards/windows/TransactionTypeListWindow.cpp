/*
 * Builds the transaction-type list window on the session's transactionTypes() dataset, with a
 * read-only Kod column and an editable description, and re-reads that dataset each time the main
 * menu opens the window.
 */
#include "cards/windows/TransactionTypeListWindow.h"

#include "app/Session.h"
#include "ui/CommandGuard.h"

using namespace Qt::StringLiterals;

namespace kalvo::cards {

using Nav = ui::RecordNavigator;

TransactionTypeListWindow::TransactionTypeListWindow(Session& session, QWidget* parent)
    : DefinitionListWindow(
          session, session.transactionTypes(),
          {.name = u"CariIslemTan1"_s,
           .caption = u"İşlem Tanımları"_s,
           .columns = {{.field = u"Id"_s, .caption = u"Kod"_s, .readOnly = true, .widthShare = 1},
                       {.field = u"CariIslem"_s, .caption = u"Tanım Açıklaması"_s, .widthShare = 4}},
           .emptyText = u"<Veri Yok>"_s,
           .buttons = Nav::Buttons(Nav::Moves | Nav::Editing | Nav::Refresh)},
          parent) {}

void TransactionTypeListWindow::showFromMenu() {
    // The requery runs through ui::guarded with the session's prompter, and it comes before
    // showWindow() so the window opens on the current rows.
    ui::guarded(m_session.prompter(), [this] { dataset().requery(); });
    showWindow();
}

} // namespace kalvo::cards
