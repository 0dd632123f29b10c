#include "appdelegate.h"
#include "appdriver.h"
#include "appmodel.h"
#include "awaittask.h"
#include "benchdata.h"
#include "pageserver.h"
#include "processmemory.h"
#include "remoteimagerepository.h"
#include "testimages.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

// The app's resident memory on a board of 1,000 posts whose pictures are 1170 × 2000
// screenshots: once the board and the pictures in view are on screen, after scrolling the
// sidebar's list top to bottom and back twice, and after doing the same in the expanded grid,
// all with real wheel events, letting the pictures in view load at each step as a person
// looking at them would. The app runs in this process (offscreen, software rendering); the
// pictures are served by a child process, so their bytes are not counted.
namespace {

constexpr int posts = 1000;
constexpr double targetMB = 150;

qint64 residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

QByteArray screenshot(int index) {
    QImage image(1170, 2000, QImage::Format_RGB32);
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

// The child: serves the pictures until its standard input closes.
int servePictures(int count) {
    QList<int> indexes(count);
    std::iota(indexes.begin(), indexes.end(), 0);
    const QList<QByteArray> shots = QtConcurrent::blockingMapped(indexes, screenshot);
    PageServer server;
    for (int i = 0; i < count; ++i)
        server.setPage(QStringLiteral("/shots/%1.png").arg(i), {200, "image/png", shots.at(i), {}});
    std::printf("%s\n", qPrintable(server.url(QStringLiteral("/shots/")).toString()));
    std::fflush(stdout);
    QFile input;
    input.open(stdin, QIODevice::ReadOnly);
    input.readAll();
    return 0;
}

void waitForPictures() {
    AppDriver::waitFor([] { return RemoteImageRepository::shared().inFlightCount() == 0; }, 20000);
}

// One wheel notch over the list, as a mouse sends it.
void notch(QQuickItem* list, int direction) {
    static ulong time = 1000;
    QQuickWindow* window = list->window();
    const QPoint point = list->mapToScene(QPointF(list->width() / 2, list->height() / 2)).toPoint();
    QWheelEvent event(point, window->mapToGlobal(point), QPoint(), QPoint(0, -120 * direction),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    time += 50;
    event.setTimestamp(time);
    QGuiApplication::sendEvent(window, &event);
}

// Top to bottom and back, `times` times, through real wheel notches: a screenful at a time, then
// the list at rest and the pictures in view loaded, as a person who looks would. Returns the
// notches sent, or -1 when the list stopped moving before its end.
int scrollThrough(QQuickItem* list, int times) {
    QTest::mouseMove(list->window(),
                     list->mapToScene(QPointF(list->width() / 2, list->height() / 2)).toPoint());
    int notches = 0;
    int steps = 0;
    for (int pass = 0; pass < times; ++pass) {
        for (const int direction : {1, -1}) {
            const char* end = direction > 0 ? "atYEnd" : "atYBeginning";
            int stuck = 0;
            while (!list->property(end).toBool()) {
                const double start = list->property("contentY").toDouble();
                double moved = 0;
                for (int i = 0;
                     i < 40 && moved < list->height() * 0.8 && !list->property(end).toBool(); ++i) {
                    notch(list, direction);
                    ++notches;
                    QTest::qWait(5);
                    moved = std::abs(list->property("contentY").toDouble() - start);
                }
                // The person stops turning the wheel and looks: the list comes to rest there.
                QMetaObject::invokeMethod(list, "cancelFlick");
                AppDriver::waitFor([list] { return !list->property("moving").toBool(); }, 5000);
                QCoreApplication::processEvents();
                waitForPictures();
                if (++steps % 25 == 0)
                    std::fprintf(stderr, "  %d notches, %.0f of %.0f px\n", notches,
                                 list->property("contentY").toDouble(),
                                 list->property("contentHeight").toDouble());
                stuck = moved == 0 ? stuck + 1 : 0;
                if (stuck > 3)
                    return -1;
            }
        }
    }
    return notches;
}

void report(const char* moment, qint64 bytes, bool withTarget = false) {
    const double mb = double(bytes) / 1e6;
    if (withTarget)
        std::printf("%-44s %7.1f MB   (target <= %.0f MB: %s)\n", moment, mb, targetMB,
                    mb <= targetMB ? "met" : "MISSED");
    else
        std::printf("%-44s %7.1f MB\n", moment, mb);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--serve-pictures") == 0) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            QGuiApplication application(argc, argv);
            return servePictures(QByteArray(argv[i + 1]).toInt());
        }
    }
    // As the app's main does.
    ProcessMemory::returnLargeBlocksWhenFreed();

    // A laptop's full-HD screen, offscreen.
    QTemporaryDir screens;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        const QString configuration = screens.filePath(QStringLiteral("screen.json"));
        QFile file(configuration);
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1920,
                           "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + configuration.toUtf8());
    }
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption picturesOption(
        QStringLiteral("pictures"), QStringLiteral("Distinct pictures on the board (1000)."),
        QStringLiteral("count"), QStringLiteral("1000"));
    options.addOption(picturesOption);
    options.process(application);
    const int pictures = std::clamp(options.value(picturesOption).toInt(), 1, posts);

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--serve-pictures"), QString::number(pictures)});
    QElapsedTimer clock;
    clock.start();
    while (!server.canReadLine() && server.state() != QProcess::NotRunning &&
           clock.elapsed() < 300'000)
        server.waitForReadyRead(1000);
    const QString pictureBase = QString::fromUtf8(server.readLine().trimmed());
    if (pictureBase.isEmpty()) {
        std::fprintf(stderr, "the picture server did not start\n");
        return 1;
    }

    AppDriver::Options driverOptions;
    driverOptions.serverArguments = {};
    AppDriver app(driverOptions);
    if (!app.start()) {
        std::fprintf(stderr, "the app did not start: %s\n", qPrintable(app.error()));
        return 1;
    }
    // Posts without articles, so each shows its own picture.
    app.write("POST", "/rest/v1/sms", BenchData::posts(posts, 100, pictureBase, pictures));
    app.write("POST", "/rest/v1/archive_row_metadata", BenchData::metadata(40));
    TestTask::await(app.model()->loadPosts(true, false));
    std::printf("board: %d posts in %lld rows, %d distinct 1170 x 2000 pictures\n",
                app.model()->totalPostCount(), static_cast<long long>(app.model()->rows().size()),
                pictures);
    QCoreApplication::processEvents();
    waitForPictures();
    report("resident at start (pictures in view)", residentBytes());

    QQuickItem* sidebarList = app.find(QStringLiteral("sidebarList"), app.sidebar());
    if (!sidebarList) {
        std::fprintf(stderr, "no sidebar list on screen\n");
        return 1;
    }
    clock.restart();
    int events = scrollThrough(sidebarList, 2);
    if (events < 0) {
        std::fprintf(stderr, "the sidebar stopped scrolling before its end\n");
        return 1;
    }
    std::printf("sidebar scrolled twice: %d wheel notches, %.1f s\n", events,
                double(clock.elapsed()) / 1000);
    report("resident after scrolling the sidebar twice", residentBytes());

    app.delegate()->toggleExpandedMode();
    AppDriver::waitFor([&] { return app.gridPanel() && !app.delegate()->isAnimatingExpansion(); });
    QQuickItem* gridList = app.find(QStringLiteral("gridList"), app.gridPanel());
    if (!gridList) {
        std::fprintf(stderr, "no grid on screen\n");
        return 1;
    }
    waitForPictures();
    clock.restart();
    events = scrollThrough(gridList, 2);
    if (events < 0) {
        std::fprintf(stderr, "the grid stopped scrolling before its end\n");
        return 1;
    }
    std::printf("grid scrolled twice: %d wheel notches, %.1f s\n", events,
                double(clock.elapsed()) / 1000);
    report("resident after scrolling the grid twice", residentBytes(), true);

    server.closeWriteChannel();
    server.waitForFinished(5000);
    return 0;
}
