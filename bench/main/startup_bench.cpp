/*
 * Launches the app as a separate process and times it from outside, by the lines it prints on
 * standard output. A Board starts the server, fills it when it isn't the demo, and writes the
 * configuration that the app is pointed to through its environment. runApp keeps one Board for all
 * its launches, so seeding stays out of the measured time, and turns the reported lines into one
 * manual time and three counters.
 */
#include "benchdata.h"
#include "benchwindows.h"
#include "pageserver.h"
#include "rawhttp.h"
#include "serverprocess.h"
#include "testimages.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// Cold start of the app process to the first board on screen, and to its pictures loaded, on the
// demo board and on a board of 1,000 posts whose pictures are 1170 × 2000 screenshots served over
// HTTP. Counters give the resident memory at both points. Headless: offscreen, software rendering.
namespace {

constexpr int bigBoardPosts = 1000;
constexpr int distinctShots = 50;

struct Board {
    ServerProcess server;
    PageServer pictures;
    QString configuration;

    explicit Board(bool demo)
        : server(demo ? QStringList{QStringLiteral("--demo")} : QStringList{}) {
        if (!server.start())
            qFatal("plotboard-server did not start: %s", qPrintable(server.error()));
        if (!demo) {
            // Registers /shots/0.png to /shots/49.png; the base address and count passed to
            // BenchData below have to match these paths.
            for (int i = 0; i < distinctShots; ++i)
                pictures.setPage(QStringLiteral("/shots/%1.png").arg(i),
                                 {200, "image/png", BenchWindows::screenshot(i), {}});
            const QList<QPair<QByteArray, QByteArray>> headers{
                {"apikey", server.serviceKey()}, {"Content-Type", "application/json"}};
            const QString shots = pictures.url(QStringLiteral("/shots/")).toString();
            RawHttp::send(server.url(), "POST", "/rest/v1/sms", headers,
                          BenchData::posts(bigBoardPosts, 100, shots, distinctShots));
            // A post shows its article's picture, so the articles' must be the screenshots too.
            RawHttp::send(server.url(), "POST", "/rest/v1/plotboard-articles", headers,
                          BenchData::articles(100, shots, distinctShots));
            RawHttp::send(server.url(), "POST", "/rest/v1/archive_row_metadata", headers,
                          BenchData::metadata(40));
        }
        configuration = server.writeConfiguration();
    }
};

void runApp(benchmark::State& state, bool demo) {
    Board board(demo);
    double imagesMsTotal = 0;
    double firstKiB = 0;
    double imagesKiB = 0;
    int runs = 0;
    for (auto _ : state) {
        double imagesMs = 0;
        // A fresh home for each launch, so files left there don't carry over to the next. It is
        // declared before app and so destroyed after it: the QProcess destructor ends a process
        // still running before the directory is removed.
        QTemporaryDir home;
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PLOTBOARD_CONFIG", board.configuration);
        environment.insert("PLOTBOARD_REPORT_STARTUP", "1");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("QT_QUICK_BACKEND", "software");
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.path());
        app.setProcessEnvironment(environment);
        // Keeps standard error out of the lines parsed below and holds it for the failure message.
        app.setProcessChannelMode(QProcess::SeparateChannels);

        QElapsedTimer clock;
        clock.start();
        app.start(QStringLiteral(PLOTBOARD_APP_EXECUTABLE), {});
        double firstMs = 0;
        // The second condition drains lines still buffered after the process has exited. When 60
        // seconds pass without output, or the process ends, waitForReadyRead returns false and the
        // loop is left.
        while (app.state() != QProcess::NotRunning || app.canReadLine()) {
            if (!app.canReadLine() && !app.waitForReadyRead(60000))
                break;
            while (app.canReadLine()) {
                const QList<QByteArray> words = app.readLine().trimmed().split(' ');
                // The figure is read from the second word, so a line without one is passed over.
                if (words.size() < 2)
                    continue;
                if (words.first() == "first-board") {
                    firstMs = double(clock.nsecsElapsed()) / 1e6;
                    firstKiB = words.at(1).toDouble();
                } else if (words.first() == "images") {
                    imagesMs = double(clock.nsecsElapsed()) / 1e6;
                    imagesKiB = words.at(1).toDouble();
                }
            }
        }
        app.waitForFinished(10000);
        // Zero means that the line never arrived; a launch counts only when both were reported.
        if (firstMs == 0 || imagesMs == 0) {
            state.SkipWithError(
                ("the app reported no board: " + app.readAllStandardError()).left(400).constData());
            // SkipWithError doesn't leave the loop by itself.
            break;
        }
        // The library expects seconds, so 1,250 ms is passed as 1.25. Only the first board sets
        // the benchmark's time; the pictures' time goes into a counter.
        state.SetIterationTime(firstMs / 1000);
        imagesMsTotal += imagesMs;
        ++runs;
    }
    // Means over the runs; memory as the last run left it.
    state.counters["images_ms"] = runs ? imagesMsTotal / runs : 0;
    // The app's figure is divided as KiB: 204,800 becomes 200 MiB.
    state.counters["rss_board_MiB"] = firstKiB / 1024;
    state.counters["rss_images_MiB"] = imagesKiB / 1024;
}

void BM_ColdStartDemoBoard(benchmark::State& state) {
    runApp(state, true);
}
BENCHMARK(BM_ColdStartDemoBoard)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ColdStartThousandPosts(benchmark::State& state) {
    runApp(state, false);
}
BENCHMARK(BM_ColdStartThousandPosts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    // The screenshots are drawn with fonts, which need a (headless) display connection.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to exist before the benchmarks run, because Board makes its screenshots in this process.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
