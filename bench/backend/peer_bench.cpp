#include "awaittask.h"
#include "benchdata.h"
#include "rawhttp.h"
#include "serverprocess.h"
#include "supabaseservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

// The whole board load side by side with the same load in JavaScript (bench/backend/peer: the
// common PostgREST client on Node), on one server with the same board, interleaved load by load so
// that both see the same machine; prints both medians and their ratio. Then the cost of reloads
// whose answers did not change, in this process's CPU time.
namespace {

constexpr int postCount = 5000;
constexpr int articleCount = 1000;
constexpr int rounds = 21;

double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

int postsOn(const PlotboardSnapshot& board) {
    int posts = 0;
    for (const PlotboardRow& row : board.rows)
        posts += int(row.posts.size());
    return posts;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ServerProcess server;
    if (!server.start()) {
        std::fprintf(stderr, "plotboard-server did not start: %s\n", qPrintable(server.error()));
        return 1;
    }
    const QList<QPair<QByteArray, QByteArray>> headers{{"apikey", server.serviceKey()},
                                                       {"Content-Type", "application/json"}};
    RawHttp::send(server.url(), "POST", "/rest/v1/sms", headers,
                  BenchData::posts(postCount, articleCount));
    RawHttp::send(server.url(), "POST", "/rest/v1/plotboard-articles", headers,
                  BenchData::articles(articleCount));
    RawHttp::send(server.url(), "POST", "/rest/v1/archive_row_metadata", headers,
                  BenchData::metadata(40));
    const SupabaseConfiguration configuration{
        server.url().toString(), QString::fromUtf8(server.anonKey()), {}, {}, {}, {}, {}};

    QProcess peer;
    peer.setWorkingDirectory(QStringLiteral(PLOTBOARD_PEER_DIR));
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral("node"), {QStringLiteral("loadboard.mjs"), server.url().toString(),
                                        QString::fromUtf8(server.anonKey())});
    if (!peer.waitForStarted(10000)) {
        std::fprintf(stderr, "node did not start: %s\n", qPrintable(peer.errorString()));
        return 1;
    }
    const auto peerLoad = [&peer]() -> std::pair<double, int> {
        peer.write("load\n");
        while (!peer.canReadLine()) {
            if (!peer.waitForReadyRead(60000))
                return {-1, 0};
        }
        const QList<QByteArray> answer = peer.readLine().trimmed().split(' ');
        return {answer.value(0).toDouble(), answer.value(1).toInt()};
    };

    // One of each first, unmeasured: connections, caches and the JIT warm up.
    TestTask::await(SupabaseService(configuration).fetchPlotboard());
    peerLoad();

    std::vector<double> ours, theirs;
    for (int round = 0; round < rounds; ++round) {
        // A fresh client each time, so that every load is a whole one.
        const SupabaseService service(configuration);
        QElapsedTimer timer;
        timer.start();
        const PlotboardSnapshot board = TestTask::await(service.fetchPlotboard());
        ours.push_back(double(timer.nsecsElapsed()) / 1e6);
        const auto [ms, posts] = peerLoad();
        if (ms < 0 || posts != postsOn(board)) {
            std::fprintf(stderr, "the two loads disagree: %d posts here, %d in JavaScript\n",
                         postsOn(board), posts);
            return 1;
        }
        theirs.push_back(ms);
    }
    peer.closeWriteChannel();
    peer.waitForFinished(10000);
    std::printf("board load, %d posts, %d articles, 40 rows; median of %d interleaved loads:\n"
                "  C++ fetchPlotboard %.1f ms, JavaScript client %.1f ms; ratio %.2f\n",
                postCount, articleCount, rounds, median(ours), median(theirs),
                median(ours) / median(theirs));

    // Reloads whose answers are the same as the last: the client's CPU time for each.
    const SupabaseService service(configuration);
    TestTask::await(service.fetchPlotboard());
    std::vector<double> cpu, wall;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const double before = processCpuMs();
        const PlotboardSnapshot board = TestTask::await(service.fetchPlotboard());
        cpu.push_back(processCpuMs() - before);
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (postsOn(board) != postCount) {
            std::fprintf(stderr, "an unchanged reload has %d posts, not %d\n", postsOn(board),
                         postCount);
            return 1;
        }
    }
    std::printf("unchanged reload: median client CPU %.2f ms, wall %.2f ms\n", median(cpu),
                median(wall));
    return 0;
}
