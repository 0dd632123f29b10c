/*
 * Drives one running copy of the app through a whole session, with clicks, keys and wheel turns
 * sent through the shared m_app. The steps sit in a single test method because each starts from
 * the state the one before left: the last title saved is looked for again after Ready, and picking
 * a section has to bring the list back from its end. Results show up some time after the input, so
 * most checks poll with AppDriver::waitFor, looking at the model, the items in the window or the
 * stored data. A failed check returns from the method, so no later step runs on a wrong state.
 */
#include "appdelegate.h"
#include "appdriver.h"
#include "appmodel.h"
#include "horizontalonlypanel.h"

#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// A short show on the demo board, start to finish, as Brix's producer runs it: the title saved
// three times, Ready, posts opened (and so assigned), every section scrolled through, a section
// picked, a link sent, the sidebar minimised and restored, and closed. A screenshot after each
// step lands in build/test/screenshots.
class TestShowScenario : public QObject {
    Q_OBJECT

    AppDriver m_app;

    QString headerTitle() {
        return m_app.find(QStringLiteral("headerTitle"))->property("text").toString();
    }

private slots:
    // Qt Test runs this before the test method and skips that method if the start fails here.
    void initTestCase() { QVERIFY2(m_app.start(), qPrintable(m_app.error())); }

