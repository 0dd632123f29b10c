#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The one error type thrown by the backend client, the browser bridge and a few model operations.
// Each case carries a fixed user-facing text; that text is all the user ever sees of it.
class PlotboardError : public std::exception {
public:
    enum class Kind {
        requestFailed,
        imageUploadRequestFailed,
        appleScript,
        configurationMissing,
        configurationInvalid,
        invalidURL,
        hydratedPostNotFound,
        imageUploadFailed,
    };

    static PlotboardError requestFailed(qint64 status) { return {Kind::requestFailed, status, {}}; }
    static PlotboardError imageUploadRequestFailed(qint64 status) {
        return {Kind::imageUploadRequestFailed, status, {}};
    }
    static PlotboardError appleScript(QString message) {
        return {Kind::appleScript, 0, std::move(message)};
    }
    static PlotboardError configurationMissing() { return {Kind::configurationMissing, 0, {}}; }
    static PlotboardError configurationInvalid() { return {Kind::configurationInvalid, 0, {}}; }
    static PlotboardError invalidURL() { return {Kind::invalidURL, 0, {}}; }
    static PlotboardError hydratedPostNotFound() { return {Kind::hydratedPostNotFound, 0, {}}; }
    static PlotboardError imageUploadFailed() { return {Kind::imageUploadFailed, 0, {}}; }

    Kind kind() const { return m_kind; }
    // The HTTP status of requestFailed and imageUploadRequestFailed; 0 otherwise.
    qint64 statusCode() const { return m_status; }
    // The script's message of appleScript; empty otherwise.
    const QString& message() const { return m_message; }

    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const PlotboardError& a, const PlotboardError& b) {
        return a.m_kind == b.m_kind && a.m_status == b.m_status && a.m_message == b.m_message;
    }

private:
    PlotboardError(Kind kind, qint64 status, QString message);

    Kind m_kind;
    qint64 m_status;
    QString m_message;
    QByteArray m_what;
};

// What the user is shown for any error: a PlotboardError's fixed text, otherwise the error's own
// description (every error type of ours puts its user-facing text in what()).
QString localizedDescription(const std::exception& error);
QString localizedDescription(std::exception_ptr error);
