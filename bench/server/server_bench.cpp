/*
 * Times board reads and placement writes twice over, once by calling the server object directly
 * and once by HTTP to a started server. Each way has its own fixture, seeded on first use and then
 * shared by its benchmarks. The benchmarks run in the order they are registered, so each fixture's
 * reads come before the PATCHes that rewrite placements. After them, main compares the in-process
 * posts read with a query run straight on the same database file.
 */
#include "benchdata.h"
#include "boardstore.h"
#include "plotboardserver.h"
#include "rawhttp.h"
#include "serverprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <sqlite3.h>
#include <vector>

// The app's board reads and placement writes against the local backend: in-process (the REST
// layer and SQLite alone) and over HTTP on 127.0.0.1 (a fresh connection per request, as in the
// worst case of the app's client).
namespace {

constexpr int postCount = 5000;
constexpr int articleCount = 1000;

// Keep these columns, the filter and the order in step with the SQL in postsBesideSqliteJson, or
// its ratio compares different work.
const QByteArray postsQuery =
    "select=id,content,location,row_label,row_position,users,grid_section,type"
    "&archived_at=is.null&order=location.asc";
// The seeded body_text of 2,000 characters is not selected, so the stored rows are far larger than
// what this read asks for.
const QByteArray articlesQuery = "select=id,url,canonical_url,title,image_url,description,authors"
                                 "&order=scraped_at.desc";

QByteArray seedPosts() {
    return BenchData::posts(postCount, articleCount);
}

QByteArray seedArticles() {
    return BenchData::articles(articleCount);
}

// The key goes in both headers, as AppClient sends it. Prefer asks for no rows back, which is why
// the PATCH loops expect 204 and not 200.
HttpRequest request(const QByteArray& method, const QString& table, const QByteArray& query,
                    const QByteArray& key, const QByteArray& body = {}) {
    return {method,
            QStringLiteral("/rest/v1/") + table,
            query,
            {{"apikey", key},
             {"Authorization", "Bearer " + key},
             {"Content-Type", "application/json"},
             {"Prefer", "return=minimal"}},
            body};
}

// Members are destroyed in reverse order, so the server goes before the folder that holds its
// database is removed.
struct InProcess {
    QTemporaryDir folder;
    std::unique_ptr<PlotboardServer> server;

