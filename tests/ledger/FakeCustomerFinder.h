#pragma once
// A customer finder for the entry windows' tests: records how it was asked and answers with a
// scripted account. The finder's own searching is tested with the finder.
#include "app/Finders.h"

#include <QStringList>

namespace kalvo::test {

class FakeCustomerFinder : public CustomerFinder {
public:
    AccountChoice answer;
    QStringList calls; // "code:TL:12", "title:TL:Ah", "pick:TL"

    AccountChoice lookupByCode(const QString& mode, const QString& text) override {
        calls << QStringLiteral("code:") + mode + u':' + text;
        return answer;
    }
    AccountChoice lookupByTitle(const QString& mode, const QString& text) override {
        calls << QStringLiteral("title:") + mode + u':' + text;
        return answer;
    }
    AccountChoice pick(const QString& mode) override {
        calls << QStringLiteral("pick:") + mode;
        return answer;
    }
    AccountChoice choice() const override { return answer; }
    void setMode(const QString& mode) override { m_mode = mode; }
    QString mode() const override { return m_mode; }

private:
    QString m_mode;
};

} // namespace kalvo::test
