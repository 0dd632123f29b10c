/*
 * Runs in two parts that share lazily started servers. First the registered benchmarks time the
 * two board reads per engine, with and without a write before them. Then main times single writes
 * against a websocket subscriber, first with writer and listener being the same server, and last
 * with two servers on one database. The servers keep their data between the parts, so the second
 * part writes to boards the first has already used.
 */
#include "benchdata.h"
#include "rawhttp.h"
#include "serverprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

// The board load through plotboard-server over HTTP with the board in SQLite and in PostgreSQL,
// side by side, and how long a write through one server takes to reach a realtime subscriber of
// another on the same PostgreSQL database.
namespace {

using Engine = ServerProcess::Engine;
using Headers = QList<QPair<QByteArray, QByteArray>>;

constexpr int postCount = 5000;
constexpr int articleCount = 1000;

const QByteArray postsRead = "/rest/v1/sms?select=id,content,location,row_label,row_position,"
                             "users,grid_section,type&archived_at=is.null&order=location.asc";
const QByteArray articlesRead = "/rest/v1/plotboard-articles?select=id,url,canonical_url,title,"
                                "image_url,description,authors&order=scraped_at.desc";

// A seeded server per engine, kept for the whole run.
ServerProcess& server(Engine engine) {
    // The first call for an engine finds an empty pointer, starts the server and seeds it; later
    // calls return the same one. boardLoad calls this before its timed loop, so starting and
    // seeding stay out of the figures.
    static std::map<Engine, std::unique_ptr<ServerProcess>> servers;
    std::unique_ptr<ServerProcess>& process = servers[engine];
    if (!process) {
        process = std::make_unique<ServerProcess>(QStringList{}, engine);
        if (!process->start())
            qFatal("plotboard-server did not start: %s", qPrintable(process->error()));
        const Headers headers{{"apikey", process->serviceKey()},
                              {"Content-Type", "application/json"}};
        RawHttp::send(process->url(), "POST", "/rest/v1/sms", headers,
                      BenchData::posts(postCount, articleCount));
        RawHttp::send(process->url(), "POST", "/rest/v1/plotboard-articles", headers,
                      BenchData::articles(articleCount));
    }
    return *process;
}

// The app's two board reads. With `afterWrite`, a placement write (not timed) comes first, so the
// server's read cache cannot answer and the database is read.
void boardLoad(benchmark::State& state, Engine engine, bool afterWrite) {
    ServerProcess& process = server(engine);
    const Headers reader{{"apikey", process.anonKey()}};
    const Headers writer{{"apikey", process.anonKey()},
                         {"Content-Type", "application/json"},
                         {"Prefer", "return=minimal"}};
    // Counts up so that consecutive writes within a run store different placements: 1, 2, 3.
    int position = 0;
    for (auto _ : state) {
        if (afterWrite) {
            // The write is made with the clock stopped, so the two kinds of benchmark time the
            // same pair of reads and differ just in the state the server is in.
            state.PauseTiming();
            RawHttp::send(process.url(), "PATCH", "/rest/v1/sms?id=eq.1", writer,
                          "{\"row_position\":" + QByteArray::number(++position) + "}");
            state.ResumeTiming();
        }
        const RawResponse posts = RawHttp::send(process.url(), "GET", postsRead, reader);
        const RawResponse articles = RawHttp::send(process.url(), "GET", articlesRead, reader);
        if (posts.status != 200 || articles.status != 200)
            state.SkipWithError("read failed");
        // Set anew on each pass, not added up, so the report shows the size of one pair of
        // answers.
        state.counters["bytes"] = double(posts.body.size() + articles.body.size());
    }
}

BENCHMARK_CAPTURE(boardLoad, sqlite_cached, Engine::sqlite, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(boardLoad, postgresql_cached, Engine::postgresql, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(boardLoad, sqlite_after_write, Engine::sqlite, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(boardLoad, postgresql_after_write, Engine::postgresql, true)
    ->Unit(benchmark::kMillisecond);

// Needs at least one value, since an empty list has no last index to fall back on. With the 200
// latencies measured below, share 0.5 takes index 100 and share 0.95 index 190 of the sorted copy.
double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * share))];
}

// Writes through `writer` one at a time, each timed until `listener`'s subscriber hears it.
void realtimeLatency(const char* what, ServerProcess& writer, ServerProcess& listener) {
    QWebSocket socket;
    bool joined = false;
    // No write uses -1, so neither the start value nor a message without a row_position can pass
    // for a heard write.
    qint64 heardPosition = -1;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        // The join is the one message sent on this socket, so any reply is taken as the answer to
        // it.
        if (message.value("event").toString() == u"phx_reply")
            joined = true;
        if (message.value("event").toString() == u"postgres_changes")
            heardPosition = message.value("payload")
                                .toObject()
                                .value("data")
                                .toObject()
                                .value("record")
                                .toObject()
                                .value("row_position")
                                .toInteger(-1);
    });
    QUrl address = listener.url();
    address.setScheme("ws");
    address.setPath("/realtime/v1/websocket");
    address.setQuery("apikey=" + QString::fromLatin1(listener.anonKey()) + "&vsn=1.0.0");
    socket.open(address);
    // Sockets deliver through the event loop, so waiting has to keep processing events. Gives up
    // after 10 seconds and returns the condition's last state.
    const auto waitFor = [](const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && !timer.hasExpired(10000))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        return done();
    };
    if (!waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        qFatal("no realtime connection");
    socket.sendTextMessage(
        R"({"topic":"realtime:bench","event":"phx_join","ref":"1","join_ref":"1","payload":)"
        R"({"config":{"postgres_changes":[{"event":"UPDATE","schema":"public","table":"sms"}]}}})");
    // Writing before the join is answered could lose the first change, and the loop below would
    // then wait in vain and end the run.
    if (!waitFor([&] { return joined; }))
        qFatal("the realtime join was not answered");
    const Headers headers{{"apikey", writer.anonKey()},
                          {"Content-Type", "application/json"},
                          {"Prefer", "return=minimal"}};
    std::vector<double> latencies;
    for (int i = 1; i <= 200; ++i) {
        // A number of its own for each write, 100001 to 100200, lets the wait below tell this
        // write's message from a late one of an earlier write.
        const qint64 position = 100000 + i;
        QElapsedTimer timer;
        timer.start();
        RawHttp::send(writer.url(), "PATCH", "/rest/v1/sms?id=eq.2", headers,
                      "{\"row_position\":" + QByteArray::number(position) + "}");
        // The clock started before the request was sent, so a latency covers the whole HTTP
        // exchange as well as the wait for the message, whichever ends last.
        if (!waitFor([&] { return heardPosition == position; }))
            qFatal("a write was not heard");
        latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("realtime, %s: write answered and heard, p50 %.2f ms, p95 %.2f ms (%zu writes)\n",
                what, percentile(latencies, 0.5), percentile(latencies, 0.95), latencies.size());
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // These measurements are not registered benchmarks, so a benchmark filter on the command line
    // does not leave them out.
    realtimeLatency("SQLite, one server", server(Engine::sqlite), server(Engine::sqlite));
    ServerProcess second;
    // The database must be chosen before the start. As a local of main, this server is also
    // destroyed before the static one whose database it uses.
    second.shareDatabaseWith(server(Engine::postgresql));
    if (!second.start())
        qFatal("the second server did not start: %s", qPrintable(second.error()));
    realtimeLatency("PostgreSQL, one server", server(Engine::postgresql),
                    server(Engine::postgresql));
    realtimeLatency("PostgreSQL, written on A and heard on B", server(Engine::postgresql), second);
    return 0;
}
