#include "appdelegate.h"
#include "appmodel.h"
#include "clock.h"
#include "screenspace.h"
#include "sidebarpanelhandler.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Plotboard_CorePlugin)
Q_IMPORT_QML_PLUGIN(PlotboardPlugin)

using namespace PanelRect;

// The sidebar panel in a real window (offscreen platform), driven through its timers with a
// clock the test moves.
class TestSidebarPanel : public QObject {
    Q_OBJECT

    ManualClock m_clock;
    ManualAnimationClock m_animation;
    std::unique_ptr<AppDelegate> m_delegate;

    HorizontalOnlyPanel* panel() const { return m_delegate->panel(); }
    QRectF visible() const { return ScreenSpace::screens().first().visibleFrame; }

    QRectF m_launchFrame;

    // Lets pending screen fits (0.14 s after a move) and their animations run out.
    void settle() {
        QTest::qWait(int(PanelConstants::screenSettleSeconds * 1000) + 60);
        m_animation.advance(1);
        QTRY_VERIFY_WITH_TIMEOUT(!m_delegate->sidebar()->isAnimating() &&
                                     !m_delegate->sidebar()->isSpringResizing(),
                                 2000);
    }

    // Moves the animation clock past an animation's end and lets its timer take the last step.
    void finishAnimations(double seconds) {
        m_animation.advance(seconds);
        QTRY_VERIFY_WITH_TIMEOUT(!m_delegate->sidebar()->isAnimating() &&
                                     !m_delegate->sidebar()->isSpringResizing(),
                                 2000);
    }

private slots:
    void initTestCase() {
        qputenv("PLOTBOARD_CONFIG", "/nonexistent/SupabaseConfig.plist");
        m_delegate = std::make_unique<AppDelegate>(&m_clock, &m_animation);
        m_delegate->applicationDidFinishLaunching();
        QVERIFY(QTest::qWaitForWindowExposed(panel()));
        m_launchFrame = panel()->frame();
    }

    void init() {
        settle();
        panel()->setFrameIgnoringLock(m_launchFrame);
        settle();
    }

    void launch() {
        const QRectF frame = panel()->frame();
        QCOMPARE(frame.width(), 390.0);
        QCOMPARE(frame.height(), visible().height());
        QCOMPARE(minY(frame), minY(visible()));
        QCOMPARE(maxX(visible()) - maxX(frame), 20.0);
        QVERIFY(panel()->locksVerticalMovement);
        QVERIFY(panel()->flags() & Qt::FramelessWindowHint);
        QVERIFY(panel()->flags() & Qt::WindowStaysOnTopHint);
        // The content is there: without a configuration, the choices of where the board lives,
        // and no error under the title.
        auto* choices = panel()->rootObject()->findChild<QQuickItem*>("firstRunView");
        QVERIFY(choices && choices->isVisible());
        auto* status = panel()->rootObject()->findChild<QQuickItem*>("headerSubtitle");
        QVERIFY(status && !status->isVisible());
        const QImage image = panel()->grabWindow();
        QVERIFY(!image.isNull());
        if (qEnvironmentVariableIsSet("PLOTBOARD_SCREENSHOTS"))
            image.save(
                QDir(qEnvironmentVariable("PLOTBOARD_SCREENSHOTS")).filePath("sidebar-launch.png"));
    }

    void sidewaysOnly() {
        const QRectF before = panel()->frame();
        panel()->setFrameOrigin(QPointF(100, minY(before) + 50));
        QCOMPARE(panel()->frame(), QRectF(100, minY(before), before.width(), before.height()));
        // At an outer edge 64 points stay on screen.
        panel()->setFrameOrigin(QPointF(-5000, 0));
        QCOMPARE(panel()->frame().x(),
                 minX(ScreenSpace::screens().first().frame) - before.width() + 64);
        panel()->setFrameOrigin(QPointF(5000, 0));
        QCOMPARE(panel()->frame().x(), maxX(ScreenSpace::screens().first().frame) - 64);
        // A frame change keeps y and height while locked.
        panel()->setFrame(QRectF(200, 40, 400, 300));
        QCOMPARE(panel()->frame(), QRectF(200, minY(before), 400, before.height()));
        panel()->setFrameIgnoringLock(before);
    }

