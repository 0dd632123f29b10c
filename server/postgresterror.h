/*
 * Lets parsing code throw a failure that already holds its HTTP status and JSON body, while other
 * code can build one just for the body.
 */
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <exception>

// An error answered the way PostgREST answers it: an HTTP status and the JSON document
// {"code","details","hint","message"}.
class PostgrestError : public std::exception {
public:
    PostgrestError(int status, QString code, QString message, QJsonValue details = QJsonValue::Null,
                   QJsonValue hint = QJsonValue::Null);

    int status() const { return m_status; }
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }
    QByteArray toJson() const;
    // Points into m_what, so it is valid while this object lives; converting m_message here would
    // return a pointer into a temporary.
    const char* what() const noexcept override { return m_what.constData(); }

    // The common cases.
    static PostgrestError parseFailure(const QString& what, const QString& text);
    // Like its neighbours it returns the error without throwing it; the caller writes the throw.
    static PostgrestError unknownColumn(const QString& table, const QString& column);
    static PostgrestError invalidInput(const QString& typeName, const QString& text);

private:
    int m_status;
    QString m_code;
    QString m_message;
    QJsonValue m_details;
    QJsonValue m_hint;
    QByteArray m_what;
};
