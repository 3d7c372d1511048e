#pragma once
// Finders for the slip window tests: they search the company as the real finders do, but never
// show a window; the test sets what a user would pick when several rows match.
#include "app/Finders.h"
#include "db/Connection.h"

#include <QStringList>

namespace kalvo::test {

class FakeCustomerFinder : public CustomerFinder {
public:
    explicit FakeCustomerFinder(db::Connection& c) : m_c(c) {}
    AccountChoice lookupByCode(const QString& mode, const QString& text) override {
        return find(mode, QStringLiteral("CariKod"), text);
    }
    AccountChoice lookupByTitle(const QString& mode, const QString& text) override {
        return find(mode, QStringLiteral("CariUnv"), text);
    }
    AccountChoice pick(const QString& mode) override {
        calls << QStringLiteral("pick ") + mode;
        return picked;
    }
    AccountChoice choice() const override { return last; }
    void setMode(const QString& mode) override { m_mode = mode; }
    QString mode() const override { return m_mode; }

    QStringList calls;
    AccountChoice picked; // what the user picks when the finder is shown
    AccountChoice last;

private:
    AccountChoice find(const QString& mode, const QString& column, const QString& text);
    db::Connection& m_c;
    QString m_mode;
};

class FakeStockFinder : public StockFinder {
public:
    explicit FakeStockFinder(db::Connection& c) : m_c(c) {}
    StockChoice lookupByCode(const QString& text) override { return find(QStringLiteral("StkKodu"), text); }
    StockChoice lookupByName(const QString& text) override {
        return find(QStringLiteral("StkAciklama"), text);
    }
    StockChoice choice() const override { return last; }

    QStringList calls;
    int pickRow = 0; // the row the user picks when several match
    StockChoice last;

private:
    StockChoice find(const QString& column, const QString& text);
    db::Connection& m_c;
};

} // namespace kalvo::test