    InProcess() {
        PlotboardServer::Options options;
        options.databasePath = folder.filePath("bench.db");
        server = std::make_unique<PlotboardServer>(options);
        server->handleNow(request("POST", "sms", {}, server->keys().serviceKey, seedPosts()));
        server->handleNow(
            request("POST", "plotboard-articles", {}, server->keys().serviceKey, seedArticles()));
    }
};

// The library may call a benchmark function several times while it settles on an iteration count.
// The static keeps the seeding to one run, and callers fetch it before their timed loop.
InProcess& inProcess() {
    static InProcess instance;
    return instance;
}

struct OverHttp {
    ServerProcess process;
    OverHttp() {
        if (!process.start())
            qFatal("plotboard-server did not start: %s", qPrintable(process.error()));
        const QList<QPair<QByteArray, QByteArray>> headers{{"apikey", process.serviceKey()},
                                                           {"Content-Type", "application/json"}};
        RawHttp::send(process.url(), "POST", "/rest/v1/sms", headers, seedPosts());
        RawHttp::send(process.url(), "POST", "/rest/v1/plotboard-articles", headers,
                      seedArticles());
    }
};

OverHttp& overHttp() {
    static OverHttp instance;
    return instance;
}

void BM_PostsInProcess(benchmark::State& state) {
    InProcess& p = inProcess();
    const HttpRequest read = request("GET", "sms", postsQuery, p.server->keys().anonKey);
    for (auto _ : state) {
        const HttpReply reply = p.server->handleNow(read);
        if (reply.status != 200)
            state.SkipWithError("read failed");
        state.counters["bytes"] = double(reply.body.size());
    }
}
BENCHMARK(BM_PostsInProcess)->Unit(benchmark::kMillisecond);

void BM_ArticlesInProcess(benchmark::State& state) {
    InProcess& p = inProcess();
    const HttpRequest read =
        request("GET", "plotboard-articles", articlesQuery, p.server->keys().anonKey);
    for (auto _ : state)
        benchmark::DoNotOptimize(p.server->handleNow(read));
}
BENCHMARK(BM_ArticlesInProcess)->Unit(benchmark::kMillisecond);

// One iteration is 1,000 placement PATCHes, one request each, as the app renumbers a row.
void BM_Patches1000InProcess(benchmark::State& state) {
    InProcess& p = inProcess();
    for (auto _ : state) {
        for (int i = 1; i <= 1000; ++i) {
            // Building the request is part of the measured time. For i = 7 the body is
            // {"row_label":"R1","row_position":7,"location":null,"grid_section":null}.
            const HttpReply reply = p.server->handleNow(
                request("PATCH", "sms", "id=eq." + QByteArray::number(i), p.server->keys().anonKey,
                        R"({"row_label":"R1","row_position":)" + QByteArray::number(i) +
                            R"(,"location":null,"grid_section":null})"));
            if (reply.status != 204)
                state.SkipWithError("write failed");
        }
    }
}
// The count is fixed at three, 3,000 PATCHes in all. Time is reported per iteration, so 250 ms
// means 0.25 ms per PATCH.
BENCHMARK(BM_Patches1000InProcess)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PostsOverHttp(benchmark::State& state) {
    OverHttp& h = overHttp();
    const QList<QPair<QByteArray, QByteArray>> headers{{"apikey", h.process.anonKey()}};
    for (auto _ : state) {
        const RawResponse response =
            RawHttp::send(h.process.url(), "GET", "/rest/v1/sms?" + postsQuery, headers);
        if (response.status != 200)
            state.SkipWithError("read failed");
    }
}
// The Time column covers the whole round trip. The CPU column counts this thread alone, so the
// server's own work does not show there.
BENCHMARK(BM_PostsOverHttp)->Unit(benchmark::kMillisecond);

void BM_ArticlesOverHttp(benchmark::State& state) {
    OverHttp& h = overHttp();
    const QList<QPair<QByteArray, QByteArray>> headers{{"apikey", h.process.anonKey()}};
    for (auto _ : state)
        RawHttp::send(h.process.url(), "GET", "/rest/v1/plotboard-articles?" + articlesQuery,
                      headers);
}
BENCHMARK(BM_ArticlesOverHttp)->Unit(benchmark::kMillisecond);

void BM_Patches1000OverHttp(benchmark::State& state) {
    OverHttp& h = overHttp();
    const QList<QPair<QByteArray, QByteArray>> headers{{"apikey", h.process.anonKey()},
                                                       {"Content-Type", "application/json"},
                                                       {"Prefer", "return=minimal"}};
    for (auto _ : state) {
        for (int i = 1; i <= 1000; ++i) {
            const RawResponse response = RawHttp::send(
                h.process.url(), "PATCH", "/rest/v1/sms?id=eq." + QByteArray::number(i), headers,
                R"({"row_label":"R1","row_position":)" + QByteArray::number(i) +
                    R"(,"location":null,"grid_section":null})");
            if (response.status != 204)
                state.SkipWithError("write failed");
        }
    }
}
BENCHMARK(BM_Patches1000OverHttp)->Unit(benchmark::kMillisecond)->Iterations(3);

// Takes a copy, so sorting leaves the caller's samples in order. Needs at least one value; 31
// values give the one at index 15, and an even count gives the upper of the middle two.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The board's posts read through the REST layer beside SQLite producing the same rows as JSON
// with its own JSON functions, interleaved; prints both medians and their ratio.
void postsBesideSqliteJson() {
    InProcess& p = inProcess();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(p.folder.filePath("bench.db")).constData(), &db,
                        SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails; it carries the message and
        // still has to be closed.
        std::fprintf(stderr, "cannot open the database: %s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return;
    }
    // The inner query sorts and the outer one folds the rows into a single JSON text. SQLite puts
    // nulls first in ascending order unless told otherwise, hence NULLS LAST.
    const char* sql =
        "SELECT json_group_array(json_object('id',id,'content',content,'location',location,"
        "'row_label',row_label,'row_position',row_position,'users',users,'grid_section',"
        "grid_section,'type',type)) FROM (SELECT * FROM sms WHERE archived_at IS NULL "
        "ORDER BY location ASC NULLS LAST)";
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    const HttpRequest read = request("GET", "sms", postsQuery, p.server->keys().anonKey);
    std::vector<double> ours, theirs;
    qsizetype ourBytes = 0, theirBytes = 0;
    // Taking turns spreads any drift in machine speed over both sides.
    for (int round = 0; round < 31; ++round) {
        QElapsedTimer timer;
        timer.start();
        const HttpReply reply = p.server->handleNow(read);
        ours.push_back(double(timer.nsecsElapsed()) / 1e6);
        ourBytes = reply.body.size();
        timer.restart();
        // A single step does the whole query, since the aggregate yields one row. The size must be
        // read before the reset.
        if (sqlite3_step(statement) == SQLITE_ROW)
            theirBytes = sqlite3_column_bytes(statement, 0);
        // Rearms the statement for the next round and ends its read transaction, so it holds none
        // while the server runs.
        sqlite3_reset(statement);
        theirs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    std::printf("posts select, %d posts: REST layer %.2f ms (%lld bytes), SQLite's own JSON "
                "%.2f ms (%lld bytes); ratio %.2f\n",
                postCount, median(ours), static_cast<long long>(ourBytes), median(theirs),
                static_cast<long long>(theirBytes), median(ours) / median(theirs));
}

} // namespace

int main(int argc, char** argv) {
    // Must be set before the application object is made, which picks its platform then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs whatever filter was given, and builds the fixture itself if no in-process benchmark
    // did.
    postsBesideSqliteJson();
    return 0;
}
