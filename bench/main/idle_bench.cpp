#include "appdelegate.h"
#include "appdriver.h"
#include "appmodel.h"
#include "benchdata.h"
#include "benchwindows.h"
#include "pageserver.h"
#include "rawhttp.h"
#include "remoteimagerepository.h"
#include "serverprocess.h"
#include "testimages.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>
#include <unistd.h>

// What an idle app costs: the board of 5,000 posts (1,000 articles, 40 rows) on a real local
// backend, its pictures loaded, then nothing happens for a minute while the app reloads the board
// and follows the change feed. Prints the app's and the server's CPU over that minute as a share
// of one core:
//   1. the real `plotboard` executable as launched (the sidebar; the board every 5 s);
//   2. the same app built in this process by the user-level kit, as launched (so the two figures
//      show what the kit itself costs), then with the grid open in edit mode (the board every
//      1 s), entered by clicking "Edit mode" as a person does.
// Offscreen with software rendering on a full-HD screen. PLOTBOARD_BENCH_IDLE_SECONDS shortens
// the minute.
namespace {

constexpr int posts = 5000;
constexpr int articles = 1000;
constexpr int rows = 40;
constexpr int pictures = 50;
constexpr double reloadTarget = 1.0;
constexpr double editTarget = 3.0;

// CPU time (user + system) of a process in seconds, from /proc; -1 when it is gone.
double processCpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The name in parentheses may hold spaces; utime and stime are the 12th and 13th fields after.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           double(sysconf(_SC_CLK_TCK));
}

// This process's CPU time, precise to the nanosecond rather than the kernel's tick.
double ownCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double residentMiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

int idleSeconds() {
    const int seconds = qEnvironmentVariableIntValue("PLOTBOARD_BENCH_IDLE_SECONDS");
    return seconds > 0 ? seconds : 60;
}

double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

struct Window {
    double appPercent = 0;
    double serverPercent = 0;
    double rssBefore = 0;
    double rssAfter = 0;
    double load = 0;
    // Frames drawn by this process's windows (the app's, when it runs in this process).
    int frames = 0;
};

// Runs the event loop for the idle window and measures both processes across it.
Window measure(const std::function<double()>& appCpu, qint64 appPid, qint64 serverPid) {
    Window window;
    window.rssBefore = residentMiB(appPid);
    QElapsedTimer wall;
    const double app = appCpu();
    const double server = processCpuSeconds(serverPid);
    // An unchanged board draws nothing; each frame is work the person cannot see.
    QList<QMetaObject::Connection> counting;
    for (QWindow* shown : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(shown))
            counting << QObject::connect(quick, &QQuickWindow::frameSwapped,
                                         [&window] { ++window.frames; });
    // For a profiler to attach to the window.
    std::fprintf(stderr, "measuring %d s from now\n", idleSeconds());
    wall.start();
    // The event loop as the application runs it (QTest::qWait would poll it every 10 ms).
    QEventLoop loop;
    QTimer::singleShot(idleSeconds() * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    for (const QMetaObject::Connection& connection : counting)
        QObject::disconnect(connection);
    window.appPercent = (appCpu() - app) / seconds * 100;
    window.serverPercent = (processCpuSeconds(serverPid) - server) / seconds * 100;
    window.rssAfter = residentMiB(appPid);
    window.load = loadAverage();
    return window;
}

void print(const char* what, const Window& window, double target, const QString& note) {
    std::printf("%s: %.2f %% of one core (target < %.0f %%: %s)%s\n", what, window.appPercent,
                target, window.appPercent < target ? "met" : "MISSED", qPrintable(note));
    std::printf("    server CPU %.2f %% of one core; app resident memory %.0f -> %.0f MiB; "
                "load average %.2f\n",
                window.serverPercent, window.rssBefore, window.rssAfter, window.load);
    std::fflush(stdout);
}

void servePictures(PageServer& shots) {
    for (int i = 0; i < pictures; ++i) {
        QImage image(600, 800, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 7 % 360, 70, 230));
        shots.setPage(QStringLiteral("/shots/%1.png").arg(i),
                      {200, "image/png", TestImages::encoded(image), {}});
    }
}

void seed(ServerProcess& server, const PageServer& shots) {
    const QList<QPair<QByteArray, QByteArray>> headers{{"apikey", server.serviceKey()},
                                                       {"Content-Type", "application/json"}};
    const QString base = shots.url(QStringLiteral("/shots/")).toString();
    RawHttp::send(server.url(), "POST", "/rest/v1/sms", headers,
                  BenchData::posts(posts, articles, base, pictures));
    RawHttp::send(server.url(), "POST", "/rest/v1/plotboard-articles", headers,
                  BenchData::articles(articles, base, pictures));
    RawHttp::send(server.url(), "POST", "/rest/v1/archive_row_metadata", headers,
                  BenchData::metadata(rows));
}

