#pragma once
// Measures and wraps text against one fixed high-resolution reference, so that the line
// breaks decided here hold on the screen, on paper and in PDF alike.
#include "report/Template.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <memory>
#include <vector>

namespace kalvo::report {

class TextMeasurer {
public:
    TextMeasurer();
    ~TextMeasurer();

    // Widths and heights in 0.1 mm.
    QStringList wrap(const QString& text, const FontSpec& font, double width, bool wordWrap);
    double lineHeight(const FontSpec& font);
    double width(const QString& text, const FontSpec& font);

    static QFont qfont(const FontSpec& spec); // the font at its point size, hinting off

private:
    struct Entry {
        FontSpec spec;
        std::unique_ptr<QFontMetricsF> metrics;
    };
    const QFontMetricsF& metrics(const FontSpec& font);
    void breakLongWord(const QString& word, const QFontMetricsF& m, double width, QStringList& lines,
                       QString& rest);

    QImage m_reference;
    std::vector<Entry> m_cache;
};

} // namespace kalvo::report
