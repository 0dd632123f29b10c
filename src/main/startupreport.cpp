/*
 * Polls the sidebar's item tree and prints a memory line at each stage of start-up. check() first
 * waits for either the first-run view, which ends the polling, or a list with rows; `m_rowsShown`
 * then moves it on to waiting for the pictures. The first-run and first-board lines are printed
 * from frameSwapped, the pictures' line straight from the poll.
 */
#include "startupreport.h"

#include <QCoreApplication>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>

namespace {

// Depth first, parents before children. A hidden item ends the search of its whole subtree.
void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    if (!item->isVisible())
        return;
    if (item->objectName() == name)
        found.append(item);
    for (QQuickItem* child : item->childItems())
        collect(child, name, found);
}

} // namespace

StartupReport::StartupReport(QQuickWindow* sidebar, bool quitWhenLoaded, QObject* parent)
    : QObject(parent)
    , m_window(sidebar)
    , m_quitWhenLoaded(quitWhenLoaded) {
    m_poll.setInterval(5);
    connect(&m_poll, &QTimer::timeout, this, &StartupReport::check);
    m_poll.start();
}

qint64 StartupReport::residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // For example "VmRSS:   51200 kB" loses its six-character label, is trimmed to "51200 kB" and
    // gives 51200.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

QList<QQuickItem*> StartupReport::shown(const QString& objectName) const {
    QList<QQuickItem*> found;
    if (m_window)
        collect(m_window->contentItem(), objectName, found);
    return found;
}

void StartupReport::check() {
    if (!m_window)
        return;
    // A copy with no board yet shows the choices of where it lives; that is all it loads.
    if (!m_rowsShown && !shown(QStringLiteral("firstRunView")).isEmpty()) {
        m_poll.stop();
        connect(
            m_window, &QQuickWindow::frameSwapped, this,
            [this] {
                report("first-run");
                if (m_quitWhenLoaded)
                    QCoreApplication::quit();
            },
            Qt::SingleShotConnection);
        // Asks for a frame: a scene with nothing to redraw might not swap again, and the line
        // would never be printed.
        m_window->update();
        return;
    }
    if (!m_rowsShown) {
        const QList<QQuickItem*> lists = shown(QStringLiteral("sidebarList"));
        if (lists.isEmpty() || lists.first()->property("count").toInt() == 0)
            return;
        // Set before the frame arrives, so the next poll does not connect a second report.
        m_rowsShown = true;
        // On screen once the frame that holds them has been shown.
        connect(
            m_window, &QQuickWindow::frameSwapped, this, [this] { report("first-board"); },
            Qt::SingleShotConnection);
        m_window->update();
        return;
    }
    const QList<QQuickItem*> images = shown(QStringLiteral("remoteImage"));
    const bool loading = std::any_of(images.cbegin(), images.cend(), [](QQuickItem* image) {
        return image->property("status").toInt() == 0;
    });
    // No visible picture counts as not loaded yet, so the report waits for at least one.
    if (images.isEmpty() || loading)
        return;
    m_poll.stop();
    report("images");
    if (m_quitWhenLoaded)
        QCoreApplication::quit();
}

void StartupReport::report(const char* what) {
    std::printf("%s %lld KiB\n", what, static_cast<long long>(residentKiB()));
    // Output to a pipe is buffered in blocks; flushing lets a reader see the line when it happens.
    std::fflush(stdout);
}
