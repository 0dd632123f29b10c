/*
 * Fills in the status, code and message of an error and writes them as the JSON body of an answer;
 * the three factories fix the status at 400 and differ in code and wording.
 */
#include "postgresterror.h"

#include <QJsonDocument>
#include <QJsonObject>

// m_what is built from the member, as the parameter has been moved from by then; this relies on
// m_message being declared before m_what.
PostgrestError::PostgrestError(int status, QString code, QString message, QJsonValue details,
                               QJsonValue hint)
    : m_status(status)
    , m_code(std::move(code))
    , m_message(std::move(message))
    , m_details(std::move(details))
    , m_hint(std::move(hint))
    , m_what(m_message.toUtf8()) {}

// Details and hint that were not given appear as JSON null, so all four keys are present.
QByteArray PostgrestError::toJson() const {
    const QJsonObject object{{QStringLiteral("code"), m_code},
                             {QStringLiteral("details"), m_details},
                             {QStringLiteral("hint"), m_hint},
                             {QStringLiteral("message"), m_message}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The two-argument arg() replaces both places in one pass, so a "%1" within the client's text
// stays as typed. The position in the message is fixed text.
PostgrestError PostgrestError::parseFailure(const QString& what, const QString& text) {
    return PostgrestError(
        400, QStringLiteral("PGRST100"),
        QStringLiteral("\"failed to parse %1 (%2)\" (line 1, column 1)").arg(what, text),
        QStringLiteral("unexpected input in %1").arg(what));
}

PostgrestError PostgrestError::unknownColumn(const QString& table, const QString& column) {
    return PostgrestError(400, QStringLiteral("42703"),
                          QStringLiteral("column %1.%2 does not exist").arg(table, column));
}

PostgrestError PostgrestError::invalidInput(const QString& typeName, const QString& text) {
    return PostgrestError(
        400, QStringLiteral("22P02"),
        QStringLiteral("invalid input syntax for type %1: \"%2\"").arg(typeName, text));
}
