#pragma once
// The templates shipped with the program, built into it as resources.
#include <QStringList>

namespace kalvo::report {

QStringList defaultTemplateNames(); // TahsilatFisi.frf, HesapRap.frf, ...
// Copies each shipped template that is missing from `folder`; a file already there (perhaps
// redesigned by the user) is never overwritten. Returns the names copied. Throws
// kalvo::Error (File) when a copy cannot be written.
QStringList installDefaultTemplates(const QString& folder);

} // namespace kalvo::report
