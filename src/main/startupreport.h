#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QQuickItem;
class QQuickWindow;

// For the start-up benchmark: prints one line when the sidebar first shows rows on screen and one
// when the pictures on screen have loaded (each with the resident memory), then quits, or with
// `quitWhenLoaded` off keeps running (the idle benchmark measures the app from then on). Only made
// when PLOTBOARD_REPORT_STARTUP is set.
class StartupReport : public QObject {
    Q_OBJECT

public:
    StartupReport(QQuickWindow* sidebar, bool quitWhenLoaded, QObject* parent = nullptr);

    // Resident memory of this process in KiB; 0 where the system does not say.
    static qint64 residentKiB();

private:
    void check();
    void report(const char* what);
    QList<QQuickItem*> shown(const QString& objectName) const;

    QPointer<QQuickWindow> m_window;
    QTimer m_poll;
    bool m_quitWhenLoaded = true;
    bool m_rowsShown = false;
};
