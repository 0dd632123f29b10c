/*
 * Tests the download, decode and cache of post pictures, and the item that draws them, against
 * local servers the tests script themselves. The usual path is to put a page on a server, call
 * image() for a task and let TestTask::await run it to a picture or an exception. Counters at both
 * ends, such as requestCount on the server and inFlightCount on the repository, then show whether
 * work was shared, aborted or served from memory. Repository tests build their own instance, while
 * item tests go through RemoteImageRepository::shared() and so clear its cache before they count
 * anything.
 */
#include "awaittask.h"
#include "cancellation.h"
#include "decodesize.h"
#include "networkerror.h"
#include "pageserver.h"
#include "remoteimagerepository.h"
#include "remotepostimageitem.h"
#include "scriptedserver.h"
#include "testimages.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>
#include <QtMath>

#include <array>

namespace {

using TestImages::encoded;
using Picture = RemoteImageRepository::Picture;

// Red above, blue below: shows which part of a picture ended up on screen.
QImage twoTone(int width, int height) {
    // The rows are filled blue first and the upper half painted over. With an odd height the
    // integer division leaves the extra row blue: 5 rows give 2 red and 3 blue.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(0, 0, width, height / 2, Qt::red);
    return image;
}

// CRC-32 as PNG chunks carry it, worked out bit by bit from the low end: it starts from all ones
// and is inverted at the end.
quint32 crc32(const QByteArray& data) {
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        // The cast keeps a byte such as 0x89 from being sign-extended where char is signed, which
        // would disturb the upper 24 bits.
        crc ^= quint8(byte);
        // The term 0u - (crc & 1u) is a mask, all ones when the lowest bit is set and zero
        // otherwise, so the polynomial is mixed in exactly when a one is shifted out.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its integers with the most significant byte first, whatever the host's order: 30000
// becomes 00 00 75 30.
void appendBigEndian(QByteArray& bytes, quint32 value) {
    std::array<char, 4> buffer;
    qToBigEndian(value, buffer.data());
    // The length is given because the buffer has no terminator and may hold zero bytes.
    bytes.append(buffer.data(), 4);
}

// A PNG chunk is length, type, data and checksum. The length counts the data alone, while the
// checksum covers type and data, hence the joined copy. Empty data, as for IEND, gives length 0
// and a checksum of the type.
void appendChunk(QByteArray& png, const char* type, const QByteArray& data) {
    appendBigEndian(png, quint32(data.size()));
    const QByteArray typed = QByteArray(type) + data;
    png += typed;
    appendBigEndian(png, crc32(typed));
}

// A few kilobytes of valid PNG that claims 30000 x 30000 pixels (3.6 GB decoded).
QByteArray decompressionBomb() {
    const int side = 30000;
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, side);
    appendBigEndian(header, side);
    // The explicit length of 5 is needed: read as a C string, the literal would end at its first
    // zero byte, after two bytes.
    header += QByteArray("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA, no interlace
    appendChunk(png, "IHDR", header);
    // Four rows of 120001 bytes, each one filter byte and 30000 pixels of 4 bytes. Being all
    // zeros, the 480004 bytes compress to very little.
    const QByteArray rows(4 * (side * 4 + 1), '\0');
    appendChunk(png, "IDAT", qCompress(rows).mid(4)); // qCompress prefixes the length
    appendChunk(png, "IEND", {});
    return png;
}

PageServer::Page imagePage(const QImage& image) {
    return {200, "image/png", encoded(image), {}};
}

// QImage treats pictures of different formats as unequal even when they look the same, and a
// decoded PNG need not come back in the format it was drawn in. Both sides are therefore brought
// to one format first.
bool samePixels(const QImage& a, const QImage& b) {
    return a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

// A picture answered after `delayMs`, as a slow server sends it.
ScriptedServer::Answer slowPicture(const QByteArray& png, int delayMs) {
    return {
        ScriptedServer::Answer::Kind::respond, 200, png, {{"Content-Type", "image/png"}}, delayMs};
}

// Keeps every thread of the global pool busy until it goes, so decodes wait in its queue.
class BusyPool {
public:
    // Starts one blocker for each thread the pool may have, and returns once all of them are
    // running. It waits for threads that are still busy with other work.
    BusyPool()
        : m_threads(QThreadPool::globalInstance()->maxThreadCount()) {
        QSemaphore started;
        for (int i = 0; i < m_threads; ++i)
            m_blockers << QtConcurrent::run([this, &started] {
                // Each blocker reports that it holds a thread, then sleeps on m_release until the
                // destructor lets it go.
                started.release();
                m_release.acquire();
            });
        // Without this wait a decode submitted right after construction could get a thread before
        // the blockers had taken them all.
        started.acquire(m_threads);
    }
    // One permit goes to each blocker, and all are waited for before the members go, because the
    // blockers still use m_release.
    ~BusyPool() {
        m_release.release(m_threads);
        for (QFuture<void>& blocker : m_blockers)
            blocker.waitForFinished();
    }

private:
    // Read once, so the number of permits released matches the number of blockers started even if
    // the pool's limit changes in between.
    int m_threads;
    QSemaphore m_release;
    QList<QFuture<void>> m_blockers;
};

// A port where nothing listens.
quint16 closedPort() {
    // Port 0 lets the system pick a free port. Once the listener is closed, a connection to that
    // port is refused.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    // Must be read before close(), after which the server no longer reports a port.
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for its namesake, which runs once per row and reads them with QFETCH.
class TestRemoteImageRepository : public QObject {
    Q_OBJECT

private slots:
    void concurrentRequestsShareOneDownload() {
        PageServer server;
        const QImage picture = twoTone(30, 20);
        server.setPage("/a.png", imagePage(picture));
        RemoteImageRepository repository;

        QCoro::Task<Picture> first = repository.image(server.url("/a.png"));
        QCoro::Task<Picture> second = repository.image(server.url("/a.png"));
        // The count is of pictures being worked on, not of requesters: two tasks, one entry. It is
        // already set when image() returns, before the event loop has run.
        QCOMPARE(repository.inFlightCount(), 1);
        const QImage one = TestTask::await(std::move(first)).image;
        const QImage two = TestTask::await(std::move(second)).image;
        QVERIFY(samePixels(one, picture));
        QVERIFY(samePixels(two, picture));
        QCOMPARE(server.requestCount("/a.png"), 1);
        QCOMPARE(repository.inFlightCount(), 0);
        QCOMPARE(repository.cachedCount(), 1);

        // Served from memory now; once forgotten, it is fetched again.
        QVERIFY(samePixels(TestTask::await(repository.image(server.url("/a.png"))).image, picture));
        QCOMPARE(server.requestCount("/a.png"), 1);
        // Clearing has to drop the downloaded bytes as well as the decoded picture. With the bytes
        // still there, the next request would be decoded from them and the count would stay at 1.
        repository.clearCache();
        QVERIFY(samePixels(TestTask::await(repository.image(server.url("/a.png"))).image, picture));
        QCOMPARE(server.requestCount("/a.png"), 2);
    }

    void redirectIsFollowed() {
        PageServer server;
        server.setPage("/new.png", imagePage(twoTone(8, 6)));
        // The redirect has an empty body, so a picture of 8 x 6 can have come only from the page
        // it points to. Its Location is relative and is resolved against the first URL.
        server.setPage("/old.png", {302, "text/plain", {}, {{"Location", "/new.png"}}});
        RemoteImageRepository repository;
        QCOMPARE(TestTask::await(repository.image(server.url("/old.png"))).image.size(),
                 QSize(8, 6));
        QCOMPARE(server.requestCount("/new.png"), 1);
    }

    void failuresAreNotRemembered_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // The error rows carry a good PNG as their body, so it is the status that has to make them
        // fail.
        const QByteArray png = encoded(twoTone(16, 16));
        QTest::newRow("not found") << 404 << png;
        QTest::newRow("server error") << 500 << png;
        QTest::newRow("no content") << 204 << QByteArray();
        QTest::newRow("not an image") << 200 << QByteArray("<html>gone</html>");
        QTest::newRow("empty body") << 200 << QByteArray();
        // Half a PNG still begins like a picture, so recognising the format is not enough to
        // accept it.
        QTest::newRow("truncated png") << 200 << png.left(png.size() / 2);
        QTest::newRow("decompression bomb") << 200 << decompressionBomb();
        // One byte over the limit, with a whole valid PNG at its start. A decoder that stops at
        // the end of the picture would accept it, so the size check has to be what refuses it.
        QByteArray huge(RemoteImageRepository::maximumBodySize + 1, 'x');
        huge.replace(0, png.size(), png);
        QTest::newRow("oversized body") << 200 << huge;
    }

    void failuresAreNotRemembered() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        PageServer server;
        // Every row is labelled image/png, the HTML one too, so the content type gives no hint of
        // the failure.
        server.setPage("/p", {status, "image/png", body, {}});
        RemoteImageRepository repository;

        // The one who started the download (decoding small) and one who waits on it (decoding
        // whole) fail alike.
        QCoro::Task<Picture> starter = repository.image(server.url("/p"), QSize(8, 8), true);
        QCoro::Task<Picture> waiter = repository.image(server.url("/p"));
        QVERIFY_THROWS_EXCEPTION(RemoteImageError, TestTask::await(std::move(starter)));
        QVERIFY_THROWS_EXCEPTION(RemoteImageError, TestTask::await(std::move(waiter)));
        // One transfer for two failures: the waiter takes the shared result instead of starting a
        // download of its own.
        QCOMPARE(server.requestCount("/p"), 1);
        QCOMPARE(repository.inFlightCount(), 0);
        QCOMPARE(repository.cachedCount(), 0);

        // The next request tries again, and gets the picture once there is one.
        server.setPage("/p", imagePage(twoTone(12, 4)));
        QCOMPARE(TestTask::await(repository.image(server.url("/p"))).image.size(), QSize(12, 4));
        // The second request is the proof that the failure was not kept as an answer for this URL.
        QCOMPARE(server.requestCount("/p"), 2);
    }

    void answersThatAreNotHttp() {
        ScriptedServer server(
            [](const ScriptedServer::Request&) { return ScriptedServer::Answer::notHttp(); });
        RemoteImageRepository repository;
        QVERIFY_THROWS_EXCEPTION(RemoteImageError,
                                 TestTask::await(repository.image(server.url("/x.png"))));

        // Other schemes are never fetched: a post cannot make us read local files.
        QTemporaryDir folder;
        const QString path = folder.filePath("local.png");
        // The file is a valid picture that really exists, so the exception below comes from the
        // refused scheme and not from a missing file. The data URL further down holds a whole
        // picture for the same reason.
        QVERIFY(twoTone(4, 4).save(path));
        QVERIFY_THROWS_EXCEPTION(RemoteImageError,
                                 TestTask::await(repository.image(QUrl::fromLocalFile(path))));
        const QUrl inline_(QStringLiteral("data:image/png;base64,") +
                           QString::fromLatin1(encoded(twoTone(4, 4)).toBase64()));
        QVERIFY_THROWS_EXCEPTION(RemoteImageError, TestTask::await(repository.image(inline_)));
        QVERIFY_THROWS_EXCEPTION(RemoteImageError, TestTask::await(repository.image(QUrl())));
        // Refused requests must leave no entry behind, or later requests for the same URL would
        // wait on work that was never started.
        QCOMPARE(repository.inFlightCount(), 0);
    }

    void networkErrorsPassThrough() {
        RemoteImageRepository repository;
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/a.png").arg(closedPort()));
        QCoro::Task<Picture> starter = repository.image(url);
        QCoro::Task<Picture> waiter = repository.image(url);
        // Caught by hand because the test also looks into the exception. QFAIL is reached only if
        // the await returns a picture.
        try {
            TestTask::await(std::move(starter));
            QFAIL("a closed port gave an image");
        } catch (const NetworkError& error) {
            QVERIFY(!error.description().isEmpty());
        }
        // The waiter gets the same kind of error as the starter, NetworkError, so a caller can
        // tell an unreachable server from a bad answer, which gives RemoteImageError.
        QVERIFY_THROWS_EXCEPTION(NetworkError, TestTask::await(std::move(waiter)));
        QCOMPARE(repository.inFlightCount(), 0);
    }

    // Requests for one picture that leave while it downloads: once all have left the transfer is
    // aborted and nothing is kept; while one still waits it completes for that one.
    void abandonedDownloads_data() {
        QTest::addColumn<int>("waiters");
        QTest::addColumn<int>("leaving");
        QTest::newRow("its only requester leaves") << 1 << 1;
        QTest::newRow("both of two requesters leave") << 2 << 2;
        QTest::newRow("one of two requesters leaves") << 2 << 1;
    }

    void abandonedDownloads() {
        QFETCH(int, waiters);
        QFETCH(int, leaving);
        const QImage picture = twoTone(30, 20);
        const QByteArray png = encoded(picture);
        // The 400 ms delay leaves time to cancel while the transfer is still open, and the 600 ms
        // wait further down outlasts it.
        ScriptedServer server(
            [&](const ScriptedServer::Request&) { return slowPicture(png, 400); });
        const QUrl url = server.url("/a.png");
        RemoteImageRepository repository;

        // Each request has a token of its own, so cancelling tokens[0] leaves the request with
        // tokens[1] waiting.
        QList<CancellationToken> tokens(waiters);
        // A QCoro task can be moved but not copied, so the tasks are kept in a std::vector and
        // moved out when awaited.
        std::vector<QCoro::Task<Picture>> requests;
        for (const CancellationToken& token : tokens)
            requests.push_back(repository.image(url, {}, false, token));
        QCOMPARE(repository.downloadCount(), 1);
        // Cancelling earlier could stop the request before it reached the server, and there would
        // be no open connection whose closing could be counted.
        QTRY_COMPARE(server.requests().size(), 1);
        for (int i = 0; i < leaving; ++i) {
            tokens[i].cancel();
            QVERIFY_THROWS_EXCEPTION(CancelledError, TestTask::await(std::move(requests[i])));
        }

        if (leaving == waiters) {
            // An aborted transfer shows up at the server as a connection closed by the client. It
            // takes some turns of the event loop, hence the retrying compare.
            QTRY_COMPARE(server.closedConnections(), 1);
            QTRY_COMPARE(repository.inFlightCount(), 0);
            // Past the time the answer would have come: nothing arrived, nothing is kept.
            QTest::qWait(600);
            QCOMPARE(repository.cachedCount(), 0);
            QCOMPARE(repository.inFlightCount(), 0);
        } else {
            for (int i = leaving; i < waiters; ++i)
                QVERIFY(samePixels(TestTask::await(std::move(requests[i])).image, picture));
            QCOMPARE(server.closedConnections(), 0);
            QCOMPARE(repository.cachedCount(), 1);
        }
        // The next request has the picture, fetched again only where the transfer was aborted.
        QVERIFY(samePixels(TestTask::await(repository.image(url)).image, picture));
        // Two requests when the first transfer was aborted, one when it completed for the
        // requester that stayed.
        QCOMPARE(server.requests().size(), leaving == waiters ? 2 : 1);
    }

    // A decode still queued when its requesters have left is never begun; one that a requester
    // still waits for is.
    void abandonedDecodes_data() {
        QTest::addColumn<int>("waiters");
        QTest::addColumn<int>("leaving");
        QTest::newRow("its only requester leaves") << 1 << 1;
        QTest::newRow("one of two requesters leaves") << 2 << 1;
    }

    void abandonedDecodes() {
        QFETCH(int, waiters);
        QFETCH(int, leaving);
        PageServer server;
        const QImage picture = twoTone(300, 200);
        server.setPage("/a.png", imagePage(picture));
        const QUrl url = server.url("/a.png");
        RemoteImageRepository repository;
        QList<CancellationToken> tokens(waiters);
        std::vector<QCoro::Task<Picture>> requests;
        {
            // Must exist before the requests are made, so that no decode finds a free thread. The
            // end of this block destroys it and lets queued decodes run.
            const BusyPool busy;
            for (const CancellationToken& token : tokens)
                requests.push_back(repository.image(url, {}, false, token));
            // Downloaded, and the decode waits for a thread.
            QTRY_COMPARE(repository.downloadCount(), 0);
            // No download but one picture in flight: inFlightCount covers the decode as well as
            // the transfer, and this pair of values marks the moment in between.
            QTRY_COMPARE(repository.inFlightCount(), 1);
            for (int i = 0; i < leaving; ++i) {
                tokens[i].cancel();
                QVERIFY_THROWS_EXCEPTION(CancelledError, TestTask::await(std::move(requests[i])));
            }
            // Stopping takes a turn of the event loop; the pool is still busy meanwhile.
            QTest::qWait(50);
        }
        // This has to come after the block. Inside it the decode could not get a thread, so the
        // await would not finish.
        for (int i = leaving; i < waiters; ++i)
            QVERIFY(samePixels(TestTask::await(std::move(requests[i])).image, picture));
        QTRY_COMPARE(repository.inFlightCount(), 0);
        // A decode that ran would be kept.
        QCOMPARE(repository.cachedCount(), leaving == waiters ? 0 : 1);
        // The downloaded bytes are kept either way: decoded now without a second transfer.
        QVERIFY(samePixels(TestTask::await(repository.image(url)).image, picture));
        QCOMPARE(server.requestCount("/a.png"), 1);
    }

    // A card that goes, or shows another URL, stops waiting: its download is aborted.
    void itemStopsWaiting_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("item destroyed") << "destroyed";
        QTest::newRow("URL changed") << "changed";
        QTest::newRow("URL cleared") << "cleared";
    }

    void itemStopsWaiting() {
        QFETCH(QString, change);
        RemoteImageRepository& repository = RemoteImageRepository::shared();
        // The shared repository outlives each test, so anything kept from an earlier one is
        // dropped before counting.
        repository.clearCache();
        const QByteArray png = encoded(twoTone(10, 40));
        // The slow path is never answered, so its connection closes only when the client gives up,
        // which is what closedConnections is to show.
        ScriptedServer server([&](const ScriptedServer::Request& request) {
            return request.path() == "/slow.png" ? ScriptedServer::Answer::never()
                                                 : slowPicture(png, 0);
        });
        // Held by pointer so that one row can destroy the item while its request is open.
        auto item = std::make_unique<RemotePostImageItem>();
        // The size comes first because an item without one requests nothing, as
        // itemSharpensWhenItGrows checks.
        item->setSize(QSizeF(100, 100));
        item->setUrl(server.url("/slow.png"));
        QTRY_COMPARE(server.requests().size(), 1);
        QCOMPARE(repository.downloadCount(), 1);

        if (change == "destroyed")
            item.reset();
        else
            item->setUrl(change == "changed" ? server.url("/fast.png") : QUrl());
        QTRY_COMPARE(server.closedConnections(), 1);
        QTRY_COMPARE(repository.inFlightCount(), 0);
        // Leaving the slow picture must not disturb the request for the new URL, which still has
        // to reach the item.
        if (change == "changed") {
            QTRY_COMPARE(item->status(), RemotePostImageItem::Ready);
            QCOMPARE(item->imageSize(), QSize(10, 40));
        }
        QVERIFY(repository.cachedSize(server.url("/slow.png")).isEmpty());
    }

    // The pure sizing rule, in device pixels: a card of `points` on a screen of `ratio`.
    void decodeSize_data() {
        QTest::addColumn<QSize>("original");
        QTest::addColumn<QSizeF>("points");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("fills");
        QTest::addColumn<QSize>("decoded");
        // Filling follows the width alone: 2000 * 300 / 1170 is 512.8, rounded up to 513 even
        // though the card is 300 high. At ratio 2 the width is 600 and the height 1025.6, so 1026.
        QTest::newRow("screenshot filling a card's width, taller than the card")
            << QSize(1170, 2000) << QSizeF(300, 300) << 1.0 << true << QSize(300, 513);
        QTest::newRow("the same card on a screen of two pixels to the point")
            << QSize(1170, 2000) << QSizeF(300, 300) << 2.0 << true << QSize(600, 1026);
        // Fitting takes the smaller scale: 200 / 2000 is 0.1 against 400 / 1170, about 0.34, so
        // the result is 117 x 200.
        QTest::newRow("fitted: the height binds")
            << QSize(1170, 2000) << QSizeF(400, 200) << 1.0 << false << QSize(117, 200);
        // The scale is 300 / 1600, which makes the height 200.06. Rounding up gives 201, so the
        // decode is not a pixel short.
        QTest::newRow("fitted: the width binds, part pixels round up")
            << QSize(1600, 1067) << QSizeF(300, 400) << 1.0 << false << QSize(300, 201);
        // 180.5 points at ratio 1.5 are 270.75 device pixels, rounded up to 271. The height of the
        // box plays no part when filling.
        QTest::newRow("fractional points and ratio")
            << QSize(1000, 1000) << QSizeF(180.5, 90) << 1.5 << true << QSize(271, 271);
        QTest::newRow("an exact fit stays exact")
            << QSize(1170, 2000) << QSizeF(585, 1000) << 1.0 << false << QSize(585, 1000);
        QTest::newRow("never larger than the picture")
            << QSize(100, 50) << QSizeF(400, 400) << 2.0 << true << QSize(100, 50);
        QTest::newRow("no size yet: the whole picture")
            << QSize(1170, 2000) << QSizeF(0, 300) << 1.0 << true << QSize(1170, 2000);
        // 10 * 100 / 4000 is a quarter of a pixel, which still has to become 1 for the picture not
        // to be empty.
        QTest::newRow("a sliver of a picture keeps a pixel")
            << QSize(4000, 10) << QSizeF(100, 100) << 1.0 << false << QSize(100, 1);
    }

    void decodeSize() {
        QFETCH(QSize, original);
        QFETCH(QSizeF, points);
        QFETCH(double, ratio);
        QFETCH(bool, fills);
        QFETCH(QSize, decoded);
        // Two steps: box() turns points into device pixels, then forBox() picks the decode size
        // for that box.
        const QSize box = DecodeSize::box(points, ratio);
        QCOMPARE(DecodeSize::forBox(original, box, fills), decoded);
        // A decode serves a request it covers; a larger box needs at least as much.
        QVERIFY(DecodeSize::covers(decoded, DecodeSize::forBox(original, box / 2, fills)));
        // covers(a, b) asks whether a decode of size a is enough for a request of size b. In the
        // first row the half box needs 150 x 257 and the double box 600 x 1026, on either side of
        // 300 x 513.
        QVERIFY(DecodeSize::covers(DecodeSize::forBox(original, box * 2, fills), decoded));
        QVERIFY(DecodeSize::covers(original, decoded));
    }

    // Decoded at the drawn size, not whole; the largest decode so far serves smaller requests,
    // and a larger one is decoded again from the kept bytes, not fetched again.
    void decodesAtTheDrawnSizeAndKeepsTheLargest() {
        PageServer server;
        const QImage whole = twoTone(1170, 2000);
        server.setPage("/shot.png", imagePage(whole));
        const QUrl url = server.url("/shot.png");
        RemoteImageRepository repository;

        const Picture card = TestTask::await(repository.image(url, QSize(300, 300), true));
        QCOMPARE(card.image.size(), QSize(300, 513));
        QCOMPARE(card.originalSize, QSize(1170, 2000));
        // The cost is the decoded size in bytes: 300 * 513 * 4 is 615600, against 9360000 for the
        // whole picture, so it stays under a tenth.
        QCOMPARE(repository.cacheCost(), card.image.sizeInBytes());
        QVERIFY(repository.cacheCost() < whole.sizeInBytes() / 10);
        // Scaled, not cropped or squeezed: red down to the middle, blue below.
        QCOMPARE(QColor(card.image.pixel(150, 250)), QColor(Qt::red));
        // The colours meet near row 256 of 513. Rows 250 and 262 lie on either side, clear of any
        // rows blended by the scaling.
        QCOMPARE(QColor(card.image.pixel(150, 262)), QColor(Qt::blue));
        QCOMPARE(QColor(card.image.pixel(299, 512)), QColor(Qt::blue));

        // A box of 150 needs 150 x 257, which the kept 300 x 513 covers, so the larger picture is
        // handed out as it is.
        QCOMPARE(TestTask::await(repository.image(url, QSize(150, 150), true)).image.size(),
                 QSize(300, 513));
        // Fitted into 300 x 900 the width binds and asks for exactly 300 x 513: an equal size
        // counts as covered.
        QCOMPARE(TestTask::await(repository.image(url, QSize(300, 900), false)).image.size(),
                 QSize(300, 513));
        QCOMPARE(TestTask::await(repository.image(url, QSize(600, 600), true)).image.size(),
                 QSize(600, 1026));
        // The larger decode takes the place of the smaller one under the same URL, so there is one
        // entry and its cost is that of 600 x 1026 alone.
        QCOMPARE(repository.cachedSize(url), QSize(600, 1026));
        QCOMPARE(repository.cachedCount(), 1);
        QCOMPARE(repository.cacheCost(), qsizetype(600) * 1026 * 4);
        QCOMPARE(TestTask::await(repository.image(url, QSize(300, 300), true)).image.size(),
                 QSize(600, 1026));
        QVERIFY(samePixels(TestTask::await(repository.image(url)).image, whole));
        // One transfer for all these sizes: each larger decode was made from the kept bytes.
        QCOMPARE(server.requestCount("/shot.png"), 1);
    }

    // Requests at two sizes while the picture downloads: one download, each its own size, and
    // the larger kept. A third as large as one of them shares its decode.
    void concurrentRequestsAtTwoSizesShareOneDownload() {
        PageServer server;
        server.setPage("/shot.png", imagePage(twoTone(1170, 2000)));
        const QUrl url = server.url("/shot.png");
        RemoteImageRepository repository;

        QCoro::Task<Picture> small = repository.image(url, QSize(100, 100), true);
        QCoro::Task<Picture> large = repository.image(url, QSize(400, 400), true);
        // Fitted into 100 x 100 this needs 59 x 100, less than the 100 x 171 the first request is
        // having decoded.
        QCoro::Task<Picture> fitted = repository.image(url, QSize(100, 100), false);
        QCOMPARE(repository.inFlightCount(), 1);
        QCOMPARE(TestTask::await(std::move(small)).image.size(), QSize(100, 171));
        QCOMPARE(TestTask::await(std::move(large)).image.size(), QSize(400, 684));
        // A height of 171 shows that it was given the small request's decode. A decode of its own
        // would be 100 high, the large one 684.
        QCOMPARE(TestTask::await(std::move(fitted)).image.size().height(), 171);
        QCOMPARE(server.requestCount("/shot.png"), 1);
        QCOMPARE(repository.inFlightCount(), 0);
        // Of the two decodes, the larger is the one that stays.
        QCOMPARE(repository.cachedSize(url), QSize(400, 684));
    }

    // The decoded pictures kept never cost more than the limit; the least recently used go
    // first, and a picture too large to keep is still given.
    void cacheStaysWithinItsLimit() {
        PageServer server;
        const QSize box(100, 100);
        const qsizetype each = qsizetype(100) * 171 * 4;
        // One picture costs 68400 bytes and the limit is 239400, so three fit (205200) and a
        // fourth (273600) does not.
        RemoteImageRepository repository(nullptr, 3 * each + each / 2);
        QList<QUrl> urls;
        for (int i = 0; i < 5; ++i) {
            server.setPage(QStringLiteral("/%1.png").arg(i), imagePage(twoTone(1170, 2000)));
            urls << server.url(QStringLiteral("/%1.png").arg(i));
        }
        // Each turn uses picture 0 again after fetching another. When picture 3 arrives the order
        // from oldest is 1, 2, 0, so picture 1 is the one that goes.
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(TestTask::await(repository.image(urls.at(i), box, true)).image.size(),
                     QSize(100, 171));
            QVERIFY(repository.cacheCost() <= repository.cacheLimit());
            // The first, used again, stays.
            TestTask::await(repository.image(urls.at(0), box, true));
        }
        QCOMPARE(repository.cachedCount(), 3);
        QCOMPARE(repository.cacheCost(), 3 * each);
        QVERIFY(repository.cachedSize(urls.at(1)).isEmpty());
        QCOMPARE(repository.cachedSize(urls.at(0)), QSize(100, 171));
        QCOMPARE(server.requestCount("/0.png"), 1);

        // Whole, this picture takes 9360000 bytes, far over the limit. It is returned to the
        // caller but leaves no entry.
        const Picture whole = TestTask::await(repository.image(urls.at(4)));
        QCOMPARE(whole.image.size(), QSize(1170, 2000));
        QVERIFY(repository.cachedSize(urls.at(4)).isEmpty());
        QVERIFY(repository.cacheCost() <= repository.cacheLimit());
    }

