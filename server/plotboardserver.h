#pragma once

#include "httpmessage.h"
#include "serverkeys.h"

#include <QHostAddress>
#include <QObject>
#include <QThreadPool>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class BoardStore;
class ChangeListener;
class Ingestion;
class MediaStore;
class PageFetcher;
class RealtimeHub;
class RestApi;
class QTcpServer;

// plotboard-server: the REST interface, the ingestion endpoint, media and text pages over one
// SQLite file or a PostgreSQL database. It keeps nothing outside the database, its key file and
// its media folder.
class PlotboardServer : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString databasePath;
        // A postgresql:// address: the board and its images are kept there instead (the key
        // file stays beside databasePath). A secret: it may hold a password.
        QString databaseURL;
        QString mediaFolder; // default: beside the database; unused over PostgreSQL
        QString keyFile;     // default: beside the database
        // A hosted project's keys, when given: then the key file is neither read nor written.
        std::optional<ServerKeys> keys;
        QHostAddress address = QHostAddress::LocalHost;
        quint16 port = 0; // 0: any free port
        QUrl publicURL;   // how clients reach this server; default from the address and port
        // Hydration may read loopback and private addresses (always when bound to loopback).
        bool allowPrivateFetch = false;
        qint64 maxRequestBytes = 8 * 1024 * 1024;
        int idleTimeoutMs = 120000;
        // A request's head must arrive whole within this time.
        int headTimeoutMs = 30000;
        // A connection stops reading while this many of its answers are owed.
        int maxPendingAnswers = 4;
    };

    // Opens the database and the keys; throws std::runtime_error.
    explicit PlotboardServer(Options options, QObject* parent = nullptr);
    ~PlotboardServer() override;

    // Starts listening; returns the port. Throws std::runtime_error.
    quint16 start();
    QUrl baseURL() const { return m_baseURL; }
    const ServerKeys& keys() const { return m_keys; }
    BoardStore& store() { return *m_store; }
    MediaStore& media() { return *m_media; }
    RealtimeHub& realtime() { return *m_realtime; }

    // Answers a request without the network, as the HTTP layer would (benchmarks, tests).
    HttpReply handleNow(const HttpRequest& request);
    // Answers a request of a connection: REST reads on a worker, ingestion as a coroutine, the
    // rest at once.
    QCoro::Task<HttpReply> answer(HttpRequest request);

private:
    // Where the board is: the PostgreSQL address when given, otherwise the SQLite file.
    const QString& database() const {
        return m_options.databaseURL.isEmpty() ? m_options.databasePath : m_options.databaseURL;
    }
    QCoro::Task<HttpReply> route(HttpRequest request);
    static QByteArray allowedMethods(const QString& path);
    void accept();
    HttpReply answerRealtime(const HttpRequest& request) const;
    QByteArray realtimeKey(const HttpRequest& request) const;

    Options m_options;
    ServerKeys m_keys;
    std::unique_ptr<BoardStore> m_store;
    ChangeListener* m_changeListener = nullptr; // over PostgreSQL: other servers' writes
    std::unique_ptr<MediaStore> m_media;
    std::unique_ptr<RestApi> m_rest;
    RealtimeHub* m_realtime = nullptr;
    PageFetcher* m_fetcher = nullptr;
    std::unique_ptr<Ingestion> m_ingestion;
    QUrl m_baseURL;
    QTcpServer* m_listener = nullptr;
    // REST reads run here, each thread with its own read connection, so several clients (and
    // the three reads of one board load) are answered side by side. Writes stay on the main
    // thread, one at a time.
    QThreadPool m_readers;
};
