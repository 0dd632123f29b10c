/*
 * Builds the texts sent over the realtime socket and sorts the ones that come back, keeping no
 * state of its own. The caller opens the address from socketURL(), sends join() and later
 * heartbeat() with references it picks, and hands each received text to read(). join() and read()
 * share the list in tables(), so a name added there is both subscribed to and let through.
 */
#include "changefeedmessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ChangeFeedMessage {

// The list is built on the first call and lives until the process ends, so the returned reference
// stays valid.
const QStringList& tables() {
    static const QStringList all = {"sms", "archive_row_metadata", "plotboard-articles",
                                    "plotboard-settings", "ad_read_content"};
    return all;
}

QUrl socketURL(const QString& projectURL, const QString& key) {
    QUrl url(projectURL);
    if (url.scheme() == u"https")
        url.setScheme(QStringLiteral("wss"));
    else if (url.scheme() == u"http")
        url.setScheme(QStringLiteral("ws"));
    else
        return {};
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/realtime/v1/websocket"));
    // Escaped by hand: a key holding "+", "&" or "=" must reach the server as written.
    url.setQuery(QStringLiteral("apikey=") + QString::fromLatin1(QUrl::toPercentEncoding(key)) +
                 QStringLiteral("&vsn=1.0.0"));
    return url;
}

QByteArray join(const QString& topic, const QString& ref, const QString& key) {
    QJsonArray changes;
    for (const QString& table : tables())
        changes.append(QJsonObject{{QStringLiteral("event"), QStringLiteral("*")},
                                   {QStringLiteral("schema"), QStringLiteral("public")},
                                   {QStringLiteral("table"), table}});
    const QJsonObject config{
        {QStringLiteral("broadcast"), QJsonObject{{QStringLiteral("self"), false}}},
        {QStringLiteral("presence"), QJsonObject{{QStringLiteral("key"), QString()}}},
        {QStringLiteral("postgres_changes"), changes}};
    // The same reference goes out as "ref", which the reply repeats, and as "join_ref", which
    // names this joining of the channel.
    const QJsonObject message{
        {QStringLiteral("topic"), topic},
        {QStringLiteral("event"), QStringLiteral("phx_join")},
        {QStringLiteral("payload"),
         QJsonObject{{QStringLiteral("config"), config}, {QStringLiteral("access_token"), key}}},
        {QStringLiteral("ref"), ref},
        {QStringLiteral("join_ref"), ref}};
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

// Goes to the fixed topic "phoenix", which stands for the connection itself, so it needs no joined
// channel and no "join_ref".
QByteArray heartbeat(const QString& ref) {
    const QJsonObject message{{QStringLiteral("topic"), QStringLiteral("phoenix")},
                              {QStringLiteral("event"), QStringLiteral("heartbeat")},
                              {QStringLiteral("payload"), QJsonObject()},
                              {QStringLiteral("ref"), ref}};
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

// Gives none for text that is not a JSON object with a named event, and kind "other" for a
// well-formed message that calls for no action.
std::optional<Incoming> read(const QByteArray& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // A missing or wrongly typed value turns into an empty string or object here, so the lookups
    // below need no checks of their own.
    const QString event = object.value(u"event").toString();
    const QJsonObject payload = object.value(u"payload").toObject();
    if (event.isEmpty())
        return std::nullopt;
    Incoming incoming;
    if (event == u"phx_reply") {
        incoming.kind = Incoming::Kind::reply;
        incoming.ref = object.value(u"ref").toString();
        // A reply without a status counts as refused, since only the exact text "ok" passes.
        incoming.ok = payload.value(u"status").toString() == u"ok";
        const QJsonValue reason = payload.value(u"response").toObject().value(u"reason");
        incoming.reason = reason.isString() ? reason.toString() : QString();
        return incoming;
    }
    if (event == u"postgres_changes") {
        const QString table = payload.value(u"data").toObject().value(u"table").toString();
        // A change of a table the app does not read is nothing to it.
        if (!tables().contains(table))
            return Incoming{};
        incoming.kind = Incoming::Kind::change;
        incoming.table = table;
        return incoming;
    }
    // Both events mean the channel no longer delivers, so they share one kind; an event not named
    // above leaves as "other".
    if (event == u"phx_close" || event == u"phx_error")
        incoming.kind = Incoming::Kind::closed;
    return incoming;
}

} // namespace ChangeFeedMessage
