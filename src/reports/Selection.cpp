/*
 * Builds the single frSecim row from the options. periodText and choicesText make its two texts,
 * and singleAccount decides its Hesap value from a report's rows.
 */
#include "reports/Selection.h"

using namespace Qt::StringLiterals;

namespace kalvo::reports {

// This order must match the values row() appends.
QStringList Selection::columns() {
    return {u"Donem"_s,     u"Baslangic"_s, u"Bitis"_s, u"Unvan"_s,    u"Grup"_s, u"Asg"_s,
            u"IslemTuru"_s, u"Tipi"_s,      u"Islem"_s, u"Kosullar"_s, u"Hesap"_s};
}

QString Selection::periodText(const QDate& start, const QDate& end) {
    const QString form = u"dd.MM.yyyy"_s;
    if (start.isValid() && end.isValid()) {
        return start.toString(form) + u" - "_s + end.toString(form);
    }
    if (start.isValid()) {
        return start.toString(form) + u" tarihinden itibaren"_s;
    }
    if (end.isValid()) {
        return end.toString(form) + u" tarihine kadar"_s;
    }
    return u"Tüm tarihler"_s;
}

QString Selection::choicesText() const {
    const std::pair<QString, const QString*> parts[] = {{u"Ünvan"_s, &title}, {u"Grup"_s, &group},
                                                        {u"ASG"_s, &asg},     {u"İşlem Türü"_s, &kind},
                                                        {u"Tipi"_s, &type},   {u"İşlem"_s, &islem}};
    QStringList set;
    for (const auto& [label, value] : parts) {
        // Fields that isAll reads as no condition are left out, and the rest are trimmed and
        // joined by three spaces. Title " ahmet" with group "Tümü" gives "Ünvan: ahmet".
        if (!isAll(*value)) {
            set << label + u": "_s + value->trimmed();
        }
    }
    return set.join(u"   "_s);
}

Rows Selection::row() const {
    auto rows = std::make_shared<db::ResultSet>();
    rows->columns = columns();
    auto date = [](const QDate& d) {
        // An empty date field still gives a QDate-typed null, so the column keeps its type.
        return d.isValid() ? QVariant(d) : QVariant(QMetaType(QMetaType::QDate));
    };
    rows->rows.append({periodText(start, end), date(start), date(end), title, group, asg, kind, type, islem,
                       choicesText(), account});
    return rows;
}

QString singleAccount(const db::ResultSet& rows) {
    const int code = rows.columnIndex(u"CariKod"_s);
    const int title = rows.columnIndex(u"CariUnv"_s);
    const int kind = rows.columnIndex(u"IslemTuru"_s);
    // Without both the code and title columns no account can be named.
    if (code < 0 || title < 0) {
        return {};
    }
    QString found;
    for (const auto& row : rows.rows) {
        if (kind >= 0 && row.value(kind).toString() == u"Devir"_s) {
            continue;
        }
        const QString account = (row.value(code).toString() + u' ' + row.value(title).toString()).trimmed();
        // The first account is kept and any different one ends the search with an empty text; no
        // counted rows give a null text.
        if (found.isNull()) {
            found = account;
        } else if (account != found) {
            return {};
        }
    }
    return found;
}

} // namespace kalvo::reports
