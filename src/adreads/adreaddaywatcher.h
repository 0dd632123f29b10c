#pragma once

#include "cancellation.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <optional>

class AdReadTrackerModel;
Q_MOC_INCLUDE("adreadtrackermodel.h")

// While the ad-read view is shown, asks the tracker once a minute (on the tracker's clock)
// whether a new day has begun in Los Angeles.
class AdReadDayWatcher : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AdReadTrackerModel* tracker READ tracker WRITE setTracker NOTIFY trackerChanged)
    Q_PROPERTY(bool running READ isRunning WRITE setRunning NOTIFY runningChanged)

public:
    static constexpr qint64 intervalMilliseconds = 60 * 1000;

    explicit AdReadDayWatcher(QObject* parent = nullptr);
    ~AdReadDayWatcher() override;

    AdReadTrackerModel* tracker() const { return m_tracker; }
    void setTracker(AdReadTrackerModel* tracker);
    bool isRunning() const { return m_running; }
    void setRunning(bool running);

signals:
    void trackerChanged();
    void runningChanged();

private:
    void restart();
    QCoro::Task<> loop(CancellationToken token);

    QPointer<AdReadTrackerModel> m_tracker;
    bool m_running = false;
    CancellationToken m_token;
};
