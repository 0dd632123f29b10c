#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <exception>
#include <optional>

// A change to the board (its rows, a post taken off or put back, the show ended) that was refused,
// by the backend (it names the reason in its error document) or before asking it. what() is the
// text the person sees.
class BoardEditError : public std::exception {
public:
    enum class Reason {
        titleEmpty,
        titleTooLong,
        descriptionTooLong,
        orderInvalid,
        titleTaken,
        rowMissing,
        postMissing,
        postNotRestorable,
        showNameEmpty,
        showNameTooLong,
        showNameReserved,
        showNameTaken,
        showEmpty,
        archivedPostMissing,
        rowNotRestorable,
    };

    // The backend keeps these limits as well.
    static constexpr int maxTitleLength = 80;
    static constexpr int maxDescriptionLength = 1000;

    explicit BoardEditError(Reason reason);

    // The reason an error document's "details" names; none for any other text.
    static std::optional<Reason> reasonForKey(QStringView key);

    Reason reason() const { return m_reason; }
    QString text() const { return QString::fromUtf8(m_what); }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Reason m_reason;
    QByteArray m_what;
};
