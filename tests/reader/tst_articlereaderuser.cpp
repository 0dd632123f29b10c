#include "appdelegate.h"
#include "appdriver.h"
#include "appmodel.h"
#include "gridpanelhandler.h"
#include "sidebarpanelhandler.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

const QString festival = QStringLiteral("City lights festival returns for its tenth year");
const QString battery = QStringLiteral("A phone battery that lasts a week, in the lab at least");
const QString outage = QStringLiteral("What took the chat app down for six hours");
const QString festivalSummary = QStringLiteral(
    "Organisers expect record crowds as the festival adds a river parade and a night market.");

} // namespace

// Reading an article in the app: opened from the sidebar's "Read summary", the summary and the
// full text, back to the grid and closed; a cached article opens without asking the backend; a
// slow one opens at once and fills in; the latest article asked for is the one shown; and what the
// reader shows when the text is missing or the backend fails.
class TestArticleReaderUser : public QObject {
    Q_OBJECT

    // Article text reads that reached the backend's door (the board's own reads not counted).
    std::atomic_int m_textReads = 0;
    QMutex m_mutex;
    QByteArray m_slowID;      // its text read is answered late
    QByteArray m_missingID;   // its text read finds nothing
    QByteArray m_longID;      // its text read gets a 100,000-character article
    bool m_failReads = false; // text reads fail with 500

    AppDriver m_app{[this] {
        AppDriver::Options options;
        options.adjust = [this](const ScriptedServer::Request& request,
                                ScriptedServer::Answer& answer) {
            if (!request.path().endsWith("/rest/v1/plotboard-articles") ||
                !request.query().contains("body_text"))
                return;
            ++m_textReads;
            const QMutexLocker lock(&m_mutex);
            const auto asks = [&](const QByteArray& id) {
                return !id.isEmpty() && request.query().contains(id);
            };
            if (m_failReads)
                answer = ScriptedServer::Answer::json(500, R"({"message":"down"})");
            else if (asks(m_missingID))
                answer = ScriptedServer::Answer::json(200, "[]");
            else if (asks(m_longID))
                answer = ScriptedServer::Answer::json(200, longArticle());
            else if (asks(m_slowID))
                answer.delayMs = 6000;
        };
        return options;
    }()};

