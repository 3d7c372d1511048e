/*
 * Configures the group list on the shared definition-list window: one "Grup" column that takes all
 * the width, over the session's groups dataset, with every navigator button and no "Kapat" action.
 */
#include "cards/windows/GroupListWindow.h"

#include "app/Session.h"

using namespace Qt::StringLiterals;

namespace kalvo::cards {

GroupListWindow::GroupListWindow(Session& session, QWidget* parent)
    : DefinitionListWindow(session, session.groups(),
                           {.name = u"GrupTan1"_s,
                            .caption = u"Grup Tanımları"_s,
                            .columns = {{.field = u"Grup"_s, .caption = u"Grup"_s, .widthShare = 1}},
                            .emptyText = u"<Gruplar>"_s,
                            .buttons = ui::RecordNavigator::Buttons(ui::RecordNavigator::AllButtons),
                            .closeButton = false},
                           parent) {}

} // namespace kalvo::cards
