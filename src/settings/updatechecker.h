#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <optional>

// "Check for Updates…": reads the update feed named by the configuration entry "updateFeedURL"
// (an RSS 2.0 appcast: items carrying a version and a download link), compares the newest
// version with this build's, and says what it found. It only reads the feed; a download is the
// person's, in their browser. Main thread only.
class UpdateChecker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application delegate owns the update checker.")
    Q_PROPERTY(State state READ state NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool canDownload READ canDownload NOTIFY changed)

public:
    enum class State { Idle, Checking, Available, UpToDate, Failed, NotConfigured };
    Q_ENUM(State)

    // One release the feed offers.
    struct Release {
        QString version;        // compared
        QString displayVersion; // shown
        QUrl downloadURL;       // http or https
    };

    static inline const QString checkingMessage = QStringLiteral("Checking for updates…");
    static inline const QString upToDateMessage = QStringLiteral("Plotboard is up to date.");
    static inline const QString notConfiguredMessage =
        QStringLiteral("Updates are not configured for this copy.");
    // A feed larger than this is refused unread.
    static constexpr qint64 maximumFeedBytes = 1024 * 1024;

    explicit UpdateChecker(QObject* parent = nullptr);

    // This build's version (the project version it was built as).
    static QString currentVersion();
    // −1, 0 or 1: numeric components compared in turn, missing ones counting as 0.
    static int compareVersions(const QString& a, const QString& b);
    // The newest release with an http(s) download link; none when the feed lists no release.
    // Throws DecodingError when the data is not an RSS feed.
    static std::optional<Release> newestRelease(const QByteArray& feed);

    State state() const { return m_state; }
    QString message() const { return m_message; }
    bool canDownload() const { return m_state == State::Available; }
    std::optional<Release> availableRelease() const { return m_release; }

    // Starts a check unless one is under way.
    Q_INVOKABLE void checkForUpdates();
    QCoro::Task<> check();
    // Opens the offered release's link in the default browser; false when there is none.
    Q_INVOKABLE bool openDownload();
    // Forgets the last result.
    Q_INVOKABLE void dismiss();

signals:
    void changed();

private:
    void setResult(State state, const QString& message, std::optional<Release> release = {});

    State m_state = State::Idle;
    QString m_message;
    std::optional<Release> m_release;
};
