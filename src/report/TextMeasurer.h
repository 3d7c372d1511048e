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
    // Cuts `text` to `width`, ending it with an ellipsis when anything was cut.
    QString elide(const QString& text, const FontSpec& font, double width);
    // The lines of `text` in a box of `width` x `height`: wrapped, and when `grow` is false no
    // more lines than fit (a one-line box shows its text cut short rather than wrapped).
    QStringList fit(const QString& text, const FontSpec& font, double width, double height, bool wordWrap,
                    bool grow);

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