    // The item asks for its own size in device pixels, and for a larger picture once it has
    // grown and the size has held; shrinking asks for nothing.
    void itemSharpensWhenItGrows() {
        RemoteImageRepository::shared().clearCache();
        PageServer server;
        server.setPage("/shot.png", imagePage(twoTone(1000, 2000)));
        QQuickWindow window;
        window.setColor(Qt::white);
        window.resize(400, 400);
        // The item is made a child of the window so that it has a screen ratio to size its request
        // by, and can be grabbed later.
        RemotePostImageItem item(window.contentItem());
        item.setFillsAvailableSpace(true);
        // No size yet: nothing to decode for.
        item.setUrl(server.url("/shot.png"));
        QTest::qWait(50);
        // The URL alone starts nothing. The request follows from setSize below, which supplies the
        // missing half.
        QCOMPARE(server.requestCount("/shot.png"), 0);
        item.setSize(QSizeF(100, 100));
        QTRY_COMPARE(item.status(), RemotePostImageItem::Ready);
        const double ratio = window.effectiveDevicePixelRatio();
        // The expected size is worked out from the window's own ratio, so the test holds on
        // screens of other densities. At ratio 1 it is 100 x 200.
        QCOMPARE(item.imageSize(),
                 DecodeSize::forBox(QSize(1000, 2000), DecodeSize::box(item.size(), ratio), true));
        QCOMPARE(item.imageSize().width(), qCeil(100 * ratio));

        // A burst of sizes: the picture changes once, after the last.
        QSignalSpy changes(&item, &RemotePostImageItem::imageSizeChanged);
        // Ten sizes, 20 ms apart, none held long enough to count as settled, so no larger picture
        // has been put in place when the loop ends.
        for (int side = 120; side <= 300; side += 20) {
            item.setSize(QSizeF(side, side));
            QTest::qWait(20);
        }
        QCOMPARE(changes.count(), 0);
        QTRY_COMPARE(item.imageSize().width(), qCeil(300 * ratio));
        QCOMPARE(changes.count(), 1);
        // The sharper picture also replaced the smaller one in the shared cache, and was decoded
        // from the kept bytes, as the single request shows.
        QCOMPARE(RemoteImageRepository::shared().cachedSize(server.url("/shot.png")),
                 item.imageSize());
        QCOMPARE(server.requestCount("/shot.png"), 1);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage shot = window.grabWindow();
        QCOMPARE(shot.pixelColor(150, 10), QColor(Qt::red));
        // Filling 300 x 300 draws the picture 300 x 600 from the top, so at ratio 1 the red
        // reaches row 300. A squeezed picture would be blue at row 290.
        QCOMPARE(shot.pixelColor(150, 290), QColor(Qt::red));

        item.setSize(QSizeF(50, 50));
        // Twice the settling delay, so a request wrongly started by shrinking would have had time
        // to show.
        QTest::qWait(RemotePostImageItem::sharpeningDelayMs * 2);
        QCOMPARE(item.imageSize().width(), qCeil(300 * ratio));
        QCOMPARE(changes.count(), 1);
    }