    static QByteArray longArticle() {
        QString body;
        for (int i = 0; body.size() < 100000; ++i)
            body += QStringLiteral("Paragraph %1 of a very long article, with enough words in it "
                                   "to wrap across the reading column more than once.\n\n")
                        .arg(i + 1);
        body.truncate(100000);
        body += QStringLiteral("The end.");
        return QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("summary"), QJsonValue()},
                                                    {QStringLiteral("body_text"), body}}})
            .toJson(QJsonDocument::Compact);
    }

    QQuickWindow* grid() { return m_app.gridPanel(); }

    PlotboardPost post(const QString& title) {
        for (const PlotboardRow& row : m_app.model()->rows())
            for (const PlotboardPost& candidate : row.posts)
                if (candidate.articleTitle == title)
                    return candidate;
        return {};
    }

    static QByteArray idText(const PlotboardPost& post) {
        return post.articleID ? post.articleID->toString(QUuid::WithoutBraces).toUpper().toUtf8()
                              : QByteArray();
    }

    QQuickItem* shownReadButton(const QString& id) {
        for (QQuickItem* button : m_app.shown(QStringLiteral("articleButton"))) {
            for (QQuickItem* item = button; item; item = item->parentItem())
                if (item->objectName() == u"sidebarPost" &&
                    item->property("postID").toString() == id)
                    return button;
        }
        return nullptr;
    }

    // The "Read summary" button under a post in the sidebar, scrolled to when it is out of view:
    // down to the end of the list, then back up.
    QQuickItem* readButton(const QString& title) {
        const QString id = QString::number(post(title).id);
        QQuickItem* list = m_app.find(QStringLiteral("sidebarList"));
        for (int direction : {1, -1}) {
            for (int notch = 0; notch < 80 && list; ++notch) {
                if (QQuickItem* button = shownReadButton(id))
                    return button;
                // The list's length settles as the pictures arrive: its end counts once it moved.
                if (notch > 5 && list->property(direction > 0 ? "atYEnd" : "atYBeginning").toBool())
                    break;
                m_app.scrollWheel(list, direction);
            }
        }
        return list ? shownReadButton(id) : nullptr;
    }

    bool clickInGrid(const QString& objectName) {
        QQuickItem* item = m_app.find(objectName, grid());
        if (item)
            m_app.click(item);
        return item;
    }

    bool settled() {
        return !m_app.delegate()->grid()->isAnimatingExpansion() &&
               !m_app.delegate()->sidebar()->isAnimating();
    }

    bool readerShows(const QString& title) {
        return grid() && grid()->isVisible() && settled() && m_app.model()->isExpanded() &&
               m_app.findText(title, grid());
    }

    // Shown, and done loading its text.
    bool readerFilled(const QString& title) {
        QQuickItem* view =
            readerShows(title) ? m_app.find(QStringLiteral("articleReaderView"), grid()) : nullptr;
        QObject* reader = view ? view->property("reader").value<QObject*>() : nullptr;
        return reader && !reader->property("isLoading").toBool() &&
               (reader->property("hasArticle").toBool() ||
                !reader->property("errorMessage").toString().isEmpty());
    }

    bool collapsed() {
        return AppDriver::waitFor([&] {
            return !m_app.model()->isExpanded() && settled() && grid() && !grid()->isVisible();
        });
    }

    void openFromSidebar(const QString& title, int timeoutMs = 10000) {
        QQuickItem* button = readButton(title);
        if (!button)
            m_app.screenshot(QStringLiteral("reader-no-button"));
        QVERIFY2(button, qPrintable(title));
        m_app.click(button);
        QVERIFY2(AppDriver::waitFor([&] { return readerFilled(title); }, timeoutMs),
                 qPrintable(m_app.model()->status()));
    }

