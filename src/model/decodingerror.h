#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Thrown when JSON does not have the shape a record needs: a missing required member, a member of
// the wrong JSON type, or text that is not JSON at all. The description names what was wrong.
class DecodingError : public std::exception {
public:
    explicit DecodingError(QString detail);

    const QString& detail() const { return m_detail; }
    QString description() const { return QString::fromUtf8(m_what); }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_detail;
    QByteArray m_what;
};
