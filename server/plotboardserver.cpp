/*
 * Serves connections in two steps: answer() turns HEAD into GET and completes refusals with an
 * Allow header, and route() picks who does the work. GETs of REST paths run on the m_readers pool
 * with a store per thread, /api/sms is awaited as a coroutine, and everything else goes through
 * handleNow() on the caller's thread. Writes use the one m_store opened by the constructor, whose
 * commit observer wakes the realtime hub. start() has to follow construction before connections
 * are served, because it creates the listener and the m_ingestion that route() dereferences.
 */
#include "plotboardserver.h"

#include "boardstore.h"
#include "changelistener.h"
#include "httpconnection.h"
#include "ingestion.h"
#include "mediastore.h"
#include "pagefetcher.h"
#include "postgresterror.h"
#include "postgrestquery.h"
#include "readcache.h"
#include "realtimehub.h"
#include "restapi.h"
#include "textpage.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace {

// What each reading thread keeps of its recent answers: a few boards' worth.
constexpr qsizetype readCacheBytes = 16 * 1024 * 1024;

// A read on a worker thread, through that thread's own connection to the database.
HttpReply readOnWorker(const QString& database, const ServerKeys& keys,
                       const HttpRequest& request) {
    // The store is null until the thread's first successful open; the cache sits next to it so
    // that both are used by one thread only.
    struct Reader {
        std::unique_ptr<BoardStore> store;
        ReadCache answers{readCacheBytes};
    };
    // Lives as long as the pool thread, so a connection and its cached answers carry over between
    // requests without a lock. References into a std::map stay valid when other databases are
    // added.
    thread_local std::map<QString, Reader> readers;
    Reader& reader = readers[database];
    std::unique_ptr<BoardStore>& store = reader.store;
    try {
        // If the constructor throws, the assignment is not reached and store stays null, which is
        // what makes the next request on this thread try to open it again.
        if (!store)
            store = std::make_unique<BoardStore>(database, BoardStore::Role::reader);
    } catch (const std::exception& error) {
        // A database that is away (restarting) is tried again with the next request.
        if (BoardStore::isPostgresAddress(database))
            return HttpReply::json(503, PostgrestError(503, QStringLiteral("PGRST000"),
                                                       QString::fromUtf8(error.what()))
                                            .toJson());
        return HttpReply::text(500, QString::fromUtf8(error.what()));
    }
    // The handler is built for this one request; the store and the cache it is handed outlast it.
    RestApi api(*store, keys.anonKey, keys.serviceKey, &reader.answers);
    return api.handle(request);
}

// Appends to the whole file name, extension included: "board.sqlite" with ".media" gives
// "/data/board.sqlite.media" when the working directory is /data. The absolute path keeps the
// result valid if that directory changes later.
QString beside(const QString& databasePath, const QString& suffix) {
    return QFileInfo(databasePath).absoluteFilePath() + suffix;
}

} // namespace

// The order of the steps matters: the defaults for the folder and the key file come before their
// first use, and the store is opened before the media store, the REST handler and the hub, which
// take it as an argument.
PlotboardServer::PlotboardServer(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options)) {
    if (m_options.mediaFolder.isEmpty())
        m_options.mediaFolder = beside(m_options.databasePath, QStringLiteral(".media"));
    if (m_options.keyFile.isEmpty())
        m_options.keyFile = beside(m_options.databasePath, QStringLiteral(".keys.json"));
    m_keys = m_options.keys ? *m_options.keys : ServerKeys::loadOrCreate(m_options.keyFile);
    m_store = std::make_unique<BoardStore>(database());
    m_media = std::make_unique<MediaStore>(m_options.mediaFolder, m_store.get());
    m_rest = std::make_unique<RestApi>(*m_store, m_keys.anonKey, m_keys.serviceKey);
    m_realtime = new RealtimeHub(*m_store, this);
    // Covers commits made through m_store. Over PostgreSQL the change listener below feeds the
    // same hub with writes from elsewhere, and has a second callback for the case that some may
    // have been missed.
    m_store->setCommitObserver([hub = m_realtime] { hub->changesCommitted(); });
    if (m_store->isPostgres())
        m_changeListener = new ChangeListener(
            m_options.databaseURL, [hub = m_realtime] { hub->changesCommitted(); },
            [hub = m_realtime] { hub->changesMayHaveBeenMissed(); }, this);
    // Bound to loopback, only this machine can ask the server to fetch anything.
    const bool privateFetch = m_options.allowPrivateFetch || m_options.address.isLoopback();
    m_fetcher = new PageFetcher(privateFetch, this);
    // At least two threads even where idealThreadCount() is 1, so that one slow read does not hold
    // up the next.
    m_readers.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
}