// The pictures of the window's shown cards have all loaded (or failed), none is on its way.
bool picturesSettled(AppDriver& app, QQuickWindow* window) {
    if (RemoteImageRepository::shared().inFlightCount() > 0)
        return false;
    const QList<QQuickItem*> images = app.shown(QStringLiteral("remoteImage"), window);
    return !images.isEmpty() && std::none_of(images.cbegin(), images.cend(), [](QQuickItem* i) {
        return i->property("status").toInt() == 0;
    });
}

// 1. The real executable, as launched.
bool measureExecutable(const PageServer& shots) {
    ServerProcess server;
    if (!server.start()) {
        std::fprintf(stderr, "plotboard-server did not start: %s\n", qPrintable(server.error()));
        return false;
    }
    seed(server, shots);
    QTemporaryDir home;
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PLOTBOARD_CONFIG", server.writeConfiguration());
    environment.insert("PLOTBOARD_REPORT_STARTUP", "stay");
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.path());
    environment.insert("XDG_DATA_HOME", home.filePath(QStringLiteral("data")));
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(PLOTBOARD_APP_EXECUTABLE), {});
    bool loaded = false;
    QElapsedTimer clock;
    clock.start();
    while (!loaded && app.state() != QProcess::NotRunning && clock.elapsed() < 120000) {
        if (!app.canReadLine())
            app.waitForReadyRead(1000);
        while (app.canReadLine())
            loaded = loaded || app.readLine().startsWith("images");
    }
    if (!loaded) {
        std::fprintf(stderr, "the app showed no pictures: %s\n",
                     app.readAllStandardError().left(400).constData());
        return false;
    }
    // Work that follows the first pictures (the rest of the screen's pictures, redraws) ends.
    QTest::qWait(5000);
    const qint64 pid = app.processId();
    const Window idle = measure([pid] { return processCpuSeconds(pid); }, pid, server.processId());
    print("idle CPU at 5 s reload (plotboard executable, sidebar)", idle, reloadTarget, {});
    app.terminate();
    if (!app.waitForFinished(10000))
        app.kill();
    return true;
}

// 2. The app in this process through the kit: as launched, then the grid in edit mode.
bool measureInProcess() {
    // The pictures are served from here, so the kit's process holds them too; they stay idle.
    PageServer shots;
    servePictures(shots);
    AppDriver::Options options;
    options.serverArguments = {};
    AppDriver app(options);
    if (!app.start()) {
        std::fprintf(stderr, "the app did not start: %s\n", qPrintable(app.error()));
        return false;
    }
    seed(app.backend(), shots);
    if (!app.waitFor([&] { return app.model()->totalPostCount() == posts; }, 60000) ||
        !app.waitFor([&] { return picturesSettled(app, app.sidebar()); }, 60000)) {
        std::fprintf(stderr, "the sidebar never showed the board with its pictures\n");
        return false;
    }
    QTest::qWait(5000);
    const qint64 self = QCoreApplication::applicationPid();
    const qint64 server = app.backend().processId();
    int loads = 0;
    const QMetaObject::Connection counting =
        QObject::connect(app.model(), &AppModel::rowsChanged, [&loads] { ++loads; });
    const Window sidebar = measure(ownCpuSeconds, self, server);
    print("idle CPU at 5 s reload (in-process kit, sidebar)", sidebar, reloadTarget,
          QStringLiteral(" [%1 board loads, %2 frames drawn]").arg(loads).arg(sidebar.frames));

    app.delegate()->toggleExpandedMode();
    if (!app.waitFor([&] { return app.find(QStringLiteral("editModeSwitch"), app.gridPanel()); },
                     30000)) {
        std::fprintf(stderr, "the grid never showed its Edit mode switch\n");
        return false;
    }
    app.click(app.find(QStringLiteral("editModeSwitch"), app.gridPanel()));
    if (!app.waitFor([&] { return app.model()->isEditingGrid(); }, 10000) ||
        !app.waitFor([&] { return picturesSettled(app, app.gridPanel()); }, 60000)) {
        std::fprintf(stderr, "the grid never showed edit mode with its pictures\n");
        return false;
    }
    QTest::qWait(5000);
    loads = 0;
    const Window editing = measure(ownCpuSeconds, self, server);
    print("idle CPU at 1 s reload (in-process kit, grid in edit mode)", editing, editTarget,
          QStringLiteral(" [%1 board loads, %2 frames drawn]").arg(loads).arg(editing.frames));
    QObject::disconnect(counting);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir screens;
    BenchWindows::useOffscreenFullHdScreen(screens);
    QGuiApplication application(argc, argv);
    std::printf("board: %d posts, %d articles, %d rows; %d s idle windows; load average %.2f\n",
                posts, articles, rows, idleSeconds(), loadAverage());
    std::fflush(stdout);

    bool ok = true;
    {
        PageServer shots;
        servePictures(shots);
        ok = measureExecutable(shots);
    }
    return measureInProcess() && ok ? 0 : 1;
}
