/*
 * Measures how long a change written over HTTP takes to appear in a second AppModel, then how much
 * CPU the server uses for idle change feeds. Everything runs on one thread's event loop: measure()
 * sends a write, then runs the loop until a condition on copy B holds. The order in main matters,
 * since preferences, server, seeded posts and configuration must be in place before the models are
 * created. The models' own loops are switched off before the idle part, so that they add nothing
 * to its figure.
 */
#include "appmodel.h"
#include "chromecontroller.h"
#include "clock.h"
#include "rawhttp.h"
#include "serverprocess.h"
#include "sidebarrefreshloops.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

// How fast one copy sees another's change through the change feed: two models on one local
// backend (their polling clocks never move, so only the feed can tell them), 100 changes of each
// kind written as copy A writes them, timed from the write's answer until copy B shows it. Then
// the server's CPU while 10 copies' feeds sit idle on it.
namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

double percentile(QList<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * values.size())));
}

// Process CPU time (user + system) in milliseconds, from /proc.
double cpuMilliseconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The process name stands in parentheses and may itself hold spaces or brackets, so splitting
    // starts after the last closing one. Index 0 is then the process state, and 11 and 12 are the
    // user and system ticks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    // Ticks become milliseconds through the kernel's tick rate: at 100 ticks a second, 250 ticks
    // are 2,500 ms, and nothing finer than 10 ms shows.
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Keeps the order of the posts in the row, so the first ID is the post at the front. An unknown
// row gives an empty list.
QList<qint64> rowIDs(const AppModel& model, const QString& row) {
    QList<qint64> ids;
    for (const PlotboardRow& r : model.rows()) {
        if (r.id == row) {
            for (const PlotboardPost& post : r.posts)
                ids << post.id;
        }
    }
    return ids;
}

