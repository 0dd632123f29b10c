/*
 * Checks FrameAnimation in layers: raw curve values, then time mapped to progress, then whole
 * frames built from both, and last the clock that supplies seconds. Qt Test calls each slot ending
 * in _data and then runs its namesake once per row, so the column names have to match the QFETCH
 * names. Animations run from 10 to 10.5 seconds unless a test overrides a field.
 */
#include "panelanimation.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>

using Curve = FrameAnimation::Curve;
// Makes the enum a Qt metatype, which addColumn and QFETCH need to keep it in a table. The macro
// has to stand at global scope.
Q_DECLARE_METATYPE(FrameAnimation::Curve)

namespace {

// Starting at 10 instead of 0 exposes a mix-up of absolute and elapsed time. The quarter points
// 10.125 and 10.25 are exact in binary, so progress comes out as exactly 0.25 and 0.5.
FrameAnimation animation(const QRectF& start, const QRectF& target, Curve curve) {
    FrameAnimation a;
    a.start = start;
    a.target = target;
    a.startTime = 10;
    a.duration = 0.5;
    a.curve = curve;
    return a;
}

// Reaches the formulas by name, so curves() can tell whether FrameAnimation::apply picks the
// matching one. Without a default label compilers can warn about a new enumerator; the −1 equals
// no expected value in the table.
double namedCurve(Curve curve, double p) {
    switch (curve) {
    case Curve::easeOutQuartic:
        return PanelCurves::easeOutQuartic(p);
    case Curve::easeInBlend:
        return PanelCurves::easeInBlend(p);
    case Curve::smoothstep:
        return PanelCurves::smoothstep(p);
    case Curve::dampedSpring:
        return PanelCurves::dampedSpring(p);
    }
    return -1;
}

// Uses plain == on each component, because QRectF's own operator== and QCOMPARE on doubles both
// let tiny differences through.
bool exactlyEqual(const QRectF& a, const QRectF& b) {
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

} // namespace

class TestPanelAnimation : public QObject {
    Q_OBJECT

private slots:
    void curves_data() {
        QTest::addColumn<Curve>("curve");
        QTest::addColumn<double>("p");
        QTest::addColumn<double>("expected");
        QTest::newRow("ease-out quartic 0") << Curve::easeOutQuartic << 0.0 << 0.0;
        // Equals 1 − 0.75⁴; the next row is 1 − 0.5⁴ = 0.9375.
        QTest::newRow("ease-out quartic 1/4") << Curve::easeOutQuartic << 0.25 << 0.68359375;
        QTest::newRow("ease-out quartic 1/2") << Curve::easeOutQuartic << 0.5 << 0.9375;
        QTest::newRow("ease-out quartic 1") << Curve::easeOutQuartic << 1.0 << 1.0;
        QTest::newRow("ease-in blend 0") << Curve::easeInBlend << 0.0 << 0.0;
        QTest::newRow("ease-in blend 1/2") << Curve::easeInBlend << 0.5 << 0.3625;
        QTest::newRow("ease-in blend 1") << Curve::easeInBlend << 1.0 << 1.0;
        QTest::newRow("smoothstep 0") << Curve::smoothstep << 0.0 << 0.0;
        QTest::newRow("smoothstep 1/4") << Curve::smoothstep << 0.25 << 0.15625;
        QTest::newRow("smoothstep 1/2") << Curve::smoothstep << 0.5 << 0.5;
        QTest::newRow("smoothstep 1") << Curve::smoothstep << 1.0 << 1.0;
        QTest::newRow("spring 0") << Curve::dampedSpring << 0.0 << 0.0;
        // A value above 1 carries the frame past its target, so curve values must not be clamped
        // to 1 on the way to the frame.
        QTest::newRow("spring 1/4 overshoots") << Curve::dampedSpring << 0.25 << 1.14174636062987;
        QTest::newRow("spring 1/2") << Curve::dampedSpring << 0.5 << 0.9833336843523828;
        // Not quite 1 at the end: the animation has to land on the target itself.
        QTest::newRow("spring 1") << Curve::dampedSpring << 1.0 << 0.9999975522156158;
    }

