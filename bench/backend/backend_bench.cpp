/*
 * Times board loading with Google Benchmark against one local server process, which the first call
 * of backend() starts and fills and which the benchmarks then share. The network benchmarks drive
 * SupabaseService tasks to completion through TestTask::await. The parsing, decoding and assembly
 * benchmarks work on bodies that answers() fetched once, so no request falls inside their timed
 * loops. Shared setup is reached before each loop: whichever benchmark runs first pays for the
 * start and the seeding, but outside its measured time.
 */
#include "awaittask.h"
#include "benchdata.h"
#include "boardanswers.h"
#include "boardassembly.h"
#include "httpclient.h"
#include "rawhttp.h"
#include "serverprocess.h"
#include "supabaseservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>

#include <benchmark/benchmark.h>
#include <simdjson.h>

// Loading the board against the local backend with 5,000 posts and 1,000 articles: the whole
// load, each of its three reads alone (the load should take about as long as the slowest, not
// their sum), and the assembly alone.
namespace {

constexpr int postCount = 5000;
constexpr int articleCount = 1000;

// The service is optional because its configuration needs the URL and key of a process that has
// already started. It is declared after the process, so it is destroyed first.
struct Backend {
    ServerProcess process;
    std::optional<SupabaseService> service;

    Backend() {
        if (!process.start())
            qFatal("plotboard-server did not start: %s", qPrintable(process.error()));
        // Seeding writes with the service key, while the service being timed and the raw reads in
        // answers() use the anon key.
        const QList<QPair<QByteArray, QByteArray>> headers{{"apikey", process.serviceKey()},
                                                           {"Content-Type", "application/json"}};
        RawHttp::send(process.url(), "POST", "/rest/v1/sms", headers,
                      BenchData::posts(postCount, articleCount));
        RawHttp::send(process.url(), "POST", "/rest/v1/plotboard-articles", headers,
                      BenchData::articles(articleCount));
        RawHttp::send(process.url(), "POST", "/rest/v1/archive_row_metadata", headers,
                      BenchData::metadata(40));
        service.emplace(SupabaseConfiguration{
            process.url().toString(), QString::fromUtf8(process.anonKey()), {}, {}, {}, {}, {}});
    }
};

// The static is built on the first call, which comes from inside a benchmark and therefore after
// main has created the QCoreApplication.
Backend& backend() {
    static Backend instance;
    return instance;
}

using Items = SupabaseService::QueryItems;
// Filters are in PostgREST form, an operator and then a value: is.null keeps only the rows whose
// archived_at is null.
const Items postsQuery{
    {"select", "id,content,location,row_label,row_position,users,grid_section,type"},
    {"archived_at", "is.null"},
    {"order", "location.asc"}};
const Items metadataQuery{{"select", "row_label,metadata"},
                          {"archive_group", "eq.__current__"},
                          {"order", "row_label.asc"}};
const Items articlesQuery{{"select", "id,url,canonical_url,title,image_url,description,authors"},
                          {"order", "scraped_at.desc"}};

// A whole load: a fresh client each time, so nothing read before is kept.
void BM_FetchPlotboard(benchmark::State& state) {
    const SupabaseService& service = *backend().service;
    for (auto _ : state) {
        const SupabaseService fresh(service.configuration());
        const PlotboardSnapshot board = TestTask::await(fresh.fetchPlotboard());
        qsizetype posts = 0;
        for (const PlotboardRow& row : board.rows)
            posts += row.posts.size();
        // An incomplete board would load faster and pass for an improvement, so it is reported as
        // an error instead.
        if (posts != postCount)
            state.SkipWithError("not every post was on the board");
    }
}
BENCHMARK(BM_FetchPlotboard)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ReadPostsAlone(benchmark::State& state) {
    const SupabaseService& service = *backend().service;
    // The shared client is reused across iterations, unlike the fresh one in BM_FetchPlotboard.
    // DoNotOptimize keeps the otherwise unused result from being dropped.
    for (auto _ : state)
        benchmark::DoNotOptimize(TestTask::await(service.fetch<SMSRow>("sms", postsQuery)));
}
BENCHMARK(BM_ReadPostsAlone)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ReadArticlesAlone(benchmark::State& state) {
    const SupabaseService& service = *backend().service;
    for (auto _ : state)
        benchmark::DoNotOptimize(TestTask::await(
            service.fetch<PlotboardArticleRow>("plotboard-articles", articlesQuery)));
}
BENCHMARK(BM_ReadArticlesAlone)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ReadMetadataAlone(benchmark::State& state) {
    const SupabaseService& service = *backend().service;
    for (auto _ : state)
        benchmark::DoNotOptimize(TestTask::await(
            service.fetch<ArchiveRowMetadataRecord>("archive_row_metadata", metadataQuery)));
}
BENCHMARK(BM_ReadMetadataAlone)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The service is held by reference across suspensions, so the caller must keep it alive until the
// task finishes; BM_ThreeReadsTogether does so by awaiting the task at once.
QCoro::Task<> readTogether(const SupabaseService& service) {
    // QCoro tasks start running when they are created, so all three reads are under way before the
    // first co_await. Awaiting each call where it is made would run them in turn: reads of 30, 10
    // and 5 ms would take about 45 ms instead of about 30.
    auto posts = service.fetch<SMSRow>("sms", postsQuery);
    auto metadata = service.fetch<ArchiveRowMetadataRecord>("archive_row_metadata", metadataQuery);
    auto articles = service.fetch<PlotboardArticleRow>("plotboard-articles", articlesQuery);
    co_await std::move(posts);
    co_await std::move(metadata);
    co_await std::move(articles);
}

// The three reads started together, as the load starts them, without the assembly.
void BM_ThreeReadsTogether(benchmark::State& state) {
    const SupabaseService& service = *backend().service;
    for (auto _ : state)
        TestTask::await(readTogether(service));
}
BENCHMARK(BM_ThreeReadsTogether)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The raw answers, as the client receives them.
struct Answers {
    QByteArray posts;
    QByteArray metadata;
    QByteArray articles;
};

// The lambda runs once and its bytes are kept for the rest of the process, so the benchmarks that
// parse and decode get identical input.
const Answers& answers() {
    static const Answers instance = [] {
        const SupabaseService& service = *backend().service;
        const auto body = [&](const QString& table, const Items& items) {
            const QUrl url = service.restURL(table, items);
            // The path and query stay percent-encoded because they are sent as the raw request
            // target, where a decoded space or quote would not be valid.
            const QByteArray target =
                (url.path(QUrl::FullyEncoded) + u'?' + url.query(QUrl::FullyEncoded)).toUtf8();
            return RawHttp::send(url, "GET", target, {{"apikey", backend().process.anonKey()}})
                .body;
        };
        // The order must follow the fields of Answers: all three are QByteArray, so a swapped pair
        // would still compile.
        return Answers{body("sms", postsQuery), body("archive_row_metadata", metadataQuery),
                       body("plotboard-articles", articlesQuery)};
    }();
    return instance;
}

// Parsing the posts answer and nothing else: the floor for decoding it.
void BM_PostsPlainParse(benchmark::State& state) {
    const QByteArray& json = answers().posts;
    // The parser lives outside the loop so its buffers are reused between iterations. An element
    // points into the parser's memory and is valid only until the next parse.
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element element;
        if (parser.parse(json.constData(), size_t(json.size())).get(element))
            state.SkipWithError("not JSON");
        benchmark::DoNotOptimize(element);
    }
    // Size of the answer in millions of bytes, to set against the time: 2,500,000 bytes show as
    // 2.5.
    state.counters["MB"] = double(json.size()) / 1e6;
}
BENCHMARK(BM_PostsPlainParse)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same bytes parsed by Qt's JSON reader, as the client read them before.
void BM_PostsQtParse(benchmark::State& state) {
    const QByteArray& json = answers().posts;
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(json));
}
BENCHMARK(BM_PostsQtParse)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The strict decoding into rows, the content documents included.
void BM_PostsDecoding(benchmark::State& state) {
    const QByteArray& json = answers().posts;
    // The decoded rows are a temporary, so freeing them is part of the measured time as well.
    for (auto _ : state)
        benchmark::DoNotOptimize(BoardAnswers::decodePosts(json));
}
BENCHMARK(BM_PostsDecoding)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Rows already decoded: the article index, the row-to-post rules and the snapshot.
void BM_AssemblyAlone(benchmark::State& state) {
    const SupabaseService& service = *backend().service;
    // All three answers are decoded before the loop, which keeps decoding out of the figure.
    const BoardAnswers::Posts posts = BoardAnswers::decodePosts(answers().posts);
    const QList<PlotboardArticleRow> articles = BoardAnswers::decodeArticles(answers().articles);
    const QList<ArchiveRowMetadataRecord> metadata =
        BoardAnswers::decodeMetadata(answers().metadata);
    const QUrl textSite = service.articleTextSite();
    for (auto _ : state) {
        // The index is rebuilt in each iteration because its cost belongs to the assembly being
        // measured.
        const auto index = BoardAssembly::makeArticleIndex(articles);
        benchmark::DoNotOptimize(BoardAssembly::assemble(posts, index, metadata, textSite));
    }
    // The rate is posts per second over all iterations, and kInvert turns it into seconds per
    // post. An iteration of 10 ms over 5,000 posts gives 0.000002, printed with a micro suffix as
    // 2 us.
    state.counters["us_per_post"] = benchmark::Counter(
        double(posts.rows.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}
BENCHMARK(BM_AssemblyAlone)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A reload whose three answers did not change (the local server answers "not modified").
void BM_UnchangedReload(benchmark::State& state) {
    const SupabaseService& service = *backend().service;
    // This untimed load gives the client its first answers. The loop must go on using the same
    // client, since a fresh one would have nothing to compare with.
    TestTask::await(service.fetchPlotboard());
    for (auto _ : state)
        benchmark::DoNotOptimize(TestTask::await(service.fetchPlotboard()));
}
BENCHMARK(BM_UnchangedReload)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Initialize takes the benchmark flags, such as a name filter, out of argv. No server is
    // running yet; it starts only when a selected benchmark asks for it.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
