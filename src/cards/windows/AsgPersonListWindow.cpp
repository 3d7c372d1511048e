/*
 * Sets up the ASG persons list as a definition list over the session's asgPersons() dataset.
 */
#include "cards/windows/AsgPersonListWindow.h"

#include "app/Session.h"

using namespace Qt::StringLiterals;

namespace kalvo::cards {

using Nav = ui::RecordNavigator;

// Id is read-only, so only names are typed. The name column gets four width shares to the code
// column's one.
AsgPersonListWindow::AsgPersonListWindow(Session& session, QWidget* parent)
    : DefinitionListWindow(
          session, session.asgPersons(),
          {.name = u"ASGTanim1"_s,
           .caption = u"ASG Tanımları"_s,
           .columns = {{.field = u"Id"_s, .caption = u"Kod"_s, .readOnly = true, .widthShare = 1},
                       {.field = u"AdiSoyadi"_s, .caption = u"Adı Soyadı"_s, .widthShare = 4}},
           .emptyText = u"<Veri Yok>"_s,
           .buttons = Nav::Buttons(Nav::Moves | Nav::Editing | Nav::Refresh)},
          parent) {}

} // namespace kalvo::cards