    void aShortShow() {
        QVERIFY(AppDriver::waitFor([&] { return m_app.find(QStringLiteral("remoteImage")); }));
        QVERIFY(m_app.screenshot(QStringLiteral("show-01-start")));

        // The title, three times in a row.
        QQuickItem* field = m_app.find(QStringLiteral("streamTitleField"));
        // Each title differs from the one before, so the wait for the stored value can't be met by
        // an earlier save.
        for (const QString& title :
             {QStringLiteral("Morning show"), QStringLiteral("Morning show: gadgets"),
              QStringLiteral("Morning show: gadgets & mail")}) {
            QVERIFY(m_app.replaceText(field, title));
            m_app.pressKey(Qt::Key_Return);
            QVERIFY2(AppDriver::waitFor(
                         [&] { return m_app.setting(QStringLiteral("stream_title")) == title; }),
                     qPrintable(title));
        }
        QVERIFY(m_app.screenshot(QStringLiteral("show-02-title")));

        // Ready.
        const bool wasReady = m_app.model()->isStreamReady();
        QQuickItem* readyButton = m_app.find(QStringLiteral("readyButton"));
        // A disabled Qt Quick item takes no mouse events, so the click has to wait until the
        // button is enabled.
        QVERIFY(AppDriver::waitFor([readyButton] { return readyButton->isEnabled(); }));
        m_app.click(readyButton);
        // The click toggles, so the expected value depends on how the board started: not ready at
        // first means the setting must become the text "true".
        const QString ready = wasReady ? QStringLiteral("false") : QStringLiteral("true");
        QVERIFY(AppDriver::waitFor(
            [&] { return m_app.setting(QStringLiteral("stream_title_ready")) == ready; }));
        QVERIFY(AppDriver::waitFor([&] { return m_app.model()->isStreamReady() != wasReady; }));
        QVERIFY(m_app.findText(QStringLiteral("Morning show: gadgets & mail")));
        QVERIFY(!m_app.find(QStringLiteral("streamSettingsNotice")));
        QVERIFY(m_app.screenshot(QStringLiteral("show-03-ready")));

        // Two posts Brix has not opened yet: a click assigns each to Brix.
        QStringList opened;
        QQuickItem* list = m_app.find(QStringLiteral("sidebarList"));
        for (int notch = 0; opened.size() < 2 && notch < 40; ++notch) {
            for (QQuickItem* card : m_app.shown(QStringLiteral("postCard"))) {
                const QRectF visible = m_app.visibleRect(card);
                // Skips a card with less than 60 of its height in sight, and one already assigned.
                // The check against opened covers a card met again before its users are updated;
                // the size check stops a third click when several cards fit in one pass.
                if (opened.size() == 2 || visible.height() < 60 ||
                    card->property("users").toString().contains(QStringLiteral("brix")) ||
                    opened.contains(card->property("postID").toString()))
                    continue;
                opened << card->property("postID").toString();
                // Clicks the middle of the visible part, as the card's own middle may be out of
                // sight. With a 200 high card whose top is at scene y -40 and only 100 to 160
                // visible, the click goes to scene y 130, which is 170 within the card.
                m_app.click(card, card->mapFromScene(visible.center()));
            }
            // No turn of the wheel once two are opened, which leaves the last card in view for the
            // badge check below.
            if (opened.size() < 2)
                m_app.scrollWheel(list, 1);
        }
        QCOMPARE(opened.size(), 2);
        for (const QString& id : opened)
            QVERIFY2(AppDriver::waitFor([&] { return m_app.usersOf(id).contains("brix"); }),
                     qPrintable(id));
        // The last card opened shows its new host.
        QVERIFY(AppDriver::waitFor([&] {
            for (QQuickItem* card : m_app.shown(QStringLiteral("postCard")))
                if (card->property("postID").toString() == opened.last())
                    return card->property("badgeText").toString() == QStringLiteral("BRIX");
            return false;
        }));
        QVERIFY(m_app.screenshot(QStringLiteral("show-04-assigned")));

        // Every section, scrolling down from the top: the header names each in turn.
        for (int notch = 0; notch < 40 && !list->property("atYBeginning").toBool(); ++notch)
            m_app.scrollWheel(list, -1);
        // The search for posts may have left the list partway down, and titles above that point
        // would be missed.
        QVERIFY(list->property("atYBeginning").toBool());
        QStringList titles;
        for (int notch = 0; notch < 150 && !list->property("atYEnd").toBool(); ++notch) {
            m_app.scrollWheel(list, 1);
            // Keeps a title only at its first sight, so headers read as A, A, B, C give A, B, C.
            if (!titles.contains(headerTitle()))
                titles << headerTitle();
        }
        QStringList expected;
        for (const PlotboardRow& row : m_app.model()->rows())
            expected << row.title;
        // Compares the whole lists, so a section skipped, out of order or unknown to the model
        // fails. It relies on row titles being distinct, since a repeated one would be collected
        // once but expected twice.
        QCOMPARE(titles, expected);
        QVERIFY(m_app.screenshot(QStringLiteral("show-05-scrolled")));

        // Picking a section: the header and the list go there.
        const PlotboardRow second = m_app.model()->rows().at(1);
        QQuickItem* pick = nullptr;
        for (QQuickItem* button : m_app.shown(QStringLiteral("rowPickerButton")))
            if (button->property("title").toString() == second.title)
                pick = button;
        QVERIFY(pick);
        m_app.click(pick);
        QVERIFY(AppDriver::waitFor([&] { return headerTitle() == second.title; }));
        // An empty list just means another try. The row must have a post, and its numeric id is
        // compared with the item's text turned into a number.
        QVERIFY(AppDriver::waitFor([&] {
            const QList<QQuickItem*> posts = m_app.shown(QStringLiteral("sidebarPost"));
            return !posts.isEmpty() && posts.first()->property("postID").toString().toLongLong() ==
                                           second.posts.first().id;
        }));
        QVERIFY(m_app.screenshot(QStringLiteral("show-06-picked")));

        // A link pasted into the field and sent.
        const QString link = QStringLiteral("https://x.com/plotboard/status/1868000000000000001");
        m_app.click(m_app.find(QStringLiteral("pageLinkField")));
        m_app.typeText(link);
        QVERIFY(m_app.waitForText(QStringLiteral("Add Page")));
        m_app.click(m_app.find(QStringLiteral("addPageButton")));
        QVERIFY(AppDriver::waitFor(
            [&] {
                // Looks for the link within the stored content, so other text around it does not
                // matter.
                for (const QJsonValue& row : m_app.read("/rest/v1/sms?select=content"))
                    if (row.toObject().value(QStringLiteral("content")).toString().contains(link))
                        return true;
                return false;
            },
            20000));
        QVERIFY(m_app.waitForText(QStringLiteral("Add Current Page")));
        QVERIFY(m_app.screenshot(QStringLiteral("show-07-link-sent")));

        // Minimise and restore.
        const double fullHeight = m_app.delegate()->panel()->frame().height();
        QVERIFY(m_app.click(QStringLiteral("minimizeButton")));
        QVERIFY(AppDriver::waitFor(
            [&] { return m_app.delegate()->panel()->frame().height() == 88.0; }));
        // The post list must be gone while minimised, but the header title stays.
        QVERIFY(!m_app.find(QStringLiteral("postList")));
        QVERIFY(m_app.find(QStringLiteral("headerTitle")));
        QVERIFY(m_app.screenshot(QStringLiteral("show-08-minimized")));
        QVERIFY(m_app.click(QStringLiteral("minimizeButton")));
        // Restoring must bring back exactly the height noted before minimising.
        QVERIFY(AppDriver::waitFor(
            [&] { return m_app.delegate()->panel()->frame().height() == fullHeight; }));
        QVERIFY(AppDriver::waitFor([&] { return m_app.find(QStringLiteral("postList")); }));
        QVERIFY(m_app.screenshot(QStringLiteral("show-09-restored")));

        // And close.
        QVERIFY(m_app.quitsAfter([this] { m_app.click(QStringLiteral("closeButton")); }));
    }
};

// Supplies main and runs the private slots; the moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestShowScenario)
#include "tst_showscenario.moc"
