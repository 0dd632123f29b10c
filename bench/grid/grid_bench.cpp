#include "appdelegate.h"
#include "appdriver.h"
#include "appmodel.h"
#include "awaittask.h"
#include "benchdata.h"
#include "benchwindows.h"
#include "gridpanelhandler.h"
#include "pageserver.h"
#include "rawhttp.h"
#include "remoteimagerepository.h"
#include "sidebarpanelhandler.h"
#include "testimages.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

// The expanded grid on a board of 1,000 posts in 40 rows (and 200 Unsorted), offscreen with
// software rendering: the time from pressing expand to the grid's first frame, and the work of
// each frame (layout, scene sync and drawing) while the grid scrolls top to bottom and while a
// card is dragged across rows. Prints p50 and p99, and whether any band was rebuilt that did not
// change.
namespace {

constexpr int posts = 1000;
constexpr int pictures = 50;

double percentile(QList<double> values, double p) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min(qsizetype(values.size() - 1), qsizetype(p * values.size())));
}

void report(const char* what, const QList<double>& ms) {
    std::printf("%-34s p50 %6.2f ms   p99 %6.2f ms   max %6.2f ms   (%lld frames)\n", what,
                percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1.0),
                static_cast<long long>(ms.size()));
}

// The cards of the bands (not the preview that follows the pointer).
QSet<QQuickItem*> cardItems(AppDriver& app) {
    QSet<QQuickItem*> cards;
    for (QQuickItem* card : app.shown(QStringLiteral("gridPostCard"), app.gridPanel()))
        if (!card->property("isPreview").toBool())
            cards.insert(card);
    return cards;
}

