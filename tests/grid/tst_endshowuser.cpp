#include "appdelegate.h"
#include "appdriver.h"
#include "appmodel.h"
#include "awaittask.h"
#include "gridpanelhandler.h"
#include "sidebarpanelhandler.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// The crew ending today's show from the grid's toolbar: its posts are archived under the name
// typed, with one stamp, and the board starts empty with the same rows, in every copy.
class TestEndShowUser : public QObject {
    Q_OBJECT

    AppDriver m_app;

    QQuickWindow* grid() { return m_app.gridPanel(); }

    bool openGrid() {
        if (!m_app.model()->isExpanded() && !m_app.click(QStringLiteral("expandButton")))
            return false;
        return AppDriver::waitFor([&] {
            return grid() && grid()->isVisible() &&
                   !m_app.delegate()->grid()->isAnimatingExpansion() &&
                   !m_app.delegate()->sidebar()->isAnimating();
        });
    }

    // The toolbar's "End show…" clicked; the name field once the popover shows it.
    QQuickItem* openEndShow() {
        QQuickItem* button = m_app.find(QStringLiteral("endShowButton"), grid());
        if (!button || !button->isEnabled())
            return nullptr;
        m_app.click(button);
        QQuickItem* field = nullptr;
        AppDriver::waitFor([&] {
            field = m_app.find(QStringLiteral("showNameField"), grid());
            return field && field->hasActiveFocus();
        });
        return field;
    }

    bool idle() {
        return AppDriver::waitFor([&] { return !m_app.model()->isChangingRows(); }, 15000);
    }

    QStringList titles(const AppModel& model) {
        QStringList found;
        for (const PlotboardRow& row : model.rows())
            found << row.title;
        return found;
    }

    int livePosts() { return int(m_app.read("/rest/v1/sms?select=id&archived_at=is.null").size()); }

    QJsonObject marker(const QByteArray& show) {
        const QJsonArray rows = m_app.read(
            "/rest/v1/"
            "archive_row_metadata?select=metadata&row_label=eq.__show__&archive_group=eq." +
            show.toPercentEncoding());
        return rows.isEmpty() ? QJsonObject() : rows.first()["metadata"].toObject();
    }

    // A picture post in Unsorted, as another tool would add it.
    void addPost(const QByteArray& name) {
        const QByteArray content = R"({\"image-src\":\"http://127.0.0.1:9/)" + name + R"(.png\"})";
        QCOMPARE(m_app.write("POST", "/rest/v1/sms",
                             R"({"content":")" + content + R"(","type":"article","location":1})"),
                 201);
    }

private slots:
    void initTestCase() { QVERIFY2(m_app.start(), qPrintable(m_app.error())); }

    // "End show…", today's date as the name to start with, a name typed, Return: every post is
    // archived as that show and the same rows stay, empty, here and in another copy.
    void endTheShow() {
        QVERIFY(openGrid());
        const int count = m_app.model()->totalPostCount();
        QVERIFY(count > 0);
        QCOMPARE(livePosts(), count);
        const QStringList rowsBefore = titles(*m_app.model());
        const QStringList orderBefore = m_app.model()->rowOrder();

        QQuickItem* field = openEndShow();
        QVERIFY(field);
        QCOMPARE(field->property("text").toString(),
                 QStringLiteral("Show of ") +
                     QLocale::c().toString(QDate::currentDate(), QStringLiteral("d MMM yyyy")));
        QVERIFY(m_app.findText(
            QStringLiteral("Its %1 posts are archived under this name. The rows stay, empty, for "
                           "the next show.")
                .arg(count),
            grid()));
        QVERIFY(m_app.replaceText(field, QStringLiteral("  Pilot ")));
        m_app.screenshot(QStringLiteral("end-show"), grid());
        m_app.pressKey(Qt::Key_Return);
        QVERIFY(idle());
        QVERIFY(AppDriver::waitFor([&] { return m_app.model()->totalPostCount() == 0; }));
        QCOMPARE(m_app.model()->status(),
                 QStringLiteral("“Pilot” ended. The board is ready for the next show."));
        QCOMPARE(titles(*m_app.model()), rowsBefore);
        QVERIFY(!m_app.find(QStringLiteral("endShowButton"), grid())->isEnabled());
        m_app.screenshot(QStringLiteral("end-show-ended"), grid());

        // Stored: nothing live, the show's marker counts them all, one stamp for all of them.
        QCOMPARE(livePosts(), 0);
        const QJsonObject pilot = marker("Pilot");
        QCOMPARE(pilot["post_count"].toInt(), count);
        QCOMPARE(pilot["title"].toString(), QStringLiteral("Pilot"));
        const QByteArray stamp = pilot["ended_at"].toString().toUtf8();
        QCOMPARE(
            m_app.read("/rest/v1/sms?select=id&archived_at=eq." + stamp.toPercentEncoding()).size(),
            count);

        auto other = m_app.secondCopy();
        TestTask::await(other->loadPosts(true, false));
        QCOMPARE(other->totalPostCount(), 0);
        QCOMPARE(other->rowOrder(), orderBefore);
    }

