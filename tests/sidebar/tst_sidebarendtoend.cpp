#include "appdelegate.h"
#include "appdriver.h"
#include "appmodel.h"
#include "sidebarcontroller.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// The whole app on the demo board with a slow first read: the loading state, the board as the
// backend describes it, a click that assigns, and screenshots of the other states for review.
class TestSidebarEndToEnd : public QObject {
    Q_OBJECT

    std::atomic_bool m_slowBoard = true; // the first board read takes its time
    AppDriver m_app{[this] {
        AppDriver::Options options;
        options.adjust = [this](const ScriptedServer::Request& request,
                                ScriptedServer::Answer& answer) {
            if (m_slowBoard && request.path().endsWith("/rest/v1/sms"))
                answer.delayMs = 1500;
        };
        options.waitForBoard = false;
        return options;
    }()};

    QQuickItem* find(const char* name) const { return m_app.find(QString::fromLatin1(name)); }

    bool imagesLoaded() const {
        const QList<QQuickItem*> images = m_app.shown(QStringLiteral("remoteImage"));
        return !images.isEmpty() && std::all_of(images.cbegin(), images.cend(), [](QQuickItem* i) {
            return i->property("status").toInt() != 0; // no longer loading
        });
    }

private slots:
    void initTestCase() { QVERIFY2(m_app.start(), qPrintable(m_app.error())); }

    void showsTheDemoBoard() {
        // The first read is slow: the list shows that it is loading.
        QTRY_VERIFY(find("loadingIndicator"));
        QVERIFY(m_app.screenshot(QStringLiteral("sidebar-loading")));
        m_slowBoard = false;

        QTRY_VERIFY_WITH_TIMEOUT(find("sidebarList"), 20000);

        // The first section's title is the header's, as the backend names it.
        const QJsonArray rows =
            m_app.read("/rest/v1/archive_row_metadata?select=row_label,metadata&order=row_label");
        QVERIFY(!rows.isEmpty());
        const QJsonValue metadata = rows.first().toObject().value("metadata");
        const QJsonObject fields =
            metadata.isString() ? QJsonDocument::fromJson(metadata.toString().toUtf8()).object()
                                : metadata.toObject();
        const QString firstTitle = fields.value("title").toString();
        QVERIFY(!firstTitle.isEmpty());
        QTRY_COMPARE(find("headerTitle")->property("text").toString(), firstTitle);

        // Brix's post carries the badge.
        QTRY_VERIFY(m_app.findText(QStringLiteral("BRIX")));

        QTRY_VERIFY_WITH_TIMEOUT(imagesLoaded(), 20000);
        QVERIFY(m_app.screenshot(QStringLiteral("sidebar-demo")));
    }

    void screenshotsOfTheOtherStates() {
        auto* controller = qobject_cast<SidebarController*>(
            find("sidebarView")->property("controller").value<QObject*>());
        QVERIFY(controller);

        // An image drag hovering before the second post of the first section.
        const QString section = m_app.model()->rows().first().id;
        controller->dragEntered(section, 1);
        QTRY_VERIFY(controller->hasImageDropTarget());
        QTest::qWait(50);
        QVERIFY(m_app.screenshot(QStringLiteral("sidebar-drop-hover")));
        controller->dragExited(section, 1);

        // An error in the header.
        m_app.model()->setStatus(
            QStringLiteral("Couldn’t load the plotboard: Supabase returned HTTP 500."), true);
        QVERIFY(m_app.waitForText(m_app.model()->status()));
        QVERIFY(m_app.screenshot(QStringLiteral("sidebar-error")));
    }
};

QTEST_MAIN(TestSidebarEndToEnd)
#include "tst_sidebarendtoend.moc"
