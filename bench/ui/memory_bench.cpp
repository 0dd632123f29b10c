#include "appdelegate.h"
#include "appdriver.h"
#include "appmodel.h"
#include "awaittask.h"
#include "benchdata.h"
#include "benchwindows.h"
#include "gridpanelhandler.h"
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
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

// The app's resident memory on a board of 1,000 posts whose pictures are 1170 × 2000
// screenshots: once the board and the pictures in view are on screen, after scrolling the
// sidebar's list top to bottom and back twice, and after doing the same in the expanded grid,
// a screenful at a time, letting the pictures in view load at each step as a person looking at
// them would; then with the sidebar flung through the board the same way twice without waiting,
// where every card passed on the way asks for its picture. The app runs in this process (offscreen,
// software rendering); the pictures are served by a child process, so their bytes are not counted.
namespace {

constexpr int posts = 1000;
constexpr double targetMB = 150;

// The child: serves the pictures until its standard input closes.
int servePictures(int count) {
    QList<int> indexes(count);
    std::iota(indexes.begin(), indexes.end(), 0);
    const QList<QByteArray> shots = QtConcurrent::blockingMapped(indexes, BenchWindows::screenshot);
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

// Top to bottom and back, `times` times, `step` entries at a time, each stop at rest until its
// pictures have loaded, as a person paging through and looking would see it. The list is placed
// directly: turning a wheel moves it at most at its flick speed, which would make the two passes
// over the 400,000-point sidebar take a quarter of an hour. Returns the stops made.
int scrollThrough(QQuickItem* list, int times, int step) {
    constexpr int atBeginning = 0; // ListView.Beginning
    constexpr int atEnd = 2;       // ListView.End
    const int count = list->property("count").toInt();
    int stops = 0;
    for (int pass = 0; pass < times; ++pass) {
        for (const int direction : {1, -1}) {
            for (int index = direction > 0 ? 0 : count - 1; index >= 0 && index < count;
                 index += direction * step) {
                QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index),
                                          Q_ARG(int, direction > 0 ? atBeginning : atEnd));
                // The stop is laid out and drawn, so its pictures have been asked for.
                QTest::qWait(30);
                waitForPictures();
                if (++stops % 100 == 0)
                    std::fprintf(stderr, "  %d stops\n", stops);
            }
        }
    }
    return stops;
}

struct Fling {
    int stops = 0;
    qint64 peakBytes = 0;
    int peakInFlight = 0;
};

// Top to bottom and back twice, `step` entries at a time as in scrollThrough, without waiting
// for any picture: each stop gets one turn of the event loop (which lays it out, draws it and
// deletes the cards left behind) and the list moves on. Samples resident memory and the
// pictures under way on the way.
Fling flingThrough(QQuickItem* list, int step) {
    constexpr int atBeginning = 0; // ListView.Beginning
    constexpr int atEnd = 2;       // ListView.End
    const int count = list->property("count").toInt();
    Fling fling;
    for (int pass = 0; pass < 2; ++pass) {
        for (const int direction : {1, -1}) {
            for (int index = direction > 0 ? 0 : count - 1; index >= 0 && index < count;
                 index += direction * step) {
                QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index),
                                          Q_ARG(int, direction > 0 ? atBeginning : atEnd));
                QTest::qWait(0);
                fling.peakInFlight =
                    std::max(fling.peakInFlight, RemoteImageRepository::shared().inFlightCount());
                if (++fling.stops % 50 == 0)
                    fling.peakBytes = std::max(fling.peakBytes, BenchWindows::residentBytes());
            }
        }
    }
    fling.peakBytes = std::max(fling.peakBytes, BenchWindows::residentBytes());
    return fling;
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

    QTemporaryDir screens;
    BenchWindows::useOffscreenFullHdScreen(screens);
    QGuiApplication application(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption picturesOption(
        QStringLiteral("pictures"),
        QStringLiteral("Distinct pictures on the board (200: many times what the cache holds; more "
                       "only makes the run longer)."),
        QStringLiteral("count"), QStringLiteral("200"));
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
    report("resident at start (pictures in view)", BenchWindows::residentBytes());

    QQuickItem* sidebarList = app.find(QStringLiteral("sidebarList"), app.sidebar());
    if (!sidebarList) {
        std::fprintf(stderr, "no sidebar list on screen\n");
        return 1;
    }
    clock.restart();
    int events = scrollThrough(sidebarList, 2, 2);
    std::printf("sidebar scrolled twice: %d stops, %.1f s\n", events,
                double(clock.elapsed()) / 1000);
    report("resident after scrolling the sidebar twice", BenchWindows::residentBytes());

    app.delegate()->toggleExpandedMode();
    AppDriver::waitFor(
        [&] { return app.gridPanel() && !app.delegate()->grid()->isAnimatingExpansion(); });
    QQuickItem* gridList = app.find(QStringLiteral("gridList"), app.gridPanel());
    if (!gridList) {
        std::fprintf(stderr, "no grid on screen\n");
        return 1;
    }
    waitForPictures();
    clock.restart();
    events = scrollThrough(gridList, 2, 1);
    std::printf("grid scrolled twice: %d stops, %.1f s\n", events, double(clock.elapsed()) / 1000);
    report("resident after scrolling the grid twice", BenchWindows::residentBytes(), true);

    app.delegate()->toggleExpandedMode();
    AppDriver::waitFor([&] { return !app.delegate()->grid()->isAnimatingExpansion(); });
    waitForPictures();
    clock.restart();
    const Fling fling = flingThrough(sidebarList, 2);
    std::printf("sidebar flung through twice: %d stops, %.1f s, at most %d pictures under way\n",
                fling.stops, double(clock.elapsed()) / 1000, fling.peakInFlight);
    report("resident at most while flinging the sidebar", fling.peakBytes);
    report("resident right after flinging the sidebar", BenchWindows::residentBytes());
    clock.restart();
    waitForPictures();
    std::printf("pictures settled after %.1f s\n", double(clock.elapsed()) / 1000);
    report("resident once the pictures settled", BenchWindows::residentBytes());

    server.closeWriteChannel();
    server.waitForFinished(5000);
    return 0;
}
