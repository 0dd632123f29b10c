/*
 * Times PlotboardSnapshot's search for an empty row and its post moves on one fixed, generated
 * board. Each benchmark builds the board and picks its post ids before the timed loop, then
 * repeats a single call on the const snapshot, so every iteration starts from the same state.
 */
#include "plotboardsnapshot.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// 50 labelled rows of 200 posts each, plus an empty Unsorted row.
PlotboardSnapshot largeBoard() {
    PlotboardSnapshot snapshot;
    // Ids run on across rows, from 1 to 10,000, so each names one post on the whole board: the
    // post at index p of row index r gets r * 200 + p + 1.
    qint64 id = 1;
    for (int r = 0; r < 50; ++r) {
        const QString rowID = QStringLiteral("R%1").arg(r + 1);
        PlotboardRow row{rowID, PlotboardRow::defaultTitle(rowID), QString(), {}};
        for (int p = 0; p < 200; ++p) {
            PlotboardPost post;
            post.id = id++;
            post.destinationURL = QUrl(QStringLiteral("https://example.com/post/%1").arg(post.id));
            post.imageURL = QUrl(QStringLiteral("https://cdn.example.com/%1.jpg").arg(post.id));
            post.rowLabel = rowID;
            post.rowPosition = p;
            post.articleAuthors = {QStringLiteral("Ada"), QStringLiteral("Grace")};
            row.posts.append(post);
        }
        snapshot.rows.append(row);
    }
    snapshot.rows.append({PlotboardRow::unsortedID, QStringLiteral("Unsorted"), QString(), {}});
    return snapshot;
}

void BM_nextEmptyRowID(benchmark::State& state) {
    const PlotboardSnapshot board = largeBoard();
    for (auto _ : state)
        benchmark::DoNotOptimize(board.nextEmptyRowID());
}
BENCHMARK(BM_nextEmptyRowID);

// The last post of the last row moves to the front of the first row: the longest scans.
void BM_movingPostAcrossRows(benchmark::State& state) {
    const PlotboardSnapshot board = largeBoard();
    // Index 49 is R50, the last row with posts; the Unsorted row after it is empty, so last() must
    // not be called there. This gives id 10,000, and the target below is id 1.
    const qint64 last = board.rows[49].posts.last().id;
    const qint64 first = board.rows[0].posts.first().id;
    for (auto _ : state)
        benchmark::DoNotOptimize(board.movingPost(last, QStringLiteral("R1"), first));
}
BENCHMARK(BM_movingPostAcrossRows);

void BM_movingPostWithinRow(benchmark::State& state) {
    const PlotboardSnapshot board = largeBoard();
    // Index 25 is the row labelled R26, the name passed to movingPost below. Its posts have ids
    // 5,001 to 5,200, so 5,200 moves to 5,001.
    const qint64 last = board.rows[25].posts.last().id;
    const qint64 first = board.rows[25].posts.first().id;
    for (auto _ : state)
        benchmark::DoNotOptimize(board.movingPost(last, QStringLiteral("R26"), first));
}
BENCHMARK(BM_movingPostWithinRow);

// To the next empty row: includes computing nextEmptyRowID for the target check.
void BM_movingPostToNewRow(benchmark::State& state) {
    const PlotboardSnapshot board = largeBoard();
    // Computed once outside the loop, as the board never changes and the same row stays the next
    // empty one.
    const QString next = board.nextEmptyRowID();
    for (auto _ : state)
        benchmark::DoNotOptimize(board.movingPost(1, next, std::nullopt));
}
BENCHMARK(BM_movingPostToNewRow);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
