#pragma once

#include "adread.h"
#include "adreaddraft.h"
#include "articletext.h"
#include "boardreadcache.h"
#include "cancellation.h"
#include "droppedplotboardimage.h"
#include "httpclient.h"
#include "jsonreader.h"
#include "pastshowrecord.h"
#include "plotboarderror.h"
#include "plotboardsetting.h"
#include "plotboardsnapshot.h"
#include "supabaseconfiguration.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

// The only component that talks to the backend: the REST interface and the ingestion endpoint.
// A value holding nothing but the configuration; every operation sends fresh requests, never
// retries, and returns its result or throws PlotboardError, NetworkError, DecodingError or
// CancelledError. Operations copy the service into their coroutine, so a caller may go away while
// one runs. Copies share what the last board load read (BoardReadCache), so that a reload that
// finds nothing changed costs next to nothing.
class SupabaseService {
public:
    using QueryItems = QList<QPair<QString, QString>>;

    struct Timeouts {
        int readMs = 20000;
        int writeMs = 20000;
        int ingestionMs = 120000;
    };

    explicit SupabaseService(SupabaseConfiguration configuration)
        : m_configuration(std::move(configuration)) {}

    const SupabaseConfiguration& configuration() const { return m_configuration; }
    const Timeouts& timeouts() const { return m_timeouts; }
    void setTimeouts(Timeouts timeouts) { m_timeouts = timeouts; }

    // The REST address of a table with the query items in order; throws configurationInvalid.
    QUrl restURL(const QString& table, const QueryItems& queryItems = {}) const;
    // The address of one of the backend's functions (rpc/{name}).
    QUrl functionURL(const QString& name) const;
    QUrl ingestionURL() const;
    QUrl articleTextSite() const;

    // The generic read: decodes a 2xx body as a JSON array of Row (Row::fromJson).
    template <typename Row>
    QCoro::Task<QList<Row>> fetch(QString table, QueryItems queryItems,
                                  CancellationToken token = {}) const;

    // Board loading: three reads at once, assembled into rows. An answer the same as the last
    // load's (or one the server says did not change) is not decoded again; when all three are,
    // the last snapshot comes back as it was.
    QCoro::Task<PlotboardSnapshot> fetchPlotboard(CancellationToken token = {}) const;

    // Ingestion and placement.
    QCoro::Task<> addPost(QUrl from, std::optional<QString> to, qint64 at) const;
    QCoro::Task<> updatePlacement(qint64 id, std::optional<QString> rowLabel,
                                  std::optional<qint64> rowPosition, std::optional<double> location,
                                  std::optional<QString> gridSection) const;
    QCoro::Task<> movePost(qint64 postID, QString to, std::optional<qint64> before) const;
    QCoro::Task<> uploadImage(DroppedPlotboardImage image, QString to,
                              std::optional<qint64> before) const;

    // The board's rows, each change one step on the backend; a refusal throws BoardEditError.
    // `order` is the labels of the rows as the board shows them (Unsorted left out).
    QCoro::Task<QString> addRow(QString title, QStringList order) const; // the new row's label
    QCoro::Task<> updateRow(QString label, QString title, QString description) const;
    QCoro::Task<> orderRows(QStringList order) const;
    QCoro::Task<int> removeRow(QString label) const; // how many posts moved to Unsorted
    // A removed row put back under its label with those of its posts still in Unsorted; how many.
    QCoro::Task<int> restoreRow(QString label, QString title, QString description,
                                QList<qint64> postIDs, QStringList order) const;
    // A post taken off the board (archived, with a stamp of its own) and put back by that stamp.
    QCoro::Task<QString> removePost(qint64 id) const; // the stamp
    QCoro::Task<> restorePost(qint64 id, QString stamp) const;
    // Today's show ended: every live post archived with one stamp (returned), the rows' titles and
    // descriptions filed under `name`, and the same rows left on an empty board.
    QCoro::Task<QString> endShow(QString name, QStringList order) const;
    // The shows that ended, the latest first; one of them as its board was when it ended; and a
    // post of one brought back to today's board (a new post at the end of Unsorted, its id).
    QCoro::Task<QList<PastShowRecord>> fetchPastShows() const;
    QCoro::Task<PlotboardSnapshot> fetchPastShow(PastShowRecord show) const;
    QCoro::Task<qint64> copyShowPost(qint64 id) const;

