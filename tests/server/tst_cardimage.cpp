#include "cardimage.h"

#include <QImage>
#include <QTest>

// The pictures the server draws for X posts are sized like screenshots of them: as tall as their
// text, so a short post is not a tall white card.
class TestCardImage : public QObject {
    Q_OBJECT

    static QImage post(const QString& text) {
        return QImage::fromData(
            CardImage::renderPost(QStringLiteral("plotboardshow"), text, QStringLiteral("seed")),
            "PNG");
    }

    // The lowest row with dark text above the footer line, as a share of the picture's height.
    static double textReach(const QImage& image) {
        const int footer = image.height() - 2 * 72;
        for (int y = footer - 2; y > 0; --y)
            for (int x = 72; x < image.width() - 72; ++x)
                if (qGray(image.pixel(x, y)) < 100)
                    return double(y) / image.height();
        return 0;
    }

private slots:
    void postPicturesAreAsTallAsTheirText() {
        const QImage shortPost = post(QStringLiteral("We’re live in ten minutes."));
        const QImage longPost =
            post(QString(QStringLiteral("A longer thread of thoughts. ")).repeated(20));
        QVERIFY(!shortPost.isNull() && !longPost.isNull());
        QCOMPARE(shortPost.width(), 1080);
        QCOMPARE(longPost.width(), 1080);
        QVERIFY2(shortPost.height() <= 640, qPrintable(QString::number(shortPost.height())));
        QVERIFY(longPost.height() > shortPost.height());
        QVERIFY(longPost.height() <= 1350);
        // The text reaches down to the footer, with no white field under it.
        QVERIFY2(textReach(shortPost) > 0.5, qPrintable(QString::number(textReach(shortPost))));
        QVERIFY2(textReach(longPost) > 0.6, qPrintable(QString::number(textReach(longPost))));
    }
};

QTEST_MAIN(TestCardImage)
#include "tst_cardimage.moc"
