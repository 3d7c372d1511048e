#pragma once
// Measures and wraps text against one fixed high-resolution reference, so that the line
// breaks decided here hold on the screen, on paper and in PDF alike.
#include "report/Template.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <deque>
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
    double ascent(const FontSpec& font);
    double width(const QString& text, const FontSpec& font);
    // Cuts `text` to `width`, ending it with an ellipsis when anything was cut.
    QString elide(const QString& text, const FontSpec& font, double width);
    // The lines of `text` in a box of `width` x `height`: wrapped, and when `grow` is false no
    // more lines than fit (a one-line box shows its text cut short rather than wrapped).
    QStringList fit(const QString& text, const FontSpec& font, double width, double height, bool wordWrap,
                    bool grow);

    static QFont qfont(const FontSpec& fontSpec); // the font at its point size, hinting off

    // The same for a font named by the number font() gives it, for texts measured row after
    // row without looking their font up each time.
    int font(const FontSpec& font);
    double lineHeight(int font);
    double ascent(int font);
    double width(QStringView text, int font);
    // Whether fit() gives `text` as its one line as it is: no line break, and when wrapping it
    // is on no wider than `width`.
    bool fitsOneLine(QStringView text, int font, double width, bool wordWrap);

private:
    // Advances of the Latin letters (Turkish included) are kept per font: text made only of
    // them is measured by adding them up, which is much quicker than shaping it each time.
    static constexpr int TableSize = 0x250;
    struct Entry {
        FontSpec fontSpec;
        std::unique_ptr<QFontMetricsF> metrics;
        double lineSpacing = 0, ascent = 0; // of the metrics, asked for every cell
        std::vector<float> advances;
    };
    Entry& entry(const FontSpec& font);
    const QFontMetricsF& metrics(const FontSpec& font) { return *entry(font).metrics; }
    double advance(Entry& e, QStringView text);
    void breakLongWord(const QString& word, Entry& e, double width, QStringList& lines, QString& rest);

    QImage m_reference;
    std::deque<Entry> m_cache; // entries stay where they are while others are added
};

} // namespace kalvo::report