    void placement_data() {
        QTest::addColumn<QSizeF>("image");
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<bool>("fills");
        // The source is the part of the picture that is used, in its own pixels, and the target is
        // where that part lands in the box.
        QTest::addColumn<QRectF>("source");
        QTest::addColumn<QRectF>("target");
        // The width sets the scale, 300 / 600. At one half, the 300 rows of the box show the top
        // 600 of the picture's 1800.
        QTest::newRow("tall screenshot filling the width, cut off at the bottom")
            << QSizeF(600, 1800) << QSizeF(300, 300) << true << QRectF(0, 0, 600, 600)
            << QRectF(0, 0, 300, 300);
        QTest::newRow("wide image filling the width, at the top")
            << QSizeF(800, 200) << QSizeF(300, 300) << true << QRectF(0, 0, 800, 200)
            << QRectF(0, 0, 300, 75);
        // The scale is 300 / 50, or 6, so the 200 rows of the box show 200 / 6 = 33.3 rows of the
        // picture.
        QTest::newRow("small image filling, scaled up and cut")
            << QSizeF(50, 50) << QSizeF(300, 200) << true << QRectF(0, 0, 50, 100.0 / 3)
            << QRectF(0, 0, 300, 200);
        // At scale 0.5 the picture is 50 wide, and the 250 left over are split evenly, which puts
        // it at x = 125.
        QTest::newRow("tall image fitted, letterboxed and centred")
            << QSizeF(100, 400) << QSizeF(300, 200) << false << QRectF(0, 0, 100, 400)
            << QRectF(125, 0, 50, 200);
        // Spare width is split evenly but spare height is not: the picture stays at the top, with
        // the 150 free rows below it.
        QTest::newRow("wide image fitted, at the top")
            << QSizeF(400, 100) << QSizeF(200, 200) << false << QRectF(0, 0, 400, 100)
            << QRectF(0, 0, 200, 50);
        QTest::newRow("small image fitted, scaled up")
            << QSizeF(10, 10) << QSizeF(100, 50) << false << QRectF(0, 0, 10, 10)
            << QRectF(25, 0, 50, 50);
        // A side of zero leaves no scale to compute, so this and the three rows after it expect
        // empty rectangles for both source and target.
        QTest::newRow("zero-size image, filling")
            << QSizeF(0, 0) << QSizeF(100, 100) << true << QRectF() << QRectF();
        QTest::newRow("zero-size image, fitted")
            << QSizeF(0, 0) << QSizeF(100, 100) << false << QRectF() << QRectF();
        QTest::newRow("zero-width box")
            << QSizeF(10, 10) << QSizeF(0, 100) << false << QRectF() << QRectF();
        QTest::newRow("zero-height box")
            << QSizeF(10, 10) << QSizeF(100, 0) << true << QRectF() << QRectF();
    }

