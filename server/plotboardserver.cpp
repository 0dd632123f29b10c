#include "plotboardserver.h"

#include "boardstore.h"
#include "ingestion.h"
#include "mediastore.h"
#include "pagefetcher.h"
#include "requestlimiter.h"
#include "restapi.h"
#include "textpage.h"

#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace {

QByteArray methodName(QHttpServerRequest::Method method) {
    using M = QHttpServerRequest::Method;
    switch (method) {
    case M::Get:
        return "GET";
    case M::Put:
        return "PUT";
    case M::Delete:
        return "DELETE";
    case M::Post:
        return "POST";
    case M::Head:
        return "HEAD";
    case M::Options:
        return "OPTIONS";
    case M::Patch:
        return "PATCH";
    case M::Connect:
        return "CONNECT";
    case M::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

HttpRequest fromQt(const QHttpServerRequest& request) {
    return {methodName(request.method()), request.url().path(QUrl::FullyDecoded),
            request.url().query(QUrl::FullyEncoded).toUtf8(), request.headers(), request.body()};
}

void send(QHttpServerResponder& responder, const HttpReply& reply) {
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    for (const auto& [name, value] : reply.headers)
        responder.writeHeader(name, value);
    if (reply.status != 204 && reply.status != 304)
        responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
}

// A read on a worker thread, through that thread's own connection to the database.
HttpReply readOnWorker(const QString& databasePath, const ServerKeys& keys,
                       const HttpRequest& request) {
    thread_local std::map<QString, std::unique_ptr<BoardStore>> stores;
    std::unique_ptr<BoardStore>& store = stores[databasePath];
    try {
        if (!store)
            store = std::make_unique<BoardStore>(databasePath, BoardStore::Role::reader);
    } catch (const std::exception& error) {
        return HttpReply::text(500, QString::fromUtf8(error.what()));
    }
    RestApi api(*store, keys.anonKey, keys.serviceKey);
    return api.handle(request);
}

QString beside(const QString& databasePath, const QString& suffix) {
    return QFileInfo(databasePath).absoluteFilePath() + suffix;
}

} // namespace

PlotboardServer::PlotboardServer(Options options, QObject* parent)
    : QAbstractHttpServer(parent)
    , m_options(std::move(options)) {
    if (m_options.mediaFolder.isEmpty())
        m_options.mediaFolder = beside(m_options.databasePath, QStringLiteral(".media"));
    if (m_options.keyFile.isEmpty())
        m_options.keyFile = beside(m_options.databasePath, QStringLiteral(".keys.json"));
    m_keys = ServerKeys::loadOrCreate(m_options.keyFile);
    m_store = std::make_unique<BoardStore>(m_options.databasePath);
    m_media = std::make_unique<MediaStore>(m_options.mediaFolder);
    m_rest = std::make_unique<RestApi>(*m_store, m_keys.anonKey, m_keys.serviceKey);
    // Bound to loopback, only this machine can ask the server to fetch anything.
    const bool privateFetch = m_options.allowPrivateFetch || m_options.address.isLoopback();
    m_fetcher = new PageFetcher(privateFetch, this);
    m_readers.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
}

PlotboardServer::~PlotboardServer() = default;

quint16 PlotboardServer::start() {
    auto* listener = new RequestLimiter(m_options.maxRequestBytes, m_options.idleTimeoutMs, this);
    if (!listener->listen(m_options.address, m_options.port))
        throw std::runtime_error("cannot listen on " + m_options.address.toString().toStdString() +
                                 ":" + std::to_string(m_options.port) + ": " +
                                 listener->errorString().toStdString());
    bind(listener);
    const quint16 port = listener->serverPort();
    m_baseURL = m_options.publicURL;
    if (m_baseURL.isEmpty()) {
        m_baseURL.setScheme(QStringLiteral("http"));
        m_baseURL.setHost(m_options.address.toString());
        m_baseURL.setPort(port);
    }
    m_ingestion = std::make_unique<Ingestion>(*m_store, *m_media, *m_fetcher, m_baseURL);
    return port;
}

HttpReply PlotboardServer::handleNow(const HttpRequest& request) {
    if (RestApi::handles(request.path))
        return m_rest->handle(request);
    if (request.path.startsWith(u"/media/")) {
        if (request.method != "GET")
            return HttpReply::text(405, QStringLiteral("Use GET."));
        const auto media = m_media->load(request.path.mid(7));
        if (!media)
            return HttpReply::text(404, QStringLiteral("No such image."));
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

bool PlotboardServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    HttpRequest converted = fromQt(request);
    QHttpServerResponder responder = makeResponder(request, socket);
    if (converted.method == "GET" && RestApi::handles(converted.path)) {
        readLater(std::move(converted), std::move(responder), socket);
        return true;
    }
    if (converted.path == u"/api/sms") {
        ingestLater(std::move(converted), std::move(responder), socket);
        return true;
    }
    send(responder, handleNow(converted));
    return true;
}

void PlotboardServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    QHttpServerResponder responder = makeResponder(request, socket);
    send(responder, HttpReply::text(404, QStringLiteral("Not found.")));
}

void PlotboardServer::ingestLater(HttpRequest request, QHttpServerResponder responder,
                                  QTcpSocket* socket) {
    // Hydration waits on the network; other requests are served meanwhile. The client may hang
    // up before the answer: the post is written regardless, the answer is dropped.
    auto task = [](QPointer<PlotboardServer> self, HttpRequest request,
                   QHttpServerResponder responder, QPointer<QTcpSocket> socket) -> QCoro::Task<> {
        const HttpReply reply = co_await self->m_ingestion->handle(std::move(request));
        if (self && socket && socket->state() == QAbstractSocket::ConnectedState)
            send(responder, reply);
    };
    task(QPointer<PlotboardServer>(this), std::move(request), std::move(responder),
         QPointer<QTcpSocket>(socket));
}

void PlotboardServer::readLater(HttpRequest request, QHttpServerResponder responder,
                                QTcpSocket* socket) {
    auto task = [](QPointer<PlotboardServer> self, HttpRequest request,
                   QHttpServerResponder responder, QPointer<QTcpSocket> socket) -> QCoro::Task<> {
        QFuture<HttpReply> reading = QtConcurrent::run(
            &self->m_readers, [request, path = self->m_options.databasePath, keys = self->m_keys] {
                return readOnWorker(path, keys, request);
            });
        const HttpReply reply = co_await reading;
        if (self && socket && socket->state() == QAbstractSocket::ConnectedState)
            send(responder, reply);
    };
    task(QPointer<PlotboardServer>(this), std::move(request), std::move(responder),
         QPointer<QTcpSocket>(socket));
}
