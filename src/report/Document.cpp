/*
 * Implements the document's font table and its per-page text listing.
 */
#include "report/Document.h"

namespace kalvo::report {

int Document::fontIndex(const FontSpec& font) {
    // A linear search keeps equal fonts under one index; an unseen font is appended.
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i] == font) {
            return int(i);
        }
    }
    fonts.push_back(font);
    return int(fonts.size()) - 1;
}

QStringList Document::pageTexts(int page) const {
    QStringList out;
    // An out-of-range page gives an empty list.
    if (page < 0 || page >= pageCount()) {
        return out;
    }
    for (const Primitive& p : pages[page].items) {
        if (p.kind == PrimitiveKind::Text) {
            out.append(p.text);
        }
    }
    return out;
}

} // namespace kalvo::report
