#pragma once

#include <QString>
#include <stdexcept>

namespace velmora {

// A failure of the data layer, with a message fit to show the user. Raised by
// the data and subsystem layers; windows catch it once, at the edge, and show
// the message.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// A write the ledger's own rules refused (a server ledger's routine said no):
// the message is the clerk's, and nothing was written.
class Refusal : public DbError {
public:
    explicit Refusal(const QString& message) : DbError(message) {}
};

// A routine a server ledger does not have: one prepared by an older version
// of the program, until the administrator prepares the database again.
class MissingRoutine : public DbError {
public:
    explicit MissingRoutine(const QString& message) : DbError(message) {}
};

} // namespace velmora
