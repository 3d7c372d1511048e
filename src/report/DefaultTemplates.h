#pragma once
// The templates shipped with the program, built into it as resources.
#include <QStringList>

namespace kalvo::report {

QStringList defaultTemplateNames(); // TahsilatFisi.frf, HesapRap.frf, ...
// Puts each shipped template into `folder`: one that is missing is copied; one the program put
// there earlier and nobody has changed since is replaced by this version's (so a new version's
// templates reach a shop); one the user redesigned, or that was not put there by the program, is
// never touched. What the program put there is remembered by content digest in the folder's
// `.kalvo-sablonlar`. Returns the names copied or replaced. Throws kalvo::Error (File) when a
// copy cannot be written.
QStringList installDefaultTemplates(const QString& folder);

} // namespace kalvo::report
