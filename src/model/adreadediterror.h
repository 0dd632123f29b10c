#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A sponsor read the editor could not add, save or remove: refused before asking the backend
// (what the field says as the person types) or by the backend. what() is the text the person
// sees.
class AdReadEditError : public std::exception {
public:
    enum class Reason {
        companyEmpty,
        companyTooLong,
        contentEmpty,
        contentTooLong,
        colorInvalid,
        // The backend's checks, which name the column but not the rule.
        companyRefused,
        contentRefused,
        readMissing,
    };

    explicit AdReadEditError(Reason reason);

    Reason reason() const { return m_reason; }
    QString text() const { return QString::fromUtf8(m_what); }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Reason m_reason;
    QByteArray m_what;
};
