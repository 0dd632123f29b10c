/*
 * Sends real mouse events through a shown HorizontalOnlyPanel to a PostCardGestureArea inside it,
 * then checks clicks, panel position and drag-end calls. One panel and card serve all data rows;
 * init() puts back the frame, the permission to drag and the counter before each row. The drag-end
 * handler here just counts.
 */
#include "horizontalonlypanel.h"
#include "postcardgesturearea.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

// A post card's click-or-drag in a real sidebar panel (offscreen platform): short presses click,
// sideways drags move the panel and end with its drag-end handling, vertical drags do neither.
class TestPostCardGesture : public QObject {
    Q_OBJECT

    QQmlEngine m_engine;
    // Declared after the engine it was given, so it is destroyed before it.
    std::unique_ptr<HorizontalOnlyPanel> m_panel;
    PostCardGestureArea* m_card = nullptr;
    int m_dragEnds = 0;

    // Presses at (100, 100) of the panel and moves the mouse by `by` on the screen in steps
    // (the panel may move under it), then releases.
    void gesture(QPoint by) {
        // The path is fixed in screen coordinates and mapped back at each step. For a drag of -60
        // the steps are -15, -30, -45 and -60; once the panel has followed by -15, the second step
        // is at x 85 in the panel, not 70.
        const QPoint start = m_panel->mapToGlobal(QPoint(100, 100));
        QTest::mousePress(m_panel.get(), Qt::LeftButton, {}, m_panel->mapFromGlobal(start));
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(m_panel.get(), m_panel->mapFromGlobal(start + by * step / 4));
        QTest::mouseRelease(m_panel.get(), Qt::LeftButton, {}, m_panel->mapFromGlobal(start + by));
    }

private slots:
    void initTestCase() {
        m_panel = std::make_unique<HorizontalOnlyPanel>(&m_engine);
        m_panel->setFrameIgnoringLock(QRectF(500, 0, 390, 600));
        m_panel->locksVerticalMovement = true;
        m_panel->onHorizontalDragEnded = [this] {
            ++m_dragEnds;
        };
        m_card = new PostCardGestureArea(m_panel->contentItem());
        // Large enough for the press at (100, 100) to land on the card.
        m_card->setSize(QSizeF(366, 366));
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        QCOMPARE(PostCardGestureArea::plotboardPanel(), m_panel.get());
    }

    void init() {
        m_panel->allowsHorizontalDragging = true;
        m_panel->setFrameIgnoringLock(QRectF(500, 0, 390, 600));
        m_dragEnds = 0;
    }

    void gestures_data() {
        QTest::addColumn<QPoint>("by");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("clicks");
        QTest::addColumn<double>("movedBy");
        QTest::newRow("still") << QPoint(0, 0) << true << true << 0.0;
        QTest::newRow("jitter under 4 points") << QPoint(2, 2) << true << true << 0.0;
        QTest::newRow("sideways drag") << QPoint(-60, 10) << true << false << -60.0;
        QTest::newRow("mostly vertical") << QPoint(20, 40) << true << false << 0.0;
        // Equal distances both ways do not count as sideways, yet 30 points is too far for a
        // click.
        QTest::newRow("diagonal is not sideways") << QPoint(30, 30) << true << false << 0.0;
        // With dragging forbidden, a long sideways move neither shifts the panel nor turns into a
        // click.
        QTest::newRow("not allowed: no move") << QPoint(-60, 0) << false << false << 0.0;
        QTest::newRow("not allowed: still clicks") << QPoint(1, 0) << false << true << 0.0;
    }

    void gestures() {
        QFETCH(QPoint, by);
        QFETCH(bool, allowed);
        QFETCH(bool, clicks);
        QFETCH(double, movedBy);
        m_panel->allowsHorizontalDragging = allowed;
        QSignalSpy clicked(m_card, &PostCardGestureArea::clicked);
        const QRectF before = m_panel->frame();
        gesture(by);
        QCOMPARE(clicked.count(), clicks ? 1 : 0);
        // The sideways drag takes x from 500 to 440, while its 10 points downwards must leave y
        // alone.
        QCOMPARE(m_panel->frame().x(), before.x() + movedBy);
        QCOMPARE(m_panel->frame().y(), before.y());
        QCOMPARE(m_dragEnds, movedBy != 0 ? 1 : 0);
        // Releasing has to clear both states whatever the gesture was, or the next press would
        // start from a stale one.
        QVERIFY(!m_card->isDraggingWindow());
        QVERIFY(!m_card->isPressed());
    }
};

QTEST_MAIN(TestPostCardGesture)
#include "tst_postcardgesture.moc"
