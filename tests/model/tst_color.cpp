/*
 * Checks how Color::fromHex turns hex text into an opaque RGB colour. Each row pairs a text with
 * its expected red, green and blue; text that cannot be read as a hex number of at most 64 bits
 * must give black, not an error.
 */
#include "color.h"

#include <QTest>

class TestColor : public QObject {
    Q_OBJECT

private slots:
    void fromHex_data() {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        QTest::newRow("plain") << "1E90FF" << 30 << 144 << 255;
        QTest::newRow("with #") << "#1E90FF" << 30 << 144 << 255;
        QTest::newRow("lower case") << "#1e90ff" << 30 << 144 << 255;
        QTest::newRow("# at both ends") << "##1E90FF#" << 30 << 144 << 255;
        // Only the lowest 24 bits make the colour: AB1E90FF loses AB and leaves 1E90FF. The
        // 16-digit row below keeps just 102030 in the same way.
        QTest::newRow("higher bits ignored") << "AB1E90FF" << 30 << 144 << 255;
        // The value has to fit in 64 bits, not the number of digits, so leading zeros do no harm.
        QTest::newRow("leading zeros within 64 bits")
            << "00000000000000001E90FF" << 30 << 144 << 255;
        // Read as the number 000ABC, giving 0, 0x0A = 10 and 0xBC = 188. The digits are not
        // doubled as in CSS short colours.
        QTest::newRow("short") << "abc" << 0 << 10 << 188;
        QTest::newRow("16 digits") << "FFFFFFFFFF102030" << 16 << 32 << 48;
        QTest::newRow("empty") << "" << 0 << 0 << 0;
        QTest::newRow("only #") << "###" << 0 << 0 << 0;
        QTest::newRow("non-hex letter") << "1E90FG" << 0 << 0 << 0;
        // A # is dropped at the ends only; inside the digits it makes the text unreadable.
        QTest::newRow("# inside") << "1E#90FF" << 0 << 0 << 0;
        QTest::newRow("sign") << "+1E90FF" << 0 << 0 << 0;
        QTest::newRow("space") << " 1E90FF" << 0 << 0 << 0;
        QTest::newRow("0x prefix") << "0x1E90FF" << 0 << 0 << 0;
        QTest::newRow("full-width digits") << "１２３４５６" << 0 << 0 << 0;
        // 17 digits with a leading 1 need 65 bits, one too many, so the result is black and not
        // the low 24 bits.
        QTest::newRow("beyond 64 bits") << "1FFFFFFFFFFFFFFFF" << 0 << 0 << 0;
    }

    void fromHex() {
        QFETCH(QString, hex);
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        const QColor color = Color::fromHex(hex);
        QCOMPARE(color.spec(), QColor::Rgb);
        QCOMPARE(color.red(), red);
        QCOMPARE(color.green(), green);
        QCOMPARE(color.blue(), blue);
        QCOMPARE(color.alphaF(), 1.0f);
        QCOMPARE(color.redF(), float(red / 255.0));
        QCOMPARE(color.blueF(), float(blue / 255.0));
    }
};

QTEST_GUILESS_MAIN(TestColor)
#include "tst_color.moc"