    void curves() {
        QFETCH(Curve, curve);
        QFETCH(double, p);
        QFETCH(double, expected);
        // The spring literals are rounded decimals; QCOMPARE's relative tolerance for doubles
        // absorbs the rounding.
        QCOMPARE(FrameAnimation::apply(curve, p), expected);
        QCOMPARE(namedCurve(curve, p), expected);
    }

    void progress_data() {
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("now");
        QTest::addColumn<double>("progress");
        QTest::addColumn<bool>("finished");
        // Unclamped, (9 − 10) / 0.5 would be −2, and 12.0 further down would give 4.
        QTest::newRow("before the start") << 0.5 << 9.0 << 0.0 << false;
        QTest::newRow("at the start") << 0.5 << 10.0 << 0.0 << false;
        QTest::newRow("a quarter") << 0.5 << 10.125 << 0.25 << false;
        QTest::newRow("half") << 0.5 << 10.25 << 0.5 << false;
        QTest::newRow("at the end") << 0.5 << 10.5 << 1.0 << true;
        QTest::newRow("after the end") << 0.5 << 12.0 << 1.0 << true;
        // Elapsed time over duration would be 0 / 0 here, so a zero duration has to count as
        // complete without dividing.
        QTest::newRow("no duration: over at once") << 0.0 << 10.0 << 1.0 << true;
    }

    void progress() {
        QFETCH(double, duration);
        QFETCH(double, now);
        QFETCH(double, progress);
        QFETCH(bool, finished);
        // Smoothstep turns 0.25 into 0.15625, so the quarter row also shows that progress() is
        // plain time, before any curve.
        FrameAnimation a = animation({}, {}, Curve::smoothstep);
        a.duration = duration;
        QCOMPARE(a.progress(now), progress);
        QCOMPARE(a.isFinished(now), finished);
    }

    void frameAt_data() {
        QTest::addColumn<Curve>("curve");
        QTest::addColumn<double>("now");
        QTest::addColumn<QRectF>("expected");
        // From (0, 0, 100, 200) to (100, 50, 300, 400) over 10 … 10.5.
        QTest::newRow("before the start") << Curve::easeOutQuartic << 9.0 << QRectF(0, 0, 100, 200);
        QTest::newRow("at the start") << Curve::dampedSpring << 10.0 << QRectF(0, 0, 100, 200);
        // The curve gives 0.9375, applied to each component: x is 93.75 and the width 100 + 0.9375
        // × 200 = 287.5.
        QTest::newRow("half, ease-out quartic")
            << Curve::easeOutQuartic << 10.25 << QRectF(93.75, 46.875, 287.5, 387.5);
        QTest::newRow("half, ease-in blend")
            << Curve::easeInBlend << 10.25 << QRectF(36.25, 18.125, 172.5, 272.5);
        QTest::newRow("half, smoothstep") << Curve::smoothstep << 10.25 << QRectF(50, 25, 200, 300);
        QTest::newRow("quarter, spring beyond the target")
            << Curve::dampedSpring << 10.125
            << QRectF(114.174636062987, 57.0873180314935, 328.349272125974, 428.349272125974);
        QTest::newRow("after the end") << Curve::easeInBlend << 11.0 << QRectF(100, 50, 300, 400);
    }

    void frameAt() {
        QFETCH(Curve, curve);
        QFETCH(double, now);
        QFETCH(QRectF, expected);
        const FrameAnimation a =
            animation(QRectF(0, 0, 100, 200), QRectF(100, 50, 300, 400), curve);
        const QRectF frame = a.frameAt(now);
        QCOMPARE(frame.x(), expected.x());
        QCOMPARE(frame.y(), expected.y());
        QCOMPARE(frame.width(), expected.width());
        QCOMPARE(frame.height(), expected.height());
    }

    void endsExactlyOnTarget_data() {
        QTest::addColumn<Curve>("curve");
        QTest::newRow("ease-out quartic") << Curve::easeOutQuartic;
        QTest::newRow("ease-in blend") << Curve::easeInBlend;
        QTest::newRow("smoothstep") << Curve::smoothstep;
        QTest::newRow("spring") << Curve::dampedSpring;
    }

