#pragma once
// Showing a window's report in the preview window.
class QWidget;

namespace kalvo {
class Prompter;
}

namespace kalvo::report {

class Report;

// Lays the report out and shows it modally, from its first page on: the rest is laid out
// behind it (the page count reads "…", printing and export wait), and closing the window
// stops it. Returns when the user closes the preview. The preview's messages go through
// `prompter`, or through message boxes of its own when none is given. Throws kalvo::Error for a
// faulty expression.
void showPreview(Report& report, QWidget* parent, Prompter& prompter);
void showPreview(Report& report, QWidget* parent);

} // namespace kalvo::report