bool waitForFrame(QQuickWindow* window, int timeoutMs) {
    bool swapped = false;
    const QMetaObject::Connection connection =
        QObject::connect(window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    AppDriver::waitFor([&] { return swapped; }, timeoutMs);
    QObject::disconnect(connection);
    return swapped;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir screens;
    BenchWindows::useOffscreenFullHdScreen(screens);
    QGuiApplication application(argc, argv);

    PageServer shots;
    for (int i = 0; i < pictures; ++i) {
        QImage image(600, 800, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 7 % 360, 70, 230));
        shots.setPage(QStringLiteral("/shots/%1.png").arg(i),
                      {200, "image/png", TestImages::encoded(image), {}});
    }

    AppDriver::Options options;
    options.serverArguments = {};
    AppDriver app(options);
    if (!app.start()) {
        std::fprintf(stderr, "the app did not start: %s\n", qPrintable(app.error()));
        return 1;
    }
    // Posts without articles, so each shows its own picture.
    app.write(
        "POST", "/rest/v1/sms",
        BenchData::posts(posts, 100, shots.url(QStringLiteral("/shots/")).toString(), pictures));
    app.write("POST", "/rest/v1/archive_row_metadata", BenchData::metadata(40));
    TestTask::await(app.model()->loadPosts(true, false));
    std::printf("board: %d posts in %lld rows\n", app.model()->totalPostCount(),
                static_cast<long long>(app.model()->rows().size()));

    // Expanding: from the press to the grid's first frame; the first time builds the panel.
    QList<double> warm;
    double cold = 0;
    for (int run = 0; run < 6; ++run) {
        QElapsedTimer clock;
        clock.start();
        app.delegate()->toggleExpandedMode();
        if (!app.gridPanel() || !waitForFrame(app.gridPanel(), 5000)) {
            std::fprintf(stderr, "the grid drew no frame\n");
            return 1;
        }
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (run == 0)
            cold = ms;
        else
            warm.append(ms);
        AppDriver::waitFor([&] { return !app.delegate()->grid()->isAnimatingExpansion(); });
        if (run < 5) {
            app.delegate()->toggleExpandedMode();
            AppDriver::waitFor([&] { return !app.model()->isExpanded(); });
        }
    }
    std::printf("%-34s first %6.1f ms   again (median) %6.1f ms\n", "expand to first frame", cold,
                percentile(warm, 0.5));

    QQuickWindow* grid = app.gridPanel();
    auto* list = app.find(QStringLiteral("gridList"), grid);
    // Pictures in view first, as a person would wait for them.
    AppDriver::waitFor([] { return RemoteImageRepository::shared().inFlightCount() == 0; }, 20000);

    // Scrolling top to bottom, 60 points a frame (a quick wheel).
    QList<double> scrolling;
    const double top =
        list->property("originY").toDouble() - list->property("topMargin").toDouble();
    list->setProperty("contentY", top);
    BenchWindows::frameMs(grid, [] {});
    for (double y = top + 60; !list->property("atYEnd").toBool() && scrolling.size() < 100000;
         y += 60)
        scrolling << BenchWindows::frameMs(grid, [&] { list->setProperty("contentY", y); });
    report("scrolling, frame work", scrolling);

    // Dragging a card across rows in edit mode, with small cards so that several bands show.
    app.find(QStringLiteral("fullPlotboardGrid"), grid)
        ->property("controller")
        .value<QObject*>()
        ->setProperty("postSize", 180);
    list->setProperty("contentY", list->property("originY").toDouble() -
                                      list->property("topMargin").toDouble());
    app.model()->setEditingGrid(true);
    AppDriver::waitFor([&] { return !app.delegate()->sidebar()->isAnimating(); });
    BenchWindows::frameMs(grid, [] {});
    // A card well below the toolbar.
    QQuickItem* card = nullptr;
    for (QQuickItem* shown : app.shown(QStringLiteral("gridPostCard"), grid)) {
        const double y = shown->mapToScene(QPointF(0, 0)).y();
        if (y > 150 && (!card || y < card->mapToScene(QPointF(0, 0)).y()))
            card = shown;
    }
    if (!card) {
        std::fprintf(stderr, "no cards on screen\n");
        return 1;
    }
    const QPointF start = card->mapToScene(QPointF(card->width() / 2, card->height() / 2));
    const QSet<QQuickItem*> before = cardItems(app);
    QTest::mouseMove(grid, start.toPoint());
    QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, start.toPoint());
    QList<double> dragging;
    // Towards a card of the next band in sight.
    QQuickItem* target = nullptr;
    for (QQuickItem* shown : app.shown(QStringLiteral("gridPostCard"), grid)) {
        const double y = shown->mapToScene(QPointF(0, shown->height() / 2)).y();
        if (shown->property("sectionID") != card->property("sectionID") &&
            y < grid->height() - 20 &&
            (!target || y < target->mapToScene(QPointF(0, target->height() / 2)).y()))
            target = shown;
    }
    const QPointF end = target
                            ? target->mapToScene(QPointF(target->width() / 4, target->height() / 2))
                            : QPointF(start.x(), grid->height() - 40);
    for (int step = 1; step <= 120; ++step) {
        const QPointF at = start + (end - start) * step / 120.0;
        dragging << BenchWindows::frameMs(grid, [&] { QTest::mouseMove(grid, at.toPoint()); });
    }
    const QSet<QQuickItem*> during = cardItems(app);
    const bool dragged = app.model()->gridDraggingPostID().has_value();
    report("dragging across rows, frame work", dragging);
    std::printf("%-34s %s\n", "a card was dragged", dragged ? "yes" : "no");
    std::printf("%-34s %lld\n", "cards rebuilt while dragging",
                static_cast<long long>((during - before).size()));
    std::printf("%-34s %s\n", "dragged from row",
                qPrintable(card->property("sectionID").toString()));
    std::printf("%-34s %s\n", "insertion at the end of the drag",
                app.model()->gridInsertion() ? qPrintable(app.model()->gridInsertion()->sectionID)
                                             : "none");
    QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, end.toPoint());
    AppDriver::waitFor([&] { return !app.model()->isMovingPost(); }, 15000);
    app.model()->setEditingGrid(false);
    return 0;
}
