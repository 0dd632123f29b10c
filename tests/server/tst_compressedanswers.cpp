#include "answerencoding.h"
#include "compressedanswers.h"

#include <QTest>

#include <zlib.h>

// The kept gzip forms: a tag seen again gets its kept bytes, a new tag is compressed from its own
// body, and the kept forms stay within their budget, the oldest going first.
class TestCompressedAnswers : public QObject {
    Q_OBJECT

    static QByteArray gunzip(const QByteArray& packed) {
        z_stream stream{};
        if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
            return {};
        QByteArray out(1 << 20, Qt::Uninitialized);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
        stream.avail_in = uInt(packed.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = uInt(out.size());
        const int result = inflate(&stream, Z_FINISH);
        out.truncate(qsizetype(stream.total_out));
        inflateEnd(&stream);
        return result == Z_STREAM_END ? out : QByteArray();
    }

    // Bytes that do not shrink much, so the budget is reached by a few of them.
    static QByteArray noise(int seed, int size) {
        QByteArray bytes(size, Qt::Uninitialized);
        quint32 x = quint32(seed) * 2654435761u + 1;
        for (char& c : bytes) {
            x = x * 1664525u + 1013904223u;
            c = char(x >> 24);
        }
        return bytes;
    }

private slots:
    void keptByTag() {
        CompressedAnswers recent(1 << 20);
        const QByteArray a = noise(1, 5000);
        const QByteArray b = noise(2, 5000);
        QCOMPARE(gunzip(recent.gzipped("W/\"a\"", a)), a);
        QCOMPARE(gunzip(recent.gzipped("W/\"b\"", b)), b);
        const qsizetype kept = recent.cachedBytes();
        QVERIFY(kept > 0);
        // Seen again: the kept form, nothing more kept.
        QCOMPARE(gunzip(recent.gzipped("W/\"a\"", a)), a);
        QCOMPARE(recent.cachedBytes(), kept);
    }

    void staysWithinBudget() {
        const qsizetype budget = 3 * 5200;
        CompressedAnswers recent(budget);
        for (int i = 0; i < 10; ++i) {
            const QByteArray body = noise(i, 5000);
            QCOMPARE(gunzip(recent.gzipped(QByteArray::number(i), body)), body);
            QVERIFY2(recent.cachedBytes() <= budget,
                     qPrintable(QString::number(recent.cachedBytes())));
        }
        QVERIFY(recent.cachedBytes() > 0);
        // An answer larger than the whole budget is compressed but not kept.
        const QByteArray huge = noise(99, 40000);
        QCOMPARE(gunzip(recent.gzipped("huge", huge)), huge);
        QVERIFY(recent.cachedBytes() <= budget);
    }
};

QTEST_GUILESS_MAIN(TestCompressedAnswers)
#include "tst_compressedanswers.moc"