// Defaulted here because the unique_ptr members need their complete types to delete them.
// m_readers is declared last and so destroyed first: QThreadPool's destructor waits for running
// reads while the other members still exist.
PlotboardServer::~PlotboardServer() = default;

quint16 PlotboardServer::start() {
    m_listener = new QTcpServer(this);
    if (!m_listener->listen(m_options.address, m_options.port))
        throw std::runtime_error("cannot listen on " + m_options.address.toString().toStdString() +
                                 ":" + std::to_string(m_options.port) + ": " +
                                 m_listener->errorString().toStdString());
    // The signal comes from the event loop, so accept() runs after start() has returned and
    // m_ingestion is set.
    connect(m_listener, &QTcpServer::newConnection, this, &PlotboardServer::accept);
    const quint16 port = m_listener->serverPort();
    m_baseURL = m_options.publicURL;
    if (m_baseURL.isEmpty()) {
        m_baseURL.setScheme(QStringLiteral("http"));
        m_baseURL.setHost(m_options.address.toString());
        m_baseURL.setPort(port);
    }
    // Created here and not in the constructor because it needs m_baseURL, which may depend on the
    // port just bound.
    m_ingestion = std::make_unique<Ingestion>(*m_store, *m_media, *m_fetcher, m_baseURL);
    // Writes from before the start (demo data) are nobody's news.
    m_realtime->changesCommitted();
    return port;
}

// Blocks the caller until the answer is ready and uses m_store even for REST reads, without a read
// cache. HEAD is not rewritten here, so a HEAD of a media or text path gets 405 unless it came
// through answer(); /api/sms ends in the 404.
HttpReply PlotboardServer::handleNow(const HttpRequest& request) {
    if (RestApi::handles(request.path))
        return m_rest->handle(request);
    if (RealtimeHub::isRealtimePath(request.path))
        return answerRealtime(request);
    if (request.path.startsWith(u"/media/")) {
        if (request.method != "GET")
            return HttpReply::text(405, QStringLiteral("Use GET."));
        // Drops the 7 characters of "/media/", so "/media/abc" loads "abc".
        const auto media = m_media->load(request.path.mid(7));
        if (!media)
            return HttpReply::text(404, QStringLiteral("No such image."));
        // Clients may keep an image for 31536000 seconds (365 days) without asking again, so the
        // bytes behind a media address must not change.
        return {200,
                {{"Content-Type", media->contentType},
                 {"Cache-Control", "public, max-age=31536000, immutable"}},
                media->bytes};
    }
    if (request.path.startsWith(u"/text/")) {
        if (request.method != "GET")
            return HttpReply::text(405, QStringLiteral("Use GET."));
        return TextPage::render(*m_store, request.path.mid(6));
    }
    return HttpReply::text(404, QStringLiteral("Not found."));
}

void PlotboardServer::accept() {
    HttpConnection::Limits limits;
    limits.maxRequestBytes = m_options.maxRequestBytes;
    limits.idleTimeoutMs = m_options.idleTimeoutMs;
    limits.maxPendingAnswers = m_options.maxPendingAnswers;
    limits.headTimeoutMs = m_options.headTimeoutMs;
    // A web socket upgrade with a valid key goes to the realtime hub; any other request to its
    // address (a wrong key among them) is answered over HTTP below.
    const HttpConnection::Upgrade realtime{
        "GET /realtime/",
        [this](const HttpRequest& request) {
            return RealtimeHub::asksForUpgrade(request) &&
                   RealtimeHub::hasValidWebSocketKey(request) &&
                   RealtimeHub::hasSupportedVersion(request) &&
                   m_rest->knowsKey(realtimeKey(request));
        },
        [this](ConnectionSocket* socket, const HttpRequest& request) {
            m_realtime->takeOver(socket, request);
        }};
    // One newConnection signal can stand for several waiting sockets, so the queue is drained
    // until it returns null.
    while (QTcpSocket* socket = m_listener->nextPendingConnection())
        new HttpConnection(
            socket, [this](HttpRequest request) { return answer(std::move(request)); }, limits,
            m_listener, realtime);
}

