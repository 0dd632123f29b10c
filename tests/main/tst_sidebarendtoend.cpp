/*
 * Runs the whole app against a real demo server and checks what its sidebar window shows.
 * initTestCase starts the server, puts a forwarding proxy before it, rewrites the configuration so
 * that the app talks to the proxy, and launches the delegate. Qt Test then runs the slots in the
 * order they are declared, on one window and one board, so each test starts from the state the one
 * before it left. Items are looked up by object name in the QML item tree, while stored data is
 * read from the server directly.
 */
#include "appdelegate.h"
#include "appmodel.h"
#include "clock.h"
#include "forwarding.h"
#include "rawhttp.h"
#include "serverprocess.h"
#include "sidebarcontroller.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Names the static plugins so that the linker keeps them; otherwise a static build may drop them
// and the QML modules are not found.
Q_IMPORT_QML_PLUGIN(Plotboard_CorePlugin)
Q_IMPORT_QML_PLUGIN(PlotboardPlugin)

// The whole app on the demo board: the real backend, the application delegate, the sidebar's QML
// in an offscreen window. Screenshots of each state land in the build folder for review.
class TestSidebarEndToEnd : public QObject {
    Q_OBJECT

    ServerProcess m_server{{QStringLiteral("--demo")}};
    ScriptedServer m_proxy;
    // Atomic, so that the proxy's handler may read it on another thread than the test that clears
    // it. While it is set, each matching read is delayed, not just one.
    std::atomic_bool m_slowBoard = true; // the first board read takes its time
    QTemporaryDir m_preferences;
    // The delegate is given a pointer to this clock. Members are destroyed in reverse order, so
    // declaring it before m_delegate lets it outlive the delegate.
    ManualAnimationClock m_animation;
    std::unique_ptr<AppDelegate> m_delegate;

    QQuickItem* root() const { return m_delegate->panel()->rootObject(); }