private slots:
    void initTestCase() { QVERIFY2(m_app.start(), qPrintable(m_app.error())); }

    void readSummaryOpensTheReaderWithTheSummary() {
        openFromSidebar(festival);
        QVERIFY(m_app.findText(QStringLiteral("news.example.com"), grid()));
        QVERIFY(m_app.findText(QStringLiteral("Dana Whitfield, Omar Reyes"), grid()));
        QVERIFY(m_app.waitForText(festivalSummary, 10000, grid()));
        QVERIFY(!m_app.find(QStringLiteral("readerFullText"), grid()));
        QVERIFY(!m_app.find(QStringLiteral("readerLoading"), grid()));
        QVERIFY(!m_app.find(QStringLiteral("fullPlotboardGrid"), grid()));
        QCOMPARE(m_textReads.load(), 1);
        // The sidebar's button now closes the article.
        QQuickItem* button = readButton(festival);
        QVERIFY(button);
        QCOMPARE(button->property("tooltip").toString(), QStringLiteral("Close article"));
        QVERIFY(m_app.screenshot(QStringLiteral("reader-summary"), grid()));
    }

    void fullArticleShowsTheWholeTextToCopy() {
        QVERIFY(clickInGrid(QStringLiteral("readerFullTab")));
        QQuickItem* text = nullptr;
        QVERIFY(AppDriver::waitFor([&] {
            return (text = m_app.find(QStringLiteral("readerFullText"), grid())) != nullptr;
        }));
        QVERIFY(text->property("text").toString().startsWith(
            QStringLiteral("The city lights festival returns this weekend")));
        QVERIFY(text->property("text").toString().endsWith(
            QStringLiteral("sold out in under an hour.")));
        QVERIFY(!m_app.findText(festivalSummary, grid()));
        QVERIFY(m_app.screenshot(QStringLiteral("reader-full"), grid()));

        // The text is selected and copied as a reader would, and nothing is opened by it.
        m_app.click(text);
        QVERIFY(AppDriver::waitFor([&] { return text->hasActiveFocus(); }));
        m_app.selectAll();
        m_app.pressKey(Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), text->property("text").toString());
        QVERIFY(m_app.model()->isExpanded());

        // Back to the summary.
        QVERIFY(clickInGrid(QStringLiteral("readerSummaryTab")));
        QVERIFY(AppDriver::waitFor([&] { return m_app.findText(festivalSummary, grid()); }));
    }

    void theGridButtonGoesBackToTheGrid() {
        QVERIFY(clickInGrid(QStringLiteral("readerGridButton")));
        QVERIFY(AppDriver::waitFor(
            [&] { return m_app.find(QStringLiteral("fullPlotboardGrid"), grid()); }));
        QVERIFY(!m_app.find(QStringLiteral("articleReaderView"), grid()));
        QVERIFY(m_app.model()->isExpanded());
        QVERIFY(!m_app.model()->readingArticle());
    }

    // Already read once: the text comes from the model, no request reaches the backend.
    void aCachedArticleOpensWithoutARequest() {
        const int before = m_textReads;
        openFromSidebar(festival);
        QVERIFY(m_app.waitForText(festivalSummary, 10000, grid()));
        QVERIFY(!m_app.find(QStringLiteral("readerLoading"), grid()));
        QCOMPARE(m_textReads.load(), before);
    }

    void closeFoldsThePanelAway() {
        QVERIFY(clickInGrid(QStringLiteral("readerCloseButton")));
        QVERIFY(collapsed());
        QVERIFY(!m_app.model()->readingArticle());
    }

    // Read summary again while the article is open closes it.
    void readSummaryAgainClosesTheArticle() {
        openFromSidebar(festival);
        QQuickItem* button = readButton(festival);
        QVERIFY(button);
        m_app.click(button);
        QVERIFY(collapsed());
        QVERIFY(!m_app.model()->readingArticle());
    }

    // A slow text: the reader opens at once with the article's title and its loading state, and
    // fills in when the text arrives. The first article's text is still on its way when a
    // second is asked for: the second is shown, and stays after the first arrives.
    void theReaderOpensAtOnceAndShowsTheLatestArticle() {
        {
            const QMutexLocker lock(&m_mutex);
            m_slowID = idText(post(battery));
        }
        QQuickItem* first = readButton(battery);
        QVERIFY(first);
        m_app.click(first);
        QVERIFY(AppDriver::waitFor([&] { return readerShows(battery); }, 5000));
        QVERIFY(m_app.findText(QStringLiteral("Loading article…"), grid()));
        QVERIFY(!m_app.model()->hasCachedArticleText(*post(battery).articleID));
        QVERIFY(m_app.waitForText(QStringLiteral("Loading summary…")));
        QVERIFY(m_app.screenshot(QStringLiteral("reader-loading"), grid()));
        QQuickItem* second = readButton(outage);
        QVERIFY(second);
        m_app.click(second);
        QVERIFY(AppDriver::waitFor([&] { return readerFilled(outage); }));
        QVERIFY(AppDriver::waitFor(
            [&] { return m_app.model()->hasCachedArticleText(*post(battery).articleID); }));
        QTest::qWait(200);
        QVERIFY(m_app.findText(outage, grid()));
        QVERIFY(!m_app.findText(battery, grid()));
        QVERIFY(!m_app.find(QStringLiteral("readerLoading"), grid()));
        QVERIFY(m_app.model()->loadingArticleID() == std::nullopt);
        QVERIFY(clickInGrid(QStringLiteral("readerCloseButton")));
        QVERIFY(collapsed());

        // The slow one again, now cached: its summary at once.
        QQuickItem* again = readButton(battery);
        QVERIFY(again);
        m_app.click(again);
        QVERIFY(AppDriver::waitFor([&] { return readerFilled(battery); }));
        QVERIFY(m_app.findText(
            QStringLiteral("Researchers show a new anode material; manufacturers say it is years "
                           "away."),
            grid()));
        QVERIFY(clickInGrid(QStringLiteral("readerCloseButton")));
        QVERIFY(collapsed());
    }

    // The backend has no text for the article, then fails: the reader opened from the sidebar
    // says what went wrong each time, and "Try again" loads it once the backend is back.
    void theReaderShowsWhyTheTextIsMissingAndTriesAgain() {
        {
            const QMutexLocker lock(&m_mutex);
            m_missingID = idText(post(battery));
        }
        // The text cached by the last case would open it without asking.
        QVERIFY(m_app.restartApp());
        QQuickItem* button = readButton(battery);
        QVERIFY(button);
        m_app.click(button);
        QVERIFY(m_app.waitForText(QStringLiteral("This article is no longer available."), 10000,
                                  grid()));
        QVERIFY(m_app.model()->isExpanded());
        QVERIFY(!m_app.model()->isError());
        QVERIFY(m_app.find(QStringLiteral("readerTryAgain"), grid()));
        QVERIFY(m_app.findText(battery, grid()));
        QVERIFY(m_app.screenshot(QStringLiteral("reader-error"), grid()));

        {
            const QMutexLocker lock(&m_mutex);
            m_missingID.clear();
            m_failReads = true;
        }
        QVERIFY(clickInGrid(QStringLiteral("readerTryAgain")));
        QVERIFY(m_app.waitForText(QStringLiteral("Couldn’t load this article. Please try again."),
                                  10000, grid()));

        {
            const QMutexLocker lock(&m_mutex);
            m_failReads = false;
        }
        QVERIFY(clickInGrid(QStringLiteral("readerTryAgain")));
        QVERIFY(m_app.waitForText(
            QStringLiteral("Researchers show a new anode material; manufacturers say it is years "
                           "away."),
            10000, grid()));
        QVERIFY(!m_app.find(QStringLiteral("readerTryAgain"), grid()));
        QVERIFY(clickInGrid(QStringLiteral("readerCloseButton")));
        QVERIFY(collapsed());
    }

    // A 100,000-character article without a summary: the notice, then the whole text, which
    // scrolls to its end.
    void aLongArticleScrollsToItsEnd() {
        {
            const QMutexLocker lock(&m_mutex);
            m_longID = idText(post(outage));
        }
        QVERIFY(m_app.restartApp());
        // Laying out 100,000 characters takes a while in a sanitized build on a busy machine.
        openFromSidebar(outage, 60000);
        QVERIFY(m_app.waitForText(
            QStringLiteral("A summary isn’t available yet. You can read the full article below."),
            10000, grid()));
        QQuickItem* text = m_app.find(QStringLiteral("readerFullText"), grid());
        QVERIFY(text);
        QVERIFY(text->property("text").toString().size() > 100000);
        QQuickItem* scroll = m_app.find(QStringLiteral("articleScroll"), grid());
        QVERIFY(scroll);
        // A little down, then the other tab: it starts at the top.
        m_app.scrollWheel(scroll, 2);
        QVERIFY(scroll->property("contentY").toDouble() > 0);
        QVERIFY(clickInGrid(QStringLiteral("readerFullTab")));
        QVERIFY(AppDriver::waitFor([&] { return scroll->property("contentY").toDouble() == 0; }));
        QVERIFY(!m_app.findText(
            QStringLiteral("A summary isn’t available yet. You can read the full article below."),
            grid()));
        // Down with the wheel, then the scroll bar's handle to the bottom: the last words.
        m_app.scrollWheel(scroll, 10);
        QVERIFY(scroll->property("contentY").toDouble() > 500);
        QQuickItem* bar = m_app.find(QStringLiteral("articleScrollBar"), grid());
        QVERIFY(bar);
        const QPointF handle = bar->mapToScene(
            QPointF(bar->width() / 2, bar->height() * bar->property("position").toDouble() + 4));
        m_app.drag(grid(), handle, bar->mapToScene(QPointF(bar->width() / 2, bar->height() + 40)));
        QVERIFY(AppDriver::waitFor([&] { return scroll->property("atYEnd").toBool(); }));
        QVERIFY(scroll->property("contentY").toDouble() > 10000);
        QVERIFY(m_app.screenshot(QStringLiteral("reader-long-end"), grid()));
        QVERIFY(clickInGrid(QStringLiteral("readerCloseButton")));
        QVERIFY(collapsed());
    }
};

QTEST_MAIN(TestArticleReaderUser)
#include "tst_articlereaderuser.moc"