    void placement() {
        QFETCH(QSizeF, image);
        QFETCH(QSizeF, box);
        QFETCH(bool, fills);
        QFETCH(QRectF, source);
        QFETCH(QRectF, target);
        const RemotePostImageItem::Placement result =
            RemotePostImageItem::placement(image, box, fills);
        // QRectF compares with a tolerance, so the 100.0 / 3 of one row need not match to the last
        // bit.
        QCOMPARE(result.source, source);
        QCOMPARE(result.target, target);
    }

    void roundedCorners() {
        // This format has no transparency of its own, so clear pixels in the result come from the
        // rounding.
        QImage picture(200, 400, QImage::Format_RGB32);
        picture.fill(Qt::red);
        // Top corners square (an article block above), bottom ones rounded; drawn at 2x.
        const QImage drawn =
            RemotePostImageItem::rounded(picture, QSizeF(100, 100), true, 2, 0, 12);
        // The size is given in points and the result is in device pixels: 100 points at ratio 2
        // make 200.
        QCOMPARE(drawn.size(), QSize(200, 200));
        QCOMPARE(qAlpha(drawn.pixel(0, 0)), 255);
        QCOMPARE(qAlpha(drawn.pixel(199, 0)), 255);
        QCOMPARE(qAlpha(drawn.pixel(0, 199)), 0);
        QCOMPARE(qAlpha(drawn.pixel(199, 199)), 0);
        // The middle of the bottom edge stays opaque: the rounding cuts the corners and not the
        // whole edge.
        QCOMPARE(qAlpha(drawn.pixel(100, 199)), 255);
        QCOMPARE(QColor(drawn.pixel(100, 100)), QColor(Qt::red));
        // A radius larger than the box is kept within it; nothing to draw gives nothing.
        const QImage round = RemotePostImageItem::rounded(picture, QSizeF(20, 20), true, 1, 50, 50);
        QCOMPARE(qAlpha(round.pixel(0, 0)), 0);
        // A box without width and a picture without pixels both give a null image, which callers
        // can test for before drawing.
        QVERIFY(RemotePostImageItem::rounded(picture, QSizeF(0, 20), false, 1, 12, 12).isNull());
        QVERIFY(RemotePostImageItem::rounded(QImage(), QSizeF(20, 20), false, 1, 12, 12).isNull());
    }