    void endsExactlyOnTarget() {
        QFETCH(Curve, curve);
        // Values where start + (target − start) misses the target by a bit.
        const QRectF target(60.3, 0.7, 410.9, 88.8);
        const FrameAnimation a = animation(QRectF(1300.3, 60.1, 390, 1080.1), target, curve);
        const double end = a.startTime + a.duration;
        // The spring formula gives about 0.9999976 at progress 1, so this holds only if the end
        // bypasses the formula.
        QCOMPARE(a.curveValue(end), 1.0);
        QVERIFY(exactlyEqual(a.frameAt(end), target));
        // x and width are the caller's; y and height alone come from the animation.
        QVERIFY(exactlyEqual(a.verticalFrameAt(end, 12.5, 333), QRectF(12.5, 0.7, 333, 88.8)));
    }

    // The spring resize, stepped at 60 per second: it passes the target, then lands on it.
    void springOvershootsThenSettles_data() {
        QTest::addColumn<QRectF>("start");
        QTest::addColumn<QRectF>("target");
        QTest::newRow("to a taller screen")
            << QRectF(500, 60, 390, 815) << QRectF(900, 0, 410, 1055);
        QTest::newRow("to a lower screen")
            << QRectF(500, 0, 390, 1080) << QRectF(900, 60.3, 410, 814.7);
    }

    void springOvershootsThenSettles() {
        QFETCH(QRectF, start);
        QFETCH(QRectF, target);
        FrameAnimation a = animation(start, target, Curve::dampedSpring);
        a.stepInterval = 1.0 / 60;
        const double currentX = 700;
        const double currentWidth = 420;
        // 700 and 420 belong to neither start nor target, so an x or width taken from the
        // animation would be noticed.
        QVERIFY(exactlyEqual(a.verticalFrameAt(a.startTime, currentX, currentWidth),
                             QRectF(currentX, start.y(), currentWidth, start.height())));
        const QRectF quarter =
            a.verticalFrameAt(a.startTime + a.duration / 4, currentX, currentWidth);
        QCOMPARE(quarter.y(), start.y() + 1.14174636062987 * (target.y() - start.y()));
        QCOMPARE(quarter.height(),
                 start.height() + 1.14174636062987 * (target.height() - start.height()));

        // How far y and height got beyond the target, in the direction of travel.
        const double ySign = target.y() > start.y() ? 1 : -1;
        // The sign turns travel in either direction into a positive distance past the target, so
        // one running maximum serves both rows.
        const double heightSign = target.height() > start.height() ? 1 : -1;
        double yPast = 0;
        double heightPast = 0;
        QRectF frame;
        for (double now = a.startTime;; now += a.stepInterval) {
            frame = a.verticalFrameAt(now, currentX, currentWidth);
            QCOMPARE(frame.x(), currentX);
            QCOMPARE(frame.width(), currentWidth);
            yPast = std::max(yPast, ySign * (frame.y() - target.y()));
            heightPast = std::max(heightPast, heightSign * (frame.height() - target.height()));
            // Tested after the frame is taken, so the loop leaves the finished frame behind for
            // the last check.
            if (a.isFinished(now))
                break;
            // Adding 1/60 repeatedly can miss the exact end by rounding; two durations leave room
            // for that and still stop an endless loop.
            QVERIFY2(now < a.startTime + 2 * a.duration, "the spring never finishes");
        }
        QVERIFY2(yPast > 1, "y does not overshoot");
        QVERIFY2(heightPast > 10, "the height does not overshoot");
        QVERIFY(exactlyEqual(frame, QRectF(currentX, target.y(), currentWidth, target.height())));
    }

    void systemClock() {
        AnimationClock* clock = AnimationClock::system();
        QVERIFY(clock);
        QCOMPARE(AnimationClock::system(), clock);

        // Seconds, and monotonic: a 20 ms sleep reads as at least 0.02 and at most what an
        // independent timer measured around it.
        QElapsedTimer outside;
        // Started before the first reading and read after the second, so its span encloses the
        // clock's.
        outside.start();
        const double before = clock->seconds();
        QTest::qSleep(20);
        const double after = clock->seconds();
        const double measured = double(outside.nsecsElapsed()) / 1e9;
        // The bound lies one millisecond below the sleep, so waking slightly early still passes.
        QVERIFY2(after - before >= 0.019, qPrintable(QString::number(after - before)));
        QVERIFY2(after - before <= measured, qPrintable(QString::number(after - before)));
    }
};

QTEST_GUILESS_MAIN(TestPanelAnimation)
#include "tst_panelanimation.moc"
