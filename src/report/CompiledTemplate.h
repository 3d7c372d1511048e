#pragma once
// A template with its texts parsed, its bands linked into master, detail, group, header and
// footer relations, its datasets resolved and its aggregates given slots.
#include "report/Aggregates.h"
#include "report/Template.h"
#include "report/TextTemplate.h"

#include <optional>

namespace kalvo::report {

class DataSource;
class DataResolver;

struct CompiledObject {
    const ReportObject* object = nullptr;
    std::optional<TextTemplate> text; // Text objects
    int font = 0;                     // index in the document's font table
    int image = -1;                   // index in the document's image table
    bool mayDefer = false;            // uses TotalPages or a total not known yet
    bool positional = false;          // its text changes with the page or with the totals fed
    // Filled in by the layout: the font as its measurer numbers it, and its line height.
    int measured = 0;
    double lineHeight = 0;
};

struct CompiledBand {
    const Band* band = nullptr;
    std::vector<CompiledObject> objects;
    bool positionDependent = false; // its texts change with the page or with its own rows
    std::vector<size_t> byTop;      // its objects top to bottom (filled in by the layout)

    // Data bands
    DataSource* source = nullptr;
    std::vector<CompiledBand*> headers, footers, groups, details;
    // Group headers
    std::optional<Expression> condition;
    CompiledBand* groupFooter = nullptr;
};

class Document;

struct CompiledTemplate {
    std::vector<std::unique_ptr<CompiledBand>> bands;
    std::vector<CompiledBand*> topData; // master data bands in page order
    CompiledBand* title = nullptr;
    CompiledBand* pageHeader = nullptr;
    CompiledBand* columnHeader = nullptr;
    CompiledBand* summary = nullptr;
    CompiledBand* pageFooter = nullptr;

    // Throws kalvo::Error naming the band and object of a faulty expression.
    static std::unique_ptr<CompiledTemplate> compile(const Template& tpl, const DataResolver& data,
                                                     Aggregates& aggregates, Document& doc);
};

} // namespace kalvo::report
