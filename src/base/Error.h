#pragma once
// The one error type of the program. The database layer throws it with the server's message
// and a category; the report engine throws it for missing or foreign template files. Command
// handlers catch it at their edge and show message() in the standard error box.
#include <QString>
#include <exception>

namespace kalvo {

class Error : public std::exception {
public:
    enum class Category {
        LoginFailed,     // the server (or the embedded store) refused the user or password
        DatabaseMissing, // the company database does not exist
        File,            // a file is missing, unreadable or not one of ours
        InvalidName,     // a company name that cannot become a database or file name
        Busy,            // rows (or, embedded, the file) another workstation or program holds
        Deadlock,        // the server broke a deadlock by failing this statement
        Cancelled,       // the statement was stopped on request (Connection::cancelRunning)
        Other,
    };

    explicit Error(QString message, Category category = Category::Other)
        : m_message(std::move(message)), m_category(category), m_utf8(m_message.toUtf8()) {}

    const QString& message() const noexcept { return m_message; }
    Category category() const noexcept { return m_category; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    Category m_category;
    QByteArray m_utf8;
};

} // namespace kalvo
