/*
 * Checks a configuration in order of cost: the address and key are judged locally, then one row is
 * read, then a function is called with an impossible post. Each step returns its own message at
 * the first failure, so a later step can rely on what the earlier ones established. Only the
 * expected refusal of the last call counts as success.
 */
#include "connectiontest.h"

#include "httpclient.h"
#include "networkerror.h"
#include "supabaseservice.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QNetworkRequest request(const QUrl& url, const QString& key) {
    QNetworkRequest request(url);
    request.setTransferTimeout(ConnectionTest::timeoutMs);
    // An answer from a cache would not show that the board can be reached now.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("apikey", key.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    return request;
}

// Gives an empty string when the body is not a JSON object or has no textual code, which equals
// none of the codes compared below.
QString errorCode(const QByteArray& body) {
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("code")).toString();
}

QString notPlotboard(const QString& host) {
    return QStringLiteral("%1 answers, but it isn’t a Plotboard board: its tables are missing. "
                          "Create them with schema.sql (in /usr/share/plotboard/, or server/ in "
                          "the source), then try again.")
        .arg(host);
}

} // namespace

QCoro::Task<std::optional<QString>>
ConnectionTest::problemWith(SupabaseConfiguration configuration) {
    // Strict parsing reports bad characters instead of repairing them. An address typed without
    // its scheme, such as "board.local", parses as a bare path and is turned away by the scheme
    // test.
    const QUrl base(configuration.url, QUrl::StrictMode);
    if (!base.isValid() || (base.scheme() != u"http" && base.scheme() != u"https") ||
        base.host().isEmpty())
        co_return QStringLiteral("That isn’t a board’s address: it starts with http:// or "
                                 "https:// and names a computer.");
    if (configuration.anonKey.trimmed().isEmpty())
        co_return QStringLiteral("The key is missing.");
    const QString host =
        base.port() > 0 ? QStringLiteral("%1:%2").arg(base.host()).arg(base.port()) : base.host();
    const SupabaseService service(configuration);
    const QString key = configuration.anonKey;

    HttpClient::Response board;
    try {
        // One column of one row is enough, and an empty table passes too, because it answers with
        // an empty array.
        const QUrl url = service.restURL(QStringLiteral("sms"),
                                         {{QStringLiteral("select"), QStringLiteral("id")},
                                          {QStringLiteral("limit"), QStringLiteral("1")}});
        board = co_await HttpClient::send(request(url, key), "GET");
    } catch (const NetworkError& error) {
        co_return QStringLiteral("Plotboard can’t reach %1 (%2). Check the address, and that the "
                                 "board’s computer is on and on this network.")
            .arg(host, error.description());
    }
    // An answer that was not HTTP has no status; as 0 it passes the 4xx tests by and is reported
    // by the range test below.
    const int status = board.status.value_or(0);
    if (status == 401 || status == 403)
        co_return QStringLiteral("%1 refused the key. Check that it was copied whole.").arg(host);
    // A 404 is enough by itself, while another 4xx must carry a code for a missing table: 42P01
    // from PostgreSQL or PGRST205 from PostgREST. This comes before the general status test, which
    // would hide the cause.
    if (status == 404 ||
        (status >= 400 && status < 500 &&
         (errorCode(board.body) == u"42P01" || errorCode(board.body) == u"PGRST205")))
        co_return notPlotboard(host);
    if (status < 200 || status > 299)
        co_return QStringLiteral("%1 answered with an error (HTTP %2). Try again in a moment.")
            .arg(host)
            .arg(status);
    // A success status alone proves little: another web server may answer 200 with a page, which
    // does not parse as an array.
    if (!QJsonDocument::fromJson(board.body).isArray())
        co_return notPlotboard(host);

    // A board made before past shows could be brought back lacks this function. No post has id
    // 0, so a current board refuses it with its own error and writes nothing.
    HttpClient::Response probe;
    try {
        probe = co_await HttpClient::send(
            request(service.functionURL(QStringLiteral("copy_show_post")), key), "POST",
            R"({"post_id":0})");
    } catch (const NetworkError& error) {
        co_return QStringLiteral("Plotboard can’t reach %1 (%2). Try again in a moment.")
            .arg(host, error.description());
    }
    // The status cannot decide alone, since a missing function also answers 404. The code PT404
    // shows that the function ran and refused the post; a 404 without it falls to the next test.
    if (probe.status == 404 && errorCode(probe.body) == u"PT404")
        co_return std::nullopt;
    if (probe.status == 404 || probe.status == 400)
        co_return QStringLiteral("The board at %1 is older than this copy of Plotboard. Apply "
                                 "the current schema.sql to it, then try again.")
            .arg(host);
    co_return QStringLiteral("%1 answered with an error (HTTP %2). Try again in a moment.")
        .arg(host)
        .arg(probe.status.value_or(0));
}
