/*
 * Builds the user-facing text of a PlotboardError from its kind and turns any caught exception
 * into text to show. The text is made once in the constructor and kept as UTF-8 for what(), while
 * errorDescription() composes it afresh as a QString.
 */
#include "plotboarderror.h"

// m_what must stay the last member declared: its initialiser calls errorDescription(), which reads
// the other three.
PlotboardError::PlotboardError(Kind kind, qint64 status, QString message)
    : m_kind(kind)
    , m_status(status)
    , m_message(std::move(message))
    , m_what(errorDescription().toUtf8()) {}

QString PlotboardError::errorDescription() const {
    // Without a default label, compilers can warn when a new kind has no text here.
    switch (m_kind) {
    case Kind::requestFailed:
        return QStringLiteral("Supabase returned HTTP %1.").arg(m_status);
    case Kind::imageUploadRequestFailed:
        return QStringLiteral("The image upload service returned HTTP %1.").arg(m_status);
    case Kind::appleScript:
        return m_message;
    case Kind::configurationMissing:
        return QStringLiteral("SupabaseConfig.plist is missing from the app.");
    case Kind::configurationInvalid:
        return QStringLiteral("The Supabase configuration is invalid.");
    case Kind::invalidURL:
        return QStringLiteral("That post does not contain a valid HTTPS link.");
    case Kind::hydratedPostNotFound:
        return QStringLiteral("The link was hydrated, but the resulting post could not be found.");
    case Kind::imageUploadFailed:
        return QStringLiteral("The image upload completed without returning a post.");
    }
    Q_UNREACHABLE();
    return {};
}

QString localizedDescription(const std::exception& error) {
    if (const auto* plotboardError = dynamic_cast<const PlotboardError*>(&error))
        return plotboardError->errorDescription();
    return QString::fromUtf8(error.what());
}

// The pointer must not be null, as rethrowing a null one is undefined. Rethrowing is the only way
// to reach the exception's type; anything not derived from std::exception gets the generic text.
QString localizedDescription(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return localizedDescription(e);
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}
