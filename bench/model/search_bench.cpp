#include "appmodel.h"
#include "postsearch.h"
#include "sidebarlistmodel.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

// Finding a post on a 5,000-post board: what one keystroke costs. The first keystroke after the
// board changed folds every post's text; later ones only scan; in the sidebar each result also
// updates the list in place.
namespace {

const QStringList words = {
    QStringLiteral("launch"),   QStringLiteral("festival"),  QStringLiteral("Café"),
    QStringLiteral("weather"),  QStringLiteral("parade"),    QStringLiteral("battery"),
    QStringLiteral("outage"),   QStringLiteral("election"),  QStringLiteral("stadium"),
    QStringLiteral("réunion"),  QStringLiteral("markets"),   QStringLiteral("science"),
    QStringLiteral("tonight"),  QStringLiteral("listeners"), QStringLiteral("questions"),
    QStringLiteral("sponsors"), QStringLiteral("day"),       QStringLiteral("night"),
};

QString sentence(int seed, int length) {
    QStringList picked;
    for (int i = 0; i < length; ++i)
        picked.append(words.at((seed * 7 + i * 13) % words.size()));
    return picked.join(u' ') + QStringLiteral(" #%1.").arg(seed);
}

// 5,000 posts: every fifth in Unsorted, the rest in 40 rows; every third an article with a
// title, a teaser and two authors, the others X posts with a few sentences of text.
QList<PlotboardRow> board() {
    QList<PlotboardRow> rows;
    for (int r = 0; r < 40; ++r) {
        const QString id = QStringLiteral("R%1").arg(r + 1);
        rows.append({id, PlotboardRow::defaultTitle(id), QString(), {}});
    }
    rows.append({PlotboardRow::unsortedID, QStringLiteral("Unsorted"), QString(), {}});
    for (int i = 0; i < 5000; ++i) {
        PlotboardPost post;
        post.id = i + 1;
        if (i % 3 == 0) {
            post.destinationURL =
                QUrl(QStringLiteral("https://news%1.example.com/story/%2").arg(i % 17).arg(i));
            post.articleTitle = sentence(i, 8);
            post.articleDescription = sentence(i + 1, 24);
            post.articleAuthors = {QStringLiteral("José Núñez"), QStringLiteral("Ada Byron")};
        } else {
            post.destinationURL =
                QUrl(QStringLiteral("https://x.com/account%1/status/%2").arg(i % 97).arg(i));
            post.textContent = sentence(i, 40);
        }
        if (i % 10 == 0)
            post.users = QStringLiteral("brix");
        PlotboardRow& row = i % 5 == 0 ? rows.last() : rows[(i / 5) % 40];
        post.rowPosition = row.posts.size();
        row.posts.append(post);
    }
    return rows;
}

// The first keystroke after the board changed: every post's text folded, then the scan.
void BM_firstKeystroke(benchmark::State& state) {
    const QList<PlotboardRow> rows = board();
    const QStringList terms = PostSearch::terms(u"l");
    for (auto _ : state) {
        PostSearch search;
        benchmark::DoNotOptimize(search.filter(rows, terms));
    }
}
BENCHMARK(BM_firstKeystroke)->Unit(benchmark::kMillisecond);

// A keystroke on the same board, by how much has been typed, that scans the whole board: the
// words before it ("#", untimed) are not part of its words, so it cannot narrow their result.
void BM_keystroke(benchmark::State& state) {
    const QStringList queries = {QStringLiteral("l"), QStringLiteral("launch"),
                                 QStringLiteral("launch cafe"), QStringLiteral("zzz")};
    const QList<PlotboardRow> rows = board();
    const QStringList terms = PostSearch::terms(queries.at(state.range(0)));
    const QStringList before = PostSearch::terms(u"#");
    PostSearch search;
    search.filter(rows, terms);
    for (auto _ : state) {
        state.PauseTiming();
        search.filter(rows, before);
        state.ResumeTiming();
        benchmark::DoNotOptimize(search.filter(rows, terms));
    }
    state.SetLabel(queries.at(state.range(0)).toStdString());
}

// Typing a word letter by letter and deleting it again: what a keystroke costs on average, each
// new letter looking only among what the last one found.
void BM_typing(benchmark::State& state) {
    const QList<PlotboardRow> rows = board();
    QList<QStringList> keystrokes;
    const QString word = QStringLiteral("réunion night");
    for (qsizetype n = 1; n <= word.size(); ++n)
        keystrokes.append(PostSearch::terms(word.left(n)));
    for (qsizetype n = word.size() - 1; n >= 1; --n)
        keystrokes.append(PostSearch::terms(word.left(n)));
    PostSearch search;
    for (auto _ : state)
        for (const QStringList& terms : keystrokes)
            benchmark::DoNotOptimize(search.filter(rows, terms));
    state.SetItemsProcessed(state.iterations() * keystrokes.size());
}
BENCHMARK(BM_typing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_keystroke)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// A keystroke in the sidebar: the query read, the board filtered and the list brought in line
// with the result (typing "launc" then "launch", and back).
void BM_keystrokeInSidebar(benchmark::State& state) {
    const QList<PlotboardRow> rows = board();
    PostSearch search;
    SidebarListModel list;
    const QStringList queries = {QStringLiteral("launc"), QStringLiteral("launch d")};
    list.setRows(search.filter(rows, PostSearch::terms(queries.at(0))));
    int next = 1;
    for (auto _ : state) {
        list.setRows(search.filter(rows, PostSearch::terms(queries.at(next))));
        next = 1 - next;
    }
}
BENCHMARK(BM_keystrokeInSidebar)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
