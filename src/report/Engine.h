#pragma once
// Lays a template out over its datasets into a Document in one pass.
#include "report/Document.h"
#include "report/Template.h"

#include <QDateTime>
#include <functional>
#include <memory>

namespace kalvo::report {

class DataSource;

// Finds a dataset by the name a template uses: plain (frDBDataSet1) or qualified
// (HesapRap1.frDBDataSet1). Returns null when there is none.
class DataResolver {
public:
    virtual ~DataResolver() = default;
    virtual DataSource* find(const QString& name) const = 0;
};

// Called each time a data band moves its dataset to a row, before the row prints, so that
// the caller can re-open the detail datasets for that master row.
using RowHook = std::function<void(const QString& dataset, const DataSource& row)>;

class Engine {
public:
    // A template that prints a page or more for every row (a text of thousands of lines, a
    // band taller than the page) must not fill the memory: preparing stops with an error here.
    static constexpr int MaxPages = 10000;

    Engine(const Template& tpl, const DataResolver& data);
    ~Engine();

    void setTitle(const QString& title);
    void setRowHook(RowHook hook);
    void setNow(const QDateTime& now); // Date and Time; the clock by default

    // Throws kalvo::Error for a faulty expression in the template and beyond MaxPages.
    Document run();

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kalvo::report
