#pragma once

#include "adread.h"
#include "clock.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

// The day's sponsor ad reads in a fixed daily order (the same for everyone on the same day, with
// "RUZI" first), which of them are done, and the read shown large. The catalogue and the day's
// completion live in the preference store, so a restart loses neither. Main thread only.
class AdReadTrackerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application delegate owns the ad-read model.")
    Q_PROPERTY(QVariantList adReads READ adReadsVariant NOTIFY adReadsChanged)
    Q_PROPERTY(int count READ count NOTIFY adReadsChanged)
    Q_PROPERTY(QVariantList completedIDs READ completedIDsVariant NOTIFY completedIDsChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(bool isMinimized READ isMinimized WRITE setMinimized NOTIFY isMinimizedChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY emptyMessageChanged)
    // Every read known, in the backend's order (the editor's list).
    Q_PROPERTY(QVariantList catalog READ catalogVariant NOTIFY catalogChanged)

public:
    static inline const QString cacheKey = QStringLiteral("plotboard.adreads.catalog.v1");
    static inline const QString completedIDsKeyPrefix =
        QStringLiteral("plotboard.adreads.completedIDs.");
    static inline const QString olderCompletedKeyPrefix =
        QStringLiteral("plotboard.adreads.completed.");
    static inline const QString loadingMessage = QStringLiteral("Loading ad reads…");
    static inline const QString noneMessage = QStringLiteral("No ad reads available.");
    static inline const QString failedMessage =
        QStringLiteral("Couldn’t load ad reads. Reopen Plotboard to try again.");

    // Shows the cached catalogue at once and starts loading the catalogue from the backend.
    explicit AdReadTrackerModel(Clock* clock = Clock::system(), QObject* parent = nullptr);

    const QList<AdRead>& adReads() const { return m_adReads; }
    const QSet<qint64>& completedIDs() const { return m_completedIDs; }
    void setCompletedIDs(QSet<qint64> ids);
    int currentIndex() const { return m_currentIndex; }
    void setCurrentIndex(int index);
    bool isMinimized() const { return m_isMinimized; }
    void setMinimized(bool minimized);
    const QString& emptyMessage() const { return m_emptyMessage; }
    const QList<AdRead>& catalog() const { return m_catalog; }
    const QString& dateKey() const { return m_dateKey; }
    int count() const { return int(m_adReads.size()); }
    Clock* clock() const { return m_clock; }

    QCoro::Task<> loadCatalog();
    Q_INVOKABLE void refreshForCurrentDay();
    QList<AdRead> dailyAdReads(const QString& key) const;
    // The day in Los Angeles as "year-month-day", the month counted from 0.
    static QString currentDateKey(const QDateTime& now = QDateTime::currentDateTimeUtc());
    // The seed of a day's order: h = h × 31 + scalar, in 32-bit signed arithmetic.
    static qint32 seed(const QString& key);
    void restoreCompletionState();
    Q_INVOKABLE void saveCompletionState();
    Q_INVOKABLE void showPrevious();
    Q_INVOKABLE void completeCurrentAndShowNext();
    // For the view: marks a read done or not (by its id as text) and saves.
    Q_INVOKABLE void setCompleted(const QString& id, bool completed);
    // The view's Reset: nothing done today.
    Q_INVOKABLE void resetCompletion();

signals:
    void adReadsChanged();
    void completedIDsChanged();
    void currentIndexChanged();
    void isMinimizedChanged();
    void emptyMessageChanged();
    void catalogLoaded();
    void catalogChanged();

private:
    void setAdReads(QList<AdRead> reads);
    void setEmptyMessage(const QString& message);
    QVariantList adReadsVariant() const;
    QVariantList catalogVariant() const;
    QVariantList completedIDsVariant() const;

    Clock* m_clock;
    QList<AdRead> m_adReads;
    QSet<qint64> m_completedIDs;
    int m_currentIndex = 0;
    bool m_isMinimized = false;
    QString m_emptyMessage = loadingMessage;
    QList<AdRead> m_catalog;
    QString m_dateKey;
};
