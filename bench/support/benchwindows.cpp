/*
 * Sets up the screen, times single frames, draws test pictures and reads memory use. The functions
 * do not call each other, but frameMs needs an application object to exist, since it turns the
 * event loop itself until the window has swapped.
 */
#include "benchwindows.h"

#include "testimages.h"

#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QTemporaryDir>

namespace BenchWindows {

void useOffscreenFullHdScreen(const QTemporaryDir& folder) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        const QString configuration = folder.filePath(QStringLiteral("screen.json"));
        QFile file(configuration);
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1920,
                           "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        // Closing flushes the text to disk before the platform plugin reads it.
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + configuration.toUtf8());
    }
    // Checked apart from the platform, so a caller who sets one still gets the default for the
    // other.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
}

double frameMs(QQuickWindow* window, const std::function<void()>& change) {
    QElapsedTimer clock;
    clock.start();
    change();
    const qint64 changed = clock.nsecsElapsed();
    qint64 begun = -1;
    qint64 swapped = -1;
    const QMetaObject::Connection begin = QObject::connect(
        window, &QQuickWindow::afterAnimating, window,
        [&] {
            if (begun < 0)
                begun = clock.nsecsElapsed();
        },
        Qt::DirectConnection);
    const QMetaObject::Connection end = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            // A swap before the layout pass belongs to an earlier frame and is passed over.
            if (begun >= 0 && swapped < 0)
                swapped = clock.nsecsElapsed();
        },
        Qt::DirectConnection);
    // Asks for a frame even if the change touched nothing visible, so that there is a swap to wait
    // for.
    window->update();
    QDeadlineTimer deadline(5000);
    while (swapped < 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The lambdas hold references to locals, so they must be disconnected before the function
    // returns.
    QObject::disconnect(begin);
    QObject::disconnect(end);
    // With the change done at 2 ms, layout begun at 12 and the swap at 20, the result is 2 + 8 =
    // 10 ms.
    return double(changed + (swapped - begun)) / 1e6;
}

QByteArray screenshot(int index) {
    QImage image(1170, 2000, QImage::Format_RGB32);
    // 7 and 360 share no factor, so a hue comes round again only after 360 indexes.
    image.fill(QColor::fromHsv(index * 7 % 360, 60, 245));
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPixelSize(64);
    painter.setFont(font);
    for (int line = 0; line < 20; ++line)
        painter.drawText(60, 200 + line * 90,
                         QStringLiteral("Post %1, line %2").arg(index).arg(line));
    painter.end();
    return TestImages::encoded(image);
}

qint64 residentBytes(qint64 pid) {
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status")
                          : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmRSS: 5120 kB" gives 5120 × 1024 = 5242880 bytes.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

} // namespace BenchWindows