QByteArray PlotboardServer::realtimeKey(const HttpRequest& request) const {
    // Browsers cannot set headers on a web socket, so the key travels in the query.
    for (const auto& [name, value] : PostgrestQuery::decodeQueryString(request.rawQuery)) {
        // The first apikey in the query wins over the header, even when its value is empty:
        // "?apikey=" yields an empty key and the header is not consulted.
        if (name == u"apikey")
            return value.toUtf8();
    }
    return request.header("apikey");
}

// Checks the key before the path, so a caller without a known key gets 401 whether or not the
// address exists. After that come 404 for a wrong path, then 400 or 426 for a faulty handshake.
HttpReply PlotboardServer::answerRealtime(const HttpRequest& request) const {
    // The message is placed in the JSON unescaped, so it has to be a literal without quotes or
    // backslashes.
    const auto refused = [](const char* message) {
        return HttpReply::json(401, QByteArray(R"({"message":")") + message + "\"}");
    };
    const QByteArray key = realtimeKey(request);
    if (key.isEmpty())
        return refused("No API key found in request");
    if (!m_rest->knowsKey(key))
        return refused("Invalid API key");
    if (!RealtimeHub::isUpgradePath(request.path))
        return HttpReply::text(404, QStringLiteral("Not found."));
    // Upgrade may list several protocols in any letter case, hence the lower-casing and
    // contains().
    if (request.header("Upgrade").toLower().contains("websocket")) {
        if (!RealtimeHub::hasValidWebSocketKey(request))
            return HttpReply::text(400,
                                   QStringLiteral("Sec-WebSocket-Key must be 16 bytes in base64."));
        // RFC 6455: the answer names the version this server speaks.
        if (!RealtimeHub::hasSupportedVersion(request)) {
            HttpReply reply =
                HttpReply::text(426, QStringLiteral("This server speaks web socket version 13."));
            reply.headers.append(qMakePair(QByteArray("Upgrade"), QByteArray("websocket")));
            reply.headers.append(qMakePair(QByteArray("Sec-WebSocket-Version"), QByteArray("13")));
            return reply;
        }
    }
    // Reached by plain requests, and by well-formed upgrades that arrive as ordinary requests, for
    // example through handleNow().
    HttpReply reply = HttpReply::text(426, QStringLiteral("This address takes a web socket."));
    reply.headers.append(qMakePair(QByteArray("Upgrade"), QByteArray("websocket")));
    return reply;
}

// Takes the request by value: the coroutine can be suspended, and a reference to the caller's
// object might not outlive that.
QCoro::Task<HttpReply> PlotboardServer::answer(HttpRequest request) {
    // HEAD is answered as GET; the connection leaves out the body.
    if (request.method == "HEAD")
        request.method = "GET";
    // Copied before the request is moved into route(), because allowedMethods() needs the path
    // afterwards.
    const QString path = request.path;
    HttpReply reply = co_await route(std::move(request));
    // HTTP requires Allow with a 405. Adding it here spares the handlers from doing so, and one
    // that a handler has set is kept.
    if ((reply.status == 405 || reply.status == 501) && !reply.hasHeader("Allow"))
        reply.headers.append({"Allow", allowedMethods(path)});
    co_return reply;
}

// The narrower /rpc/ prefix is tested before the general REST paths, so that a function call is
// told POST alone.
QByteArray PlotboardServer::allowedMethods(const QString& path) {
    if (path.startsWith(RestApi::prefix + QStringLiteral("/rpc/")))
        return "POST";
    if (RestApi::handles(path))
        return "GET, HEAD, POST, PATCH, DELETE";
    if (path == u"/api/sms")
        return "POST";
    return "GET, HEAD";
}

QCoro::Task<HttpReply> PlotboardServer::route(HttpRequest request) {
    // REST writes fail this test and fall through to handleNow(), which keeps them on the calling
    // thread. A HEAD has become GET by now and is read on a worker too.
    if (request.method == "GET" && RestApi::handles(request.path)) {
        // Reads run side by side on the workers, each through its thread's own connection.
        QFuture<HttpReply> reading = QtConcurrent::run(
            &m_readers, [request = std::move(request), path = database(), keys = m_keys] {
                // The lambda owns copies of the request, database address and keys, so the worker
                // touches no member of this object.
                return readOnWorker(path, keys, request);
            });
        // Suspends this coroutine only; the calling thread goes on serving other connections while
        // the worker reads.
        co_return co_await reading;
    }
    if (request.path == u"/api/sms")
        co_return co_await m_ingestion->handle(std::move(request));
    co_return handleNow(request);
}
