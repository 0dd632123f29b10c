/*
 * Hands the app a long article through its scripted server, opens the first post that has one and
 * scrolls its text. Control runs straight down main, and each step needs the one before: the grid
 * is expanded and at rest before the clock starts, and the text item exists before it is scrolled.
 * A missing article or text ends the run with 1.
 */
#include "appdelegate.h"
#include "appdriver.h"
#include "appmodel.h"
#include "benchwindows.h"
#include "gridpanelhandler.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

// The article reader with a 100,000-character article, offscreen with software rendering: the
// time from opening the full text to its first frame, and the work of each frame (layout, scene
// sync and drawing) while the text scrolls top to bottom. Prints p50 and p99.
namespace {

QByteArray longArticle() {
    QString body;
    for (int i = 0; body.size() < 100000; ++i)
        body += QStringLiteral("Paragraph %1 of a very long article, with enough words in it to "
                               "wrap across the reading column more than once.\n\n")
                    .arg(i + 1);
    body.truncate(100000);
    return QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("summary"), QJsonValue()},
                                                {QStringLiteral("body_text"), body}}})
        .toJson(QJsonDocument::Compact);
}

double percentile(QList<double> values, double p) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // The index is cut to a whole number and held to the last entry: of 200 sorted values, p 0.5
    // takes index 100, and p 1.0 gives 200, which becomes 199, the maximum.
    return values.at(std::min(qsizetype(values.size() - 1), qsizetype(p * values.size())));
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir screens;
    // Qt picks its platform while QGuiApplication is constructed, so this must come first. The
    // folder, declared before the application, outlives it.
    BenchWindows::useOffscreenFullHdScreen(screens);
    QGuiApplication application(argc, argv);

    // Every article text read answers with the long article.
    const QByteArray article = longArticle();
    AppDriver::Options options;
    options.adjust = [article](const ScriptedServer::Request& request,
                               ScriptedServer::Answer& answer) {
        if (request.path().endsWith("/rest/v1/plotboard-articles") &&
            request.query().contains("body_text"))
            answer = ScriptedServer::Answer::json(200, article);
    };
    AppDriver app(options);
    if (!app.start()) {
        std::fprintf(stderr, "the app did not start: %s\n", qPrintable(app.error()));
        return 1;
    }
    std::optional<PlotboardPost> post;
    for (const PlotboardRow& row : app.model()->rows())
        for (const PlotboardPost& candidate : row.posts)
            if (!post && candidate.articleID)
                post = candidate;
    if (!post) {
        std::fprintf(stderr, "no article on the board\n");
        return 1;
    }

    app.delegate()->toggleExpandedMode();
    // The expansion has to finish before the clock starts, or its frames would count towards the
    // opening time.
    AppDriver::waitFor([&] { return !app.delegate()->grid()->isAnimatingExpansion(); });
    QQuickWindow* grid = app.gridPanel();
    QElapsedTimer opening;
    opening.start();
    app.model()->setReadingArticle(post);
    QQuickItem* text = nullptr;
    // The condition also stores the item it finds, so text stays null when the wait runs out and
    // the check below catches that.
    AppDriver::waitFor([&] { return (text = app.find(QStringLiteral("readerFullText"), grid)); },
                       20000);
    if (!text) {
        std::fprintf(stderr, "the reader showed no text\n");
        return 1;
    }
    BenchWindows::frameMs(grid, [] {});
    std::printf("%-34s %6.1f ms\n", "open to first frame (100k chars)",
                double(opening.nsecsElapsed()) / 1e6);

    QQuickItem* scroll = app.find(QStringLiteral("articleScroll"), grid);
    QList<double> scrolling;
    // Moves 60 further down for each sample. The cap of 100,000 samples ends the loop should
    // atYEnd never turn true.
    for (double y = 60; !scroll->property("atYEnd").toBool() && scrolling.size() < 100000; y += 60)
        scrolling << BenchWindows::frameMs(grid, [&] { scroll->setProperty("contentY", y); });
    std::printf("%-34s p50 %6.2f ms   p99 %6.2f ms   max %6.2f ms   (%lld frames)\n",
                "scrolling, frame work", percentile(scrolling, 0.5), percentile(scrolling, 0.99),
                percentile(scrolling, 1.0), static_cast<long long>(scrolling.size()));
    return 0;
}