    // List delegates are items without an object parent: walk the item tree.
    static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
        // An item is added before its children are searched, so the list is in depth-first order
        // and its first entry is the outermost, earliest match.
        if (item->objectName() == name)
            found.append(item);
        for (QQuickItem* child : item->childItems())
            collect(child, name, found);
    }

    // Returns null both when no item has the name and when the first match is not a T; later
    // matches are not tried. Hidden items are found too, so callers check isVisible themselves.
    template <typename T = QQuickItem>
    T* find(const char* name) const {
        QList<QQuickItem*> found;
        collect(root(), QString::fromLatin1(name), found);
        return found.isEmpty() ? nullptr : qobject_cast<T*>(found.first());
    }

    // The visible items of that name that lie in the window.
    QList<QQuickItem*> findAll(const QString& name) const {
        QList<QQuickItem*> found;
        collect(root(), name, found);
        QList<QQuickItem*> shown;
        // Item rectangles are mapped to scene coordinates, where the window starts at 0,0. A card
        // 100 high at y -120 is left out, at y -40 it still counts. An item without width or
        // height never intersects.
        const QRectF window(QPointF(), m_delegate->panel()->size());
        for (QQuickItem* item : found)
            if (item->isVisible() && window.intersects(item->mapRectToScene(
                                         QRectF(0, 0, item->width(), item->height()))))
                shown.append(item);
        return shown;
    }

    // Asks the server itself and not the proxy, so the answer is what is stored, with no added
    // delay. A body that is not a JSON array gives an empty array.
    QJsonArray read(const QByteArray& target) {
        return QJsonDocument::fromJson(
                   RawHttp::send(m_server.url(), "GET", target, {{"apikey", m_server.anonKey()}})
                       .body)
            .array();
    }

    // Saves what the sidebar window shows; the image must not be empty.
    bool screenshot(const QString& name) {
        const QString folder = QDir(qEnvironmentVariable("PLOTBOARD_BINARY_DIR", QDir::tempPath()))
                                   .filePath(QStringLiteral("screenshots"));
        QDir().mkpath(folder);
        const QImage image = m_delegate->panel()->grabWindow();
        return !image.isNull() && image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

    // No visible image means false, so a list that is still empty does not pass as loaded. An item
    // without a status property reads as 0 and counts as loading.
    bool imagesLoaded() const {
        const QList<QQuickItem*> images = findAll(QStringLiteral("remoteImage"));
        return !images.isEmpty() && std::all_of(images.cbegin(), images.cend(), [](QQuickItem* i) {
            return i->property("status").toInt() != 0; // no longer loading
        });
    }

private slots:
    void initTestCase() {
        QCoreApplication::setOrganizationName(QStringLiteral("PlotboardTests"));
        QCoreApplication::setApplicationName(QStringLiteral("endtoend"));
        // The names and this path must be set before the first QSettings object is made, because
        // existing objects do not pick up a changed path.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_preferences.path());
        // The later tests rely on this person: the badge must read BRIX, and a clicked post must
        // get brix among its users.
        QSettings().setValue(AppModel::settingsPersonKey, QStringLiteral("Brix"));
        QSettings().setValue(QStringLiteral("plotboard.chrome.debuggingPort"), 1);
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        // Installed before the app starts, so that its first board read is already held for 1500
        // ms, long enough to see the loading state. Other paths pass without delay.
        m_proxy.setHandler(
            Forwarding::to(m_server.url(), [this](const ScriptedServer::Request& request,
                                                  ScriptedServer::Answer& answer) {
                if (m_slowBoard && request.path().endsWith("/rest/v1/sms"))
                    answer.delayMs = 1500;
            }));
        // The app talks to the backend through the proxy.
        const QString configuration = m_server.writeConfiguration();
        QFile file(configuration);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The trailing slash is stripped from the proxy's address so that a path appended to it
        // does not begin with two slashes.
        const QByteArray text =
            file.readAll().replace(m_server.url().toString().toUtf8(),
                                   m_proxy.url().toString(QUrl::StripTrailingSlash).toUtf8());
        // Cut to nothing first, or the end of the old text would remain whenever the new text is
        // shorter. Qt also moves the file position back to 0, so the write starts at the
        // beginning.
        file.resize(0);
        file.write(text);
        file.close();
        // Set before the delegate is made, so that it is in place by the time the app launches.
        qputenv("PLOTBOARD_CONFIG", configuration.toUtf8());

        m_delegate = std::make_unique<AppDelegate>(Clock::system(), &m_animation);
        m_delegate->applicationDidFinishLaunching();
        QVERIFY(QTest::qWaitForWindowExposed(m_delegate->panel()));
    }

    void showsTheDemoBoard() {
        // The first read is slow: the list shows that it is loading.
        QTRY_VERIFY(find("loadingIndicator") && find("loadingIndicator")->isVisible());
        QVERIFY(screenshot(QStringLiteral("sidebar-loading")));
        // Cleared only after the loading screenshot is taken. Requests handled from here on are
        // answered without the delay.
        m_slowBoard = false;

        auto* list = find("sidebarList");
        QVERIFY(list);
        // The longer limit leaves room for the held first answer on top of the normal loading
        // time.
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible() && list->property("count").toInt() > 0, 20000);

        // The first section's title is the header's, as the backend names it.
        const QJsonArray rows =
            read("/rest/v1/archive_row_metadata?select=row_label,metadata&order=row_label");
        QVERIFY(!rows.isEmpty());
        const QJsonValue metadata = rows.first().toObject().value("metadata");
        // The metadata may arrive as an object or as a string that holds JSON text, so both forms
        // are unpacked here.
        const QJsonObject fields =
            metadata.isString() ? QJsonDocument::fromJson(metadata.toString().toUtf8()).object()
                                : metadata.toObject();
        const QString firstTitle = fields.value("title").toString();
        QVERIFY(!firstTitle.isEmpty());
        QTRY_COMPARE(find("headerTitle")->property("text").toString(), firstTitle);

        // Brix's post carries the badge.
        QTRY_VERIFY(!findAll(QStringLiteral("hostBadge")).isEmpty());
        // The badge's text belongs to its first child item, not to the badge itself.
        QStringList badges;
        for (QQuickItem* badge : findAll(QStringLiteral("hostBadge")))
            badges << badge->childItems().first()->property("text").toString();
        QVERIFY2(badges.contains(QStringLiteral("BRIX")), qPrintable(badges.join(u'|')));

        QTRY_VERIFY_WITH_TIMEOUT(imagesLoaded(), 20000);
        QVERIFY(screenshot(QStringLiteral("sidebar-demo")));
    }

    void clickingAPostAssignsIt() {
        // The first card without a host.
        QQuickItem* target = nullptr;
        // Kept as text because target is a list delegate, and the ID is still needed after the
        // click has changed the board.
        QString postID;
        for (QQuickItem* card : findAll(QStringLiteral("postCard"))) {
            if (card->property("users").toString().isEmpty()) {
                target = card;
                postID = card->property("postID").toString();
                break;
            }
        }
        QVERIFY(target);
        // Halfway across the card and 40 below its top, so the point does not depend on the card's
        // height. mouseClick needs window coordinates, hence the mapping.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, 40));
        QTest::mouseClick(m_delegate->panel(), Qt::LeftButton, {}, centre.toPoint());

        // Compared without waiting, so the click must select the post at once. The assignment goes
        // over the network and is polled below with a new request each time; an empty answer just
        // leads to another try.
        QCOMPARE(m_delegate->model()->property("selectedPostID").toString(), postID);
        QTRY_VERIFY_WITH_TIMEOUT(read("/rest/v1/sms?select=users&id=eq." + postID.toUtf8())
                                     .first()
                                     .toObject()
                                     .value("users")
                                     .toString()
                                     .contains(QStringLiteral("brix")),
                                 10000);
        QTRY_VERIFY(find("hostBadge") != nullptr);
    }

    void screenshotsOfTheOtherStates() {
        auto* controller = find<QObject>("sidebarView")->property("controller").value<QObject*>();
        auto* sidebarController = qobject_cast<SidebarController*>(controller);
        QVERIFY(sidebarController);

        // An image drag hovering before the second post of the first section.
        const QString section = m_delegate->model()->rows().first().id;
        // Index 1 is the gap before the second post. dragExited below gets the same pair to end
        // the hover, so it does not show in the later screenshots.
        sidebarController->dragEntered(section, 1);
        QTRY_VERIFY(sidebarController->hasImageDropTarget());
        // Gives the QML a moment to draw the hover state that the controller already reports.
        QTest::qWait(50);
        QVERIFY(screenshot(QStringLiteral("sidebar-drop-hover")));
        sidebarController->dragExited(section, 1);

        // An error in the header.
        m_delegate->model()->setStatus(
            QStringLiteral("Couldn’t load the plotboard: Supabase returned HTTP 500."), true);
        QTRY_COMPARE(find("headerSubtitle")->property("text").toString(),
                     m_delegate->model()->status());
        QVERIFY(screenshot(QStringLiteral("sidebar-error")));

        // Minimised: only the header remains.
        m_delegate->toggleSidebarMinimized();
        // The sidebar's animation runs on the manual clock, so the test must advance it; one step
        // of 1 has to finish it.
        m_animation.advance(1);
        QTRY_VERIFY(!m_delegate->isAnimatingSidebar());
        QTRY_COMPARE(m_delegate->panel()->frame().height(), 88.0);
        QVERIFY(!find("postList")->isVisible());
        QVERIFY(screenshot(QStringLiteral("sidebar-minimized")));
        // Toggled back so that the test leaves the sidebar at full size.
        m_delegate->toggleSidebarMinimized();
        m_animation.advance(1);
        QTRY_VERIFY(!m_delegate->isAnimatingSidebar());
    }
};

// This main creates a GUI application, which the window needs, unlike the guiless main of a test
// that shows nothing.
QTEST_MAIN(TestSidebarEndToEnd)
#include "tst_sidebarendtoend.moc"
