#include "screenspace.h"

#include <QTest>

// Panel coordinates (origin at the bottom-left of the primary screen, y up) and Qt's (top-left,
// y down), on arrangements of screens of different heights.
class TestScreenSpace : public QObject {
    Q_OBJECT

private slots:
    void conversion_data() {
        QTest::addColumn<QRectF>("primary"); // Qt coordinates
        QTest::addColumn<QRectF>("qt");
        QTest::addColumn<QRectF>("panel");
        // One 1440 × 900 screen: its bottom-left is the origin.
        QTest::newRow("primary itself")
            << QRectF(0, 0, 1440, 900) << QRectF(0, 0, 1440, 900) << QRectF(0, 0, 1440, 900);
        QTest::newRow("sidebar at the right")
            << QRectF(0, 0, 1440, 900) << QRectF(1030, 0, 390, 900) << QRectF(1030, 0, 390, 900);
        QTest::newRow("minimised at the bottom")
            << QRectF(0, 0, 1440, 900) << QRectF(1030, 812, 390, 88) << QRectF(1030, 0, 390, 88);
        // A taller screen to the left, tops aligned: its bottom lies below the primary's.
        QTest::newRow("taller screen on the left")
            << QRectF(0, 0, 1440, 900) << QRectF(-1920, 0, 1920, 1200)
            << QRectF(-1920, -300, 1920, 1200);
        // A shorter screen to the right, bottoms aligned.
        QTest::newRow("shorter screen on the right")
            << QRectF(0, 0, 1440, 900) << QRectF(1440, 132, 1280, 768)
            << QRectF(1440, 0, 1280, 768);
        // The primary is not at Qt's origin: a screen above it in the arrangement.
        QTest::newRow("primary below another")
            << QRectF(0, 1080, 1440, 900) << QRectF(0, 0, 1920, 1080) << QRectF(0, 900, 1920, 1080);
        QTest::newRow("primary to the right")
            << QRectF(1920, 0, 1440, 900) << QRectF(1920 + 100, 50, 390, 850)
            << QRectF(100, 0, 390, 850);
    }

    void conversion() {
        QFETCH(QRectF, primary);
        QFETCH(QRectF, qt);
        QFETCH(QRectF, panel);
        QCOMPARE(ScreenSpace::fromQt(qt, primary), panel);
        QCOMPARE(ScreenSpace::toQt(panel, primary), qt);
    }
};

QTEST_GUILESS_MAIN(TestScreenSpace)
#include "tst_screenspace.moc"
