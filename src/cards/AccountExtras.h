#pragma once
// An account's picture and notes (the card's "Resim" and "Notlar" tabs), kept in the company
// database in TBLCariEk, one row per account (CariId = TBLCari.Id), so every workstation sees
// them. The picture is the bytes of the image file the user chose (PNG, JPEG, …), as read.
#include <QByteArray>
#include <QString>
#include <optional>

namespace kalvo::db {
class Connection;
}

namespace kalvo::cards {

struct AccountExtras {
    std::optional<QByteArray> picture; // unset: leave as stored; empty: no picture
    std::optional<QString> notes;      // unset: leave as stored

    bool isEmpty() const { return !picture && !notes; }

    // What is stored for an account (both set; empty when nothing is).
    static AccountExtras read(db::Connection& connection, int accountId);
    // Stores what is set. Run it inside the saving transaction.
    static void write(db::Connection& connection, int accountId, const AccountExtras& extras);
    static void remove(db::Connection& connection, int accountId);
};

} // namespace kalvo::cards