// An unassigned post and a missing post both give an empty string, which matches neither name the
// assignment test waits for.
QString assignee(const AppModel& model, qint64 postID) {
    for (const PlotboardRow& r : model.rows()) {
        for (const PlotboardPost& post : r.posts) {
            if (post.id == postID)
                return post.users.value_or(QString());
        }
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir preferences;
    QCoreApplication::setOrganizationName(QStringLiteral("PlotboardBench"));
    // Sends settings to a temporary directory, so the user's own are neither read nor changed. It
    // has to come before the first QSettings object is made.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, preferences.path());
    QSettings().setValue(ChromeController::portKey, 1);

    ServerProcess server;
    if (!server.start()) {
        std::fprintf(stderr, "the server did not start: %s\n", qPrintable(server.error()));
        return 1;
    }
    // The service key seeds the board; the timed changes go out with the anon key.
    const Headers service = {{"apikey", server.serviceKey()}, {"Content-Type", "application/json"}};
    const Headers anon = {{"apikey", server.anonKey()}, {"Content-Type", "application/json"}};
    QByteArray posts = "[";
    // Ten posts to a row: post 1 is R0 position 0, post 11 is R1 position 0 and post 40 is R3
    // position 9. The content field is itself JSON inside a string, hence the escaped quotes.
    for (int id = 1; id <= 40; ++id)
        posts += (id > 1 ? "," : "") +
                 QByteArray(R"({"id":%1,"content":"{\"image-src\":\"http://127.0.0.1:1/none.png\",)"
                            R"(\"tweet-link\":\"https://x.com/a/status/%1\"}",)"
                            R"("row_label":"R%2","row_position":%3})")
                     .replace("%1", QByteArray::number(id))
                     .replace("%2", QByteArray::number((id - 1) / 10))
                     .replace("%3", QByteArray::number((id - 1) % 10));
    posts += "]";
    const RawResponse seeded = RawHttp::send(server.url(), "POST", "/rest/v1/sms", service, posts);
    if (seeded.status != 201) {
        std::fprintf(stderr, "the board was not written: %d %s\n", seeded.status,
                     seeded.body.constData());
        return 1;
    }
    // Set before either model exists, so that a configuration looked up through this variable is
    // the local server's.
    qputenv("PLOTBOARD_CONFIG", server.writeConfiguration().toUtf8());

    // Declared ahead of the models that hold pointers to them, and so destroyed after them.
    ManualClock clockA;
    ManualClock clockB;
    AppModel copyA(&clockA);
    AppModel copyB(&clockB);
    SidebarRefreshLoops loopsA;
    SidebarRefreshLoops loopsB;
    loopsA.setModel(&copyA);
    loopsB.setModel(&copyB);
    loopsA.setActive(true);
    loopsB.setActive(true);
    // Changes are watched only in copy B, so only B has to be live and loaded. Starting sooner
    // would count its connection time in the first latency.
    if (!QTest::qWaitFor([&] { return loopsB.isLive() && !copyB.rows().isEmpty(); }, 20000)) {
        std::fprintf(stderr, "copy B's feed did not go live: %s\n",
                     qPrintable(loopsB.liveStatus()));
        return 1;
    }

    const int changes = 100;
    // The condition must be false before each write, or the wait would end at once and record a
    // latency near zero. The callers therefore make each change differ from the one before.
    const auto measure = [&](const char* kind, const std::function<void(int)>& write,
                             const std::function<bool(int)>& shown) {
        QList<double> latencies;
        for (int i = 0; i < changes; ++i) {
            write(i);
            QElapsedTimer timer;
            timer.start();
            // The wait runs the event loop, which lets copy B receive the change. After 10 s
            // without it, this kind is given up without a summary line and the next kind still
            // runs.
            if (!QTest::qWaitFor([&] { return shown(i); }, 10000)) {

                std::fprintf(stderr, "%s %d never showed in copy B\n", kind, i);
                return;
            }
            latencies << double(timer.nsecsElapsed()) / 1e6;
        }
        std::printf("%-11s p50 %6.1f ms   p95 %6.1f ms   max %6.1f ms   (%d changes)\n", kind,
                    percentile(latencies, 0.5), percentile(latencies, 0.95),
                    percentile(latencies, 1.0), changes);
    };

    std::printf("change seen by the other copy, from the write's answer:\n");
    // Post 1 is seeded in R0, so even the first move, to R1, is a real change.
    measure(
        "move",
        [&](int i) {
            // Post 1 alternates between the front of row R1 and the front of row R2.
            const QByteArray row = i % 2 ? "R2" : "R1";
            // Position -1 comes before the seeded positions 0 to 9, which puts the post at the
            // front.
            RawHttp::send(server.url(), "PATCH", "/rest/v1/sms?id=eq.1", anon,
                          R"({"row_label":")" + row + R"(","row_position":-1})");
        },
        [&](int i) { return rowIDs(copyB, i % 2 ? "R2" : "R1").value(0) == 1; });
    // A PATCH changes only rows that exist, so the title row is created first. Its empty value
    // differs from the first title written, "Title 0".
    RawHttp::send(server.url(), "POST", "/rest/v1/plotboard-settings", anon,
                  R"({"key":"stream_title","value":""})");
    measure(
        "title",
        [&](int i) {
            RawHttp::send(
                server.url(), "PATCH", "/rest/v1/plotboard-settings?key=eq.stream_title", anon,
                QByteArray(R"({"value":"Title %1"})").replace("%1", QByteArray::number(i)));
        },
        [&](int i) { return copyB.streamTitle() == QStringLiteral("Title %1").arg(i); });
    // Post 5 is seeded without users and the two names alternate, so each write changes the value.
    measure(
        "assignment",
        [&](int i) {
            const QByteArray who = i % 2 ? "calum" : "brix";
            RawHttp::send(server.url(), "PATCH", "/rest/v1/sms?id=eq.5", anon,
                          R"({"users":")" + who + R"("})");
        },
        [&](int i) { return assignee(copyB, 5) == (i % 2 ? u"calum" : u"brix"); });

    // Ten copies' feeds connected and idle: only heartbeats travel.
    loopsA.setActive(false);
    loopsB.setActive(false);
    std::vector<std::unique_ptr<ChangeFeed>> feeds;
    for (int i = 0; i < 10; ++i) {
        feeds.push_back(std::make_unique<ChangeFeed>(Clock::system()));
        feeds.back()->start(server.url().toString(), QString::fromLatin1(server.anonKey()));
    }
    // Waiting for the connections keeps their handshakes out of the CPU window.
    const bool allLive = QTest::qWaitFor(
        [&] {
            return std::all_of(feeds.cbegin(), feeds.cend(),
                               [](const auto& f) { return f->isLive(); });
        },
        20000);
    if (!allLive)
        std::fprintf(stderr, "not every idle copy's feed went live\n");
    // An unset, non-numeric, zero or negative value falls back to 60 seconds.
    const int idleSeconds = qEnvironmentVariableIntValue("PLOTBOARD_BENCH_IDLE_SECONDS") > 0
                                ? qEnvironmentVariableIntValue("PLOTBOARD_BENCH_IDLE_SECONDS")
                                : 60;
    // Taking the difference of two readings leaves out the CPU spent on seeding and on the timed
    // changes.
    const double before = cpuMilliseconds(server.processId());
    QTest::qWait(idleSeconds * 1000);
    const double used = cpuMilliseconds(server.processId()) - before;
    // Milliseconds used over seconds times 1,000, times 100 for percent, shortens to a division by
    // ten times the seconds: 60 ms over 60 s is 0.1 %.
    std::printf("server CPU with 10 idle live copies: %.1f ms over %d s (%.3f %% of one core)\n",
                used, idleSeconds, used / (idleSeconds * 10.0));
    return 0;
}
