#pragma once
// The one connection a run shares. Every statement goes through it: the dialect turns the
// statement into the backend's SQL, named parameters (":pCarKod") are bound, never pasted, and
// driver failures become kalvo::Error with the server's message and a category. Temporary
// tables ("#VTHD…") live on this connection until dropped or until it closes.
#include "db/Dialect.h"
#include "db/ServerAddress.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <utility>

class QSqlQuery;

namespace kalvo::db {

using Params = QList<std::pair<QString, QVariant>>;

// Rows read by a statement, values already in their program types (dates as QDateTime, money
// as the double of a Money amount, bits as bool) and column names in the schema's spelling.
struct ResultSet {
    QStringList columns;
    QVector<QVector<QVariant>> rows;
    int columnIndex(const QString& name) const; // case-insensitive, -1 when absent
    QVariant value(int row, const QString& column) const;
};

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens company's database. Throws Error: LoginFailed, DatabaseMissing, InvalidName or Other.
    void open(const ServerAddress& server, const QString& user, const QString& password,
              const QString& company);
    void close();
    bool isOpen() const;

    Backend backend() const { return m_dialect->backend(); }
    const Dialect& dialect() const { return *m_dialect; }
    const QString& company() const { return m_company; }
    const ServerAddress& server() const { return m_server; }

    // A statement run for its effect. Returns the number of rows affected where known.
    int exec(const QString& sql, const Params& params = {});
    // A statement whose rows are read whole.
    ResultSet select(const QString& sql, const Params& params = {});
    // Reads rows one at a time without keeping them; the callback returns false to stop.
    void forEachRow(const QString& sql, const Params& params,
                    const std::function<bool(const QVector<QVariant>&)>& row,
                    const std::function<void(const QStringList&)>& columns = {});
    // The first column of the first row, or an invalid QVariant when there is none.
    QVariant scalar(const QString& sql, const Params& params = {});
    // Inserts a row and returns the generated key (key empty: no key read back).
    QVariant insert(const QString& table, const QStringList& columns, const QVariantList& values,
                    const QString& key);

    // A fresh temporary table name such as "#VTHD48213" that no table of this connection uses.
    QString newTempTableName(const QString& prefix);
    bool tempTableExists(const QString& hashName);

    // Transactions; nested levels become savepoints. Use Transaction rather than these.
    void beginTransaction();
    void commitTransaction();
    void rollbackTransaction();
    int transactionDepth() const { return m_depth; }

    QSqlDatabase database() const;

    // Companies of a store, and creating one (its database, tables and, on the embedded store,
    // the login record). Both throw Error.
    static QStringList companies(const ServerAddress& server, const QString& user, const QString& password);
    static void createCompany(const ServerAddress& server, const QString& user, const QString& password,
                              const QString& company);

    // Converts named parameters to positional ones after translation; exposed for tests.
    static QString bindNamed(const QString& sql, const Params& params, QVariantList& ordered);

private:
    void runPrepared(QSqlQuery& q, const QString& sql, const Params& params);
    void upgradeSchema();

    QString m_connectionName;
    std::unique_ptr<Dialect> m_dialect;
    QString m_company;
    ServerAddress m_server;
    int m_depth = 0;
};

// Commits when told; rolls back when it goes out of scope otherwise. Nested scopes are savepoints.
class Transaction {
public:
    explicit Transaction(Connection& c) : m_connection(c) { m_connection.beginTransaction(); }
    ~Transaction() {
        if (!m_done) {
            try {
                m_connection.rollbackTransaction();
            } catch (...) {
            }
        }
    }
    void commit() {
        m_connection.commitTransaction();
        m_done = true;
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    Connection& m_connection;
    bool m_done = false;
};

} // namespace kalvo::db