    // Settings, assignment, ad reads and articles.
    QCoro::Task<QList<PlotboardSetting>> fetchStreamSettings() const;
    QCoro::Task<bool> saveStreamSetting(QString key, QString value,
                                        std::optional<QString> expectedValue, bool exists) const;
    QCoro::Task<QList<PlotboardSetting>> fetchBrowserLocations() const;
    QCoro::Task<> assignUser(QString name, qint64 to) const;
    QCoro::Task<> updateUsers(std::optional<QString> users, qint64 id) const;
    QCoro::Task<QList<AdRead>> fetchAdReads() const;
    // The sponsors' reads as the crew edits them, one write each; a refusal by the backend's
    // checks, or a read another copy removed, throws AdReadEditError.
    QCoro::Task<qint64> addAdRead(AdReadDraft read) const; // the new read's id
    QCoro::Task<> updateAdRead(qint64 id, AdReadDraft read) const;
    QCoro::Task<> removeAdRead(qint64 id) const;
    QCoro::Task<std::optional<ArticleText>> fetchArticleText(QUuid id) const;

    // "SMplotboard" and a random UUID as 32 upper-case hex digits.
    static QString makeMessageSid();
    // The names in a stored "users" value: split at ",", trimmed, empty pieces dropped.
    static QStringList splitUsers(const std::optional<QString>& users);

private:
    QNetworkRequest readRequest(const QUrl& url) const;
    QNetworkRequest writeRequest(const QUrl& url, const char* prefer) const;
    QCoro::Task<HttpClient::Response> restWrite(QUrl url, QByteArray method, QByteArray body,
                                                const char* prefer) const;
    QCoro::Task<> ingest(QueryItems form, bool image) const;
    // A plain read: the 2xx answer's body.
    QCoro::Task<QByteArray> readAnswer(QUrl url) const;
    // Calls a backend function; its answer's body.
    QCoro::Task<QByteArray> callFunction(QString name, QJsonObject arguments) const;
    QCoro::Task<> patchPost(qint64 id, QByteArray body) const;
    // A board read, asking with the last answer's entity tag whether it changed; an answer "not
    // modified" comes back as the last answer.
    QCoro::Task<HttpClient::Response> readBoardAnswer(QUrl url, BoardReadCache::Answer known,
                                                      CancellationToken token) const;

    SupabaseConfiguration m_configuration;
    Timeouts m_timeouts;
    std::shared_ptr<BoardReadCache> m_boardCache = std::make_shared<BoardReadCache>();
};

template <typename Row>
QCoro::Task<QList<Row>> SupabaseService::fetch(QString table, QueryItems queryItems,
                                               CancellationToken token) const {
    const QNetworkRequest request = readRequest(restURL(table, queryItems));
    const HttpClient::Response response = co_await HttpClient::send(request, "GET", {}, token);
    if (!response.status)
        throw PlotboardError::requestFailed(0);
    if (*response.status < 200 || *response.status > 299)
        throw PlotboardError::requestFailed(*response.status);
    // Decoding a large answer takes a while; off the main thread, so that the board's reads
    // decode side by side.
    using Decoded = std::pair<QList<Row>, std::exception_ptr>;
    QFuture<Decoded> decoding = QtConcurrent::run([body = response.body]() -> Decoded {
        try {
            return {JsonReader::decodeArray<Row>(body), nullptr};
        } catch (...) {
            return {{}, std::current_exception()};
        }
    });
    Decoded decoded = co_await decoding;
    if (decoded.second)
        std::rethrow_exception(decoded.second);
    co_return std::move(decoded.first);
}
