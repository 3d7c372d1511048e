#pragma once
// Printing a prepared Document on a printer the user chose.
#include "report/Document.h"

class QPrinter;

namespace kalvo::report {

// Pages fromPage..toPage (1-based; 0 means from the first or to the last). Throws kalvo::Error
// when the printer cannot be opened.
void printDocument(const Document& doc, QPrinter& printer, int fromPage = 0, int toPage = 0);

} // namespace kalvo::report