    // A name the board refuses is said as it is typed and can't be confirmed; one another show
    // has is refused by the backend, and the board stays as it was.
    void refusedNames() {
        addPost("after-the-pilot");
        QVERIFY(AppDriver::waitFor([&] { return m_app.model()->totalPostCount() == 1; }));
        QQuickItem* field = openEndShow();
        QVERIFY(field);
        QVERIFY(m_app.replaceText(field, QStringLiteral("__internal")));
        QVERIFY(m_app.waitForText(QStringLiteral("A show name can’t start with two underscores."),
                                  5000, grid()));
        QVERIFY(!m_app.find(QStringLiteral("endShowConfirm"), grid())->isEnabled());
        QVERIFY(m_app.findText(
            QStringLiteral("Its one post is archived under this name. The rows stay, empty, for "
                           "the next show."),
            grid()));

        QVERIFY(m_app.replaceText(field, QStringLiteral("PILOT")));
        m_app.click(m_app.find(QStringLiteral("endShowConfirm"), grid()));
        QVERIFY(idle());
        QVERIFY(AppDriver::waitFor([&] { return m_app.model()->isError(); }));
        QCOMPARE(m_app.model()->status(),
                 QStringLiteral("Couldn’t end the show: A past show already has that name."));
        QCOMPARE(m_app.model()->totalPostCount(), 1);
        QCOMPARE(livePosts(), 1);
        QVERIFY(marker("PILOT").isEmpty());
    }

    // Another copy moving a post just after the show ended is told the post is gone; the post
    // stays with the show.
    void anotherCopyMovesAsTheShowEnds() {
        auto other = m_app.secondCopy();
        TestTask::await(other->loadPosts(true, false));
        QCOMPARE(other->totalPostCount(), 1);
        const QString post = QString::number(other->rows().last().posts.first().id);
        const QString row = other->rows().first().id;

        QQuickItem* field = openEndShow();
        QVERIFY(field);
        QVERIFY(m_app.replaceText(field, QStringLiteral("Episode 2")));
        m_app.pressKey(Qt::Key_Return);
        QVERIFY(idle());
        QVERIFY(!m_app.model()->isError());

        other->movePostToRow(post, row);
        QVERIFY(AppDriver::waitFor([&] { return !other->isMovingPost(); }, 15000));
        QVERIFY(other->isError());
        QCOMPARE(other->totalPostCount(), 0);
        QCOMPARE(marker("Episode 2")["post_count"].toInt(), 1);
        const QJsonArray stored =
            m_app.read("/rest/v1/sms?select=row_label,archived_at&id=eq." + post.toUtf8());
        QVERIFY(!stored.first()["archived_at"].isNull());
        QVERIFY(stored.first()["row_label"].isNull());
    }
};

QTEST_MAIN(TestEndShowUser)
#include "tst_endshowuser.moc"
