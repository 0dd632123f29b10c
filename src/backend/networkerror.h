#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A request that failed before an answer came: no connection, a time-out. Shown to the user with
// its own description.
class NetworkError : public std::exception {
public:
    explicit NetworkError(const QString& description)
        : m_what(description.toUtf8()) {}
    QString description() const { return QString::fromUtf8(m_what); }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};