    void dragStripMovesSideways() {
        auto* strip = panel()->rootObject()->findChild<QQuickItem*>("bottomDragStrip");
        QVERIFY(strip);
        const QRectF before = panel()->frame();
        const QPoint start =
            strip->mapToScene(QPointF(strip->width() / 2, strip->height() / 2)).toPoint();
        QTest::mousePress(panel(), Qt::LeftButton, {}, start);
        QTest::mouseMove(panel(), start + QPoint(-60, -30));
        // The window followed the mouse, so the same screen point is now at the old spot in x.
        QTest::mouseRelease(panel(), Qt::LeftButton, {}, start + QPoint(0, -30));
        QTRY_COMPARE_WITH_TIMEOUT(panel()->frame().x(), before.x() - 60, 2000);
        QCOMPARE(panel()->frame().y(), before.y());
        QCOMPARE(panel()->frame().height(), before.height());
        // While the grid opens or closes, the strip does not move the panel.
        panel()->allowsHorizontalDragging = false;
        const QRectF moved = panel()->frame();
        const QPoint again =
            strip->mapToScene(QPointF(strip->width() / 2, strip->height() / 2)).toPoint();
        QTest::mousePress(panel(), Qt::LeftButton, {}, again);
        QTest::mouseMove(panel(), again + QPoint(80, 0));
        QTest::mouseRelease(panel(), Qt::LeftButton, {}, again + QPoint(80, 0));
        QTest::qWait(50);
        QCOMPARE(panel()->frame(), moved);
        panel()->allowsHorizontalDragging = true;
    }

    void systemMoveKeepsY() {
        const QRectF before = panel()->frame();
        panel()->setPosition(panel()->position() + QPoint(-30, 40)); // as a window system would
        QTRY_COMPARE_WITH_TIMEOUT(panel()->frame().y(), before.y(), 2000);
        QCOMPARE(panel()->frame().x(), before.x() - 30);
        panel()->setFrameIgnoringLock(before);
    }

    void userResizeKeepsTheHeight() {
        const QRectF before = panel()->frame();
        panel()->resize(430, 300); // the user dragging an edge
        QTRY_COMPARE_WITH_TIMEOUT(panel()->frame().height(), visible().height(), 2000);
        QCOMPARE(panel()->frame().width(), 430.0);
        QCOMPARE(panel()->frame().y(), before.y());
        panel()->setFrameIgnoringLock(before);
    }

    void minimiseAndRestore() {
        const QRectF full = panel()->frame();
        m_delegate->toggleSidebarMinimized();
        QVERIFY(m_delegate->sidebar()->isAnimating());
        QVERIFY(!m_delegate->model()->isSidebarMinimized()); // only once it has finished
        m_delegate->toggleSidebarMinimized();                // ignored while animating
        finishAnimations(0.2);
        QCOMPARE(panel()->frame(), QRectF(full.x(), minY(visible()), full.width(), 88));
        QVERIFY(m_delegate->model()->isSidebarMinimized());

        // While minimised the user's resize keeps 88.
        panel()->resize(int(full.width()), 400);
        QTRY_COMPARE_WITH_TIMEOUT(panel()->frame().height(), 88.0, 2000);

        m_delegate->toggleSidebarMinimized();
        QVERIFY(!m_delegate->model()->isSidebarMinimized()); // at the start of a restore
        finishAnimations(0.2);
        QCOMPARE(panel()->frame(), full);
    }

    void springFitEndsExactlyOnTarget() {
        const QRectF full = panel()->frame();
        panel()->setFrameIgnoringLock(QRectF(full.x(), minY(visible()) + 30, full.width(), 250));
        m_delegate->sidebar()->fitToCurrentScreen();
        QVERIFY(m_delegate->sidebar()->isSpringResizing());
        QVERIFY(m_delegate->sidebar()->isFittingToScreen());
        // Part way, the spring has moved it (and may overshoot); the end is the target exactly.
        m_animation.advance(0.1);
        QTRY_VERIFY_WITH_TIMEOUT(panel()->frame().height() > 250, 2000);
        finishAnimations(0.6);
        QCOMPARE(panel()->frame(), full);
        QVERIFY(!m_delegate->sidebar()->isFittingToScreen());
    }

    void dragEndFitsToTheScreenUnderTheMouse() {
        const QRectF full = panel()->frame();
        panel()->setFrameIgnoringLock(
            QRectF(full.x() - 40, minY(visible()), full.width(), visible().height() - 0.25));
        m_delegate->sidebar()->mouseLocationOverride = QPointF(full.x(), 100);
        m_delegate->sidebar()->dragEnded();
        // Within half a point: set directly, no spring.
        QVERIFY(!m_delegate->sidebar()->isSpringResizing());
        QCOMPARE(panel()->frame().x(), full.x() - 40);
        m_delegate->sidebar()->mouseLocationOverride.reset();
        panel()->setFrameIgnoringLock(full);
    }
};

QTEST_MAIN(TestSidebarPanel)
#include "tst_sidebarpanel.moc"