    void itemLoadsDrawsAndFails() {
        RemoteImageRepository::shared().clearCache();
        PageServer server;
        server.setPage("/tall.png", imagePage(twoTone(10, 40)));
        QQuickWindow window;
        window.setColor(Qt::white);
        window.resize(100, 200);
        RemotePostImageItem item(window.contentItem());
        item.setSize(QSizeF(100, 100));
        item.setFillsAvailableSpace(true);
        // An item that has not been given a URL counts as loading, whereas one whose URL is
        // cleared, as at the end of this test, counts as failed.
        QCOMPARE(item.status(), RemotePostImageItem::Loading);

        item.setUrl(server.url("/tall.png"));
        QCOMPARE(item.status(), RemotePostImageItem::Loading);
        QTRY_COMPARE(item.status(), RemotePostImageItem::Ready);
        // The decode is never larger than the picture, so it stays 10 x 40 and is scaled up when
        // drawn.
        QCOMPARE(item.imageSize(), QSize(10, 40));

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Filling: 100 x 400 from the top, so only red shows, and nothing below the item.
        QImage shot = window.grabWindow();
        QCOMPARE(shot.pixelColor(50, 10), QColor(Qt::red));
        QCOMPARE(shot.pixelColor(50, 95), QColor(Qt::red));
        // The filled picture would be 400 high, so white at row 150 proves that it is cut off at
        // the item's edge, row 100.
        QCOMPARE(shot.pixelColor(50, 150), QColor(Qt::white));
        // Fitted: 25 x 100, centred.
        item.setFillsAvailableSpace(false);
        shot = window.grabWindow();
        // The fitted picture spans x from 37.5 to 62.5 and changes colour at row 50. So x = 10
        // falls in the margin, and rows 25 and 75 fall in red and blue.
        QCOMPARE(shot.pixelColor(10, 50), QColor(Qt::white));
        QCOMPARE(shot.pixelColor(50, 25), QColor(Qt::red));
        QCOMPARE(shot.pixelColor(50, 75), QColor(Qt::blue));
        QCOMPARE(shot.pixelColor(50, 150), QColor(Qt::white));

        item.setUrl(server.url("/missing.png"));
        QCOMPARE(item.status(), RemotePostImageItem::Loading);
        // The old picture is dropped as soon as the URL changes, not when the new request ends, so
        // a card does not show another post's picture meanwhile.
        QCOMPARE(item.imageSize(), QSize(0, 0));
        QTRY_COMPARE(item.status(), RemotePostImageItem::Failed);
        QCOMPARE(window.grabWindow().pixelColor(50, 25), QColor(Qt::white));

        item.setUrl(QUrl());
        // An empty URL fails within the call itself, without passing through the event loop.
        QCOMPARE(item.status(), RemotePostImageItem::Failed);
        // Failures are not kept: the same URL, set again, is fetched again.
        item.setUrl(server.url("/missing.png"));
        QTRY_COMPARE(item.status(), RemotePostImageItem::Failed);
        QCOMPARE(server.requestCount("/missing.png"), 2);
    }

    void itemIgnoresLoadsOfAnEarlierUrl() {
        RemoteImageRepository::shared().clearCache();
        // This local name hides the slowPicture helper in this test, so the answers below are
        // written out in full.
        const QByteArray slowPicture = encoded(twoTone(50, 50));
        const QByteArray fastPicture = encoded(twoTone(10, 40));
        ScriptedServer server([&](const ScriptedServer::Request& request) {
            if (request.path() == "/slow.png")
                return ScriptedServer::Answer{
                    ScriptedServer::Answer::Kind::respond, 200, slowPicture, {}, 300};
            if (request.path() == "/slow-missing.png")
                return ScriptedServer::Answer{
                    ScriptedServer::Answer::Kind::respond, 404, {}, {}, 300};
            return ScriptedServer::Answer{
                ScriptedServer::Answer::Kind::respond, 200, fastPicture, {}, 0};
        });
        RemotePostImageItem item;
        item.setSize(QSizeF(100, 100));
        // Another card waits for the slow ones too, so they do arrive, after the item moved on.
        const auto alsoWanted = [&](const char* path) {
            // This request keeps the slow download alive after the item leaves it, as otherwise
            // the transfer would be aborted and nothing would arrive late.
            return RemoteImageRepository::shared().image(server.url(path), QSize(100, 100));
        };

        // A picture arriving late for the previous URL does not replace the current one...
        QCoro::Task<Picture> other = alsoWanted("/slow.png");
        item.setUrl(server.url("/slow.png"));
        item.setUrl(server.url("/fast.png"));
        QTRY_COMPARE(item.status(), RemotePostImageItem::Ready);
        QCOMPARE(item.imageSize(), QSize(10, 40));
        // Awaiting the other requester makes sure the slow picture really has arrived before the
        // item is checked again. It is smaller than the box and so keeps its 50 x 50.
        QCOMPARE(TestTask::await(std::move(other)).image.size(), QSize(50, 50));
        QTRY_COMPARE(RemoteImageRepository::shared().inFlightCount(), 0);
        // Two requests, one for each path: the item joined the slow download that was already
        // under way.
        QCOMPARE(server.requests().size(), 2);
        // Gives any delivery still queued for the item a chance to run, so the checks below would
        // catch a late overwrite.
        QCoreApplication::processEvents();
        QCOMPARE(item.status(), RemotePostImageItem::Ready);
        QCOMPARE(item.imageSize(), QSize(10, 40));

        // ...and neither does a late failure.
        QCoro::Task<Picture> otherMissing = alsoWanted("/slow-missing.png");
        item.setUrl(server.url("/slow-missing.png"));
        item.setUrl(server.url("/fast.png"));
        QCOMPARE(item.status(), RemotePostImageItem::Ready); // from memory, at once
        QVERIFY_THROWS_EXCEPTION(RemoteImageError, TestTask::await(std::move(otherMissing)));
        QTRY_COMPARE(RemoteImageRepository::shared().inFlightCount(), 0);
        // The third request is for the missing picture. The fast one came from the cache and added
        // none.
        QCOMPARE(server.requests().size(), 3);
        QCoreApplication::processEvents();
        QCOMPARE(item.status(), RemotePostImageItem::Ready);
        QCOMPARE(item.imageSize(), QSize(10, 40));
    }
};

// Supplies main() with the application object and event loop that windows and awaited tasks need.
// The .moc file is included after it because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestRemoteImageRepository)
#include "tst_remoteimagerepository.moc"
