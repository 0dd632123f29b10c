/*
 * Turns committed row changes into web socket messages and keeps track of who listens to what. An
 * upgraded connection enters through takeOver, which makes its entry in m_sockets, and its texts
 * go through received, which answers heartbeats, joins and leaves. A commit starts the other path:
 * changesCommitted queues one publish, publish reads the log after m_lastSequence, and deliver
 * builds the JSON of a change once and sends it to each channel with a matching subscription. Both
 * paths end in sendText, which drops a socket that has too much unsent. An entry leaves m_sockets
 * only when its connection reports that it closed.
 */
#include "realtimehub.h"

#include "columnvalue.h"
#include "websocketconnection.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QString upgradePath = QStringLiteral("/realtime/v1/websocket");

// RFC 6455's close codes that the hub sends.
constexpr quint16 closeGoingAway = 1001;
constexpr quint16 closeProtocolError = 1002;
constexpr quint16 closeUnsupportedData = 1003;

// These are PostgreSQL's internal type names, where a bigint is int8 and a leading underscore
// marks an array, so a text array is _text. A type without a case of its own is announced as text.
QString postgresTypeName(ColumnType type) {
    switch (type) {
    case ColumnType::bigint:
        return QStringLiteral("int8");
    case ColumnType::float8:
        return QStringLiteral("float8");
    case ColumnType::timestamptz:
        return QStringLiteral("timestamptz");
    case ColumnType::uuid:
        return QStringLiteral("uuid");
    case ColumnType::jsonb:
        return QStringLiteral("jsonb");
    case ColumnType::textArray:
        return QStringLiteral("_text");
    default:
        return QStringLiteral("text");
    }
}

// Lists the columns in schema order, the same order in which deliver writes the record. A bigint
// column called id gives {"name":"id","type":"int8"}.
QByteArray columnsJson(const TableSchema& table) {
    QJsonArray columns;
    for (const ColumnSchema& column : table.columns)
        columns.append(QJsonObject{{QStringLiteral("name"), column.name},
                                   {QStringLiteral("type"), postgresTypeName(column.type)}});
    return QJsonDocument(columns).toJson(QJsonDocument::Compact);
}

// The result is a complete JSON string with its quotes, so deliver can join it to hand-written
// JSON without adding any.
QByteArray jsonString(QStringView text) {
    QByteArray out;
    ColumnValue::appendJsonString(out, text);
    return out;
}

} // namespace

RealtimeHub::RealtimeHub(BoardStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store) {
    // The check runs every 30 seconds (90000 / 3), so a silent socket is closed somewhere between
    // 90 and about 120 seconds after its last text.
    m_silence.setInterval(silenceLimitMs / 3);
    connect(&m_silence, &QTimer::timeout, this, &RealtimeHub::closeSilentSockets);
}

// The slash in the prefix matters: "/realtime" and "/realtime/x" belong here, "/realtimes" does
// not.
bool RealtimeHub::isRealtimePath(QStringView path) {
    return path == u"/realtime" || path.startsWith(u"/realtime/");
}

bool RealtimeHub::isUpgradePath(QStringView path) {
    return path == upgradePath;
}

// Both headers may hold comma-separated lists, so whole tokens are compared, without regard to
// case: "keep-alive, Upgrade" counts as upgrade.
bool RealtimeHub::asksForUpgrade(const HttpRequest& request) {
    const auto hasToken = [](const QByteArray& value, QByteArrayView token) {
        for (const QByteArray& part : value.split(',')) {
            if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    return request.method == "GET" && isUpgradePath(request.path) &&
           hasToken(request.header("Upgrade"), "websocket") &&
           hasToken(request.header("Connection"), "upgrade");
}

bool RealtimeHub::hasValidWebSocketKey(const HttpRequest& request) {
    // RFC 6455: 16 random bytes in base64.
    const auto decoded = QByteArray::fromBase64Encoding(request.header("Sec-WebSocket-Key"),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Decoding stops at a bad character instead of skipping it, so a damaged key cannot shrink to
    // 16 bytes by chance. An empty value decodes to zero bytes and fails on its length.
    return decoded && decoded.decoded.size() == 16;
}

bool RealtimeHub::hasSupportedVersion(const HttpRequest& request) {
    return request.header("Sec-WebSocket-Version").trimmed() == "13";
}

// The entry in m_sockets and the signal connections are made before start, so that whatever start
// sets off already finds its state and its handlers.
void RealtimeHub::takeOver(ConnectionSocket* socket, const HttpRequest& request) {
    auto* connection = new WebSocketConnection(socket, maxMessageBytes, this);
    Socket& state = m_sockets[connection];
    state.lastHeard.start();
    // Without a known version the state keeps its default form; the connection is closed below,
    // once it has been started.
    const auto version = RealtimeMessage::versionFromQuery(QString::fromUtf8(request.rawQuery));
    if (version)
        state.version = *version;
    connect(connection, &WebSocketConnection::textReceived, this,
            [this, connection](const QByteArray& text) { received(connection, text); });
    connect(connection, &WebSocketConnection::binaryReceived, this,
            [connection] { connection->close(closeUnsupportedData, "Messages are JSON text."); });
    // The connection is still emitting its signal here, so it is deleted later from the event
    // loop, not at once. The last one to go also stops the timer, which the next takeOver starts
    // again.
    connect(connection, &WebSocketConnection::closed, this, [this, connection] {
        m_sockets.erase(connection);
        connection->deleteLater();
        if (m_sockets.empty())
            m_silence.stop();
    });
    if (!m_silence.isActive())
        m_silence.start();
    // An unknown protocol version still gets its handshake, because a close code and reason can
    // only be sent over an open web socket.
    connection->start(request.header("Sec-WebSocket-Key"));
    if (!version)
        connection->close(closeProtocolError,
                          "Unknown protocol version; this server speaks 1.0.0 and 2.0.0.");
}

void RealtimeHub::received(WebSocketConnection* socket, const QByteArray& text) {
    // A text from a connection that has already lost its entry is ignored.
    const auto found = m_sockets.find(socket);
    if (found == m_sockets.end())
        return;
    Socket& state = found->second;
    // Any text counts as a sign of life, even one that cannot be parsed below.
    state.lastHeard.restart();
    QString error;
    const std::optional<RealtimeMessage> message =
        RealtimeMessage::parse(text, state.version, &error);
    if (!message)
        return; // nothing to answer: without a readable ref no reply can be matched
    // The topic "phoenix" speaks for the connection itself, not for a channel, so it needs no
    // join.
    if (message->topic == u"phoenix") {
        if (message->event == u"heartbeat")
            send(socket, message->reply(QStringLiteral("ok"), {}));
        else
            send(socket,
                 message->reply(QStringLiteral("error"),
                                {{QStringLiteral("reason"), QStringLiteral("unknown event")}}));
        return;
    }
    if (!message->topic.startsWith(u"realtime:")) {
        send(socket,
             message->reply(QStringLiteral("error"),
                            {{QStringLiteral("reason"), QStringLiteral("unmatched topic")}}));
        return;
    }
    if (message->event == u"phx_join") {
        join(socket, state, *message);
        return;
    }
    // From here on an event is only accepted on a topic this socket has joined; phx_join was
    // handled above for that reason.
    const auto channel = state.channels.find(message->topic);
    if (channel == state.channels.end()) {
        send(socket,
             message->reply(QStringLiteral("error"),
                            {{QStringLiteral("reason"), QStringLiteral("unmatched topic")}}));
        return;
    }
    if (message->event == u"phx_leave") {
        // The channel is removed first, so no later change can reach it. The client then gets two
        // messages: the reply that matches its ref, and a phx_close that tells it the channel has
        // ended.
        state.channels.erase(channel);
        send(socket, message->reply(QStringLiteral("ok"), {}));
        RealtimeMessage closed;
        closed.topic = message->topic;
        closed.event = QStringLiteral("phx_close");
        closed.joinRef = message->joinRef;
        send(socket, closed);
        return;
    }
    // Tokens, broadcasts and presence have nothing to do here; they are acknowledged so that a
    // client waiting for a reply does not time out.
    if (!message->ref.isNull())
        send(socket, message->reply(QStringLiteral("ok"), {}));
}

// Everything is checked before state.channels is touched, so a refused rejoin leaves the topic's
// earlier subscriptions working. A refused join may still have used up some ids, which only leaves
// gaps in the numbering.
void RealtimeHub::join(WebSocketConnection* socket, Socket& state, const RealtimeMessage& message) {
    const auto refuse = [&](const QString& reason) {
        send(socket, message.reply(QStringLiteral("error"), {{QStringLiteral("reason"), reason}}));
    };
    // A topic the socket already holds passes even at the limit, since a rejoin adds no channel.
    if (!state.channels.count(message.topic) && int(state.channels.size()) >= maxChannelsPerSocket)
        return refuse(QStringLiteral("Too many channels on one connection."));
    QList<ChangeSubscription> subscriptions;
    try {
        subscriptions = ChangeSubscription::fromJoin(message.payload, m_nextSubscriptionID);
    } catch (const std::invalid_argument& error) {
        return refuse(QString::fromUtf8(error.what()));
    }
    // A rejoin replaces the topic's subscriptions, so they do not count twice.
    qsizetype total = subscriptions.size();
    // With 60 subscriptions on topic A and 30 on B, a rejoin of A asking for 70 counts 70 + 30 =
    // 100 and is granted; one asking for 71 is refused.
    for (const auto& [topic, channel] : state.channels) {
        if (topic != message.topic)
            total += channel.subscriptions.size();
    }
    if (total > maxSubscriptionsPerSocket)
        return refuse(QStringLiteral("Too many subscriptions on one connection (over %1).")
                          .arg(maxSubscriptionsPerSocket));
    // The client learns the id of each subscription here, in the order it asked for them. Changes
    // name only these ids, so the reply is what lets it tell its subscriptions apart.
    QJsonArray granted;
    for (const ChangeSubscription& subscription : subscriptions)
        granted.append(subscription.toJson());
    // Joining a topic again replaces what it listened to, as a rejoin after a drop does.
    state.channels[message.topic] = {message.topic, message.joinRef, subscriptions};
    send(socket,
         message.reply(QStringLiteral("ok"), {{QStringLiteral("postgres_changes"), granted}}));
}

// The socket is looked up again, so a message for a connection that has gone is dropped quietly,
// and the version for toJson comes from its state.
void RealtimeHub::send(WebSocketConnection* socket, const RealtimeMessage& message) {
    const auto found = m_sockets.find(socket);
    if (found != m_sockets.end())
        sendText(socket, found->second, message.toJson(found->second.version));
}

void RealtimeHub::sendText(WebSocketConnection* socket, Socket& state, const QByteArray& text) {
    if (state.closing)
        return;
    // One message always goes out on a drained socket, however large its row.
    const qint64 unsent = socket->bytesToWrite();
    // With nothing unsent a text of 20 MiB still goes out; with a single byte waiting, a text of 8
    // MiB passes the cap and the connection is dropped.
    if (unsent > 0 && unsent + text.size() > maxUnsentBytes) {
        // Its client cannot read a close frame either; the connection is dropped (its end is
        // reported from the event loop, so the caller may go on through the sockets).
        state.closing = true;
        socket->abort();
        return;
    }
    socket->sendText(text);
}

// Calls made before publish runs fold into one. The flag is cleared at the start of publish, so a
// commit reported while it runs queues another round and is not lost.
void RealtimeHub::changesCommitted() {
    if (m_publishQueued)
        return;
    m_publishQueued = true;
    QMetaObject::invokeMethod(this, &RealtimeHub::publish, Qt::QueuedConnection);
}

void RealtimeHub::changesMayHaveBeenMissed() {
    m_checkForgotten = true;
    changesCommitted();
}

void RealtimeHub::publish() {
    m_publishQueued = false;
    if (m_checkForgotten) {
        qint64 forgotten = 0;
        try {
            forgotten = m_store.forgottenThrough();
        } catch (const std::exception& error) {
            qWarning("plotboard-server: cannot read the change log: %s", error.what());
            return;
        }
        // Cleared only after a successful read; when the read fails, the next publish asks again
        // before it sends anything.
        m_checkForgotten = false;
        // If the hub read up to 40 and the log is forgotten through 55, changes 41 to 55 may never
        // have reached it. If the log is forgotten through 40 or less, nothing was missed.
        if (forgotten > m_lastSequence) {
            // The log no longer holds every change since this hub last read it: a subscriber
            // that carried on would miss them. Closed, its client rejoins and reloads.
            for (const auto& [socket, state] : m_sockets)
                socket->close(closeGoingAway, "Changes were missed; rejoin.");
            m_lastSequence = forgotten;
        }
    }
    // Reads batches of at most 500 until one comes back empty, which bounds the memory a long
    // backlog takes: 1200 changes need four reads, of 500, 500, 200 and 0.
    for (;;) {
        QList<BoardStore::Change> changes;
        try {
            changes = m_store.changesAfter(m_lastSequence, 500);
        } catch (const std::exception& error) {
            // The database is away: the log is read from here once it is back (the change
            // listener calls again when it listens anew).
            qWarning("plotboard-server: cannot read the change log: %s", error.what());
            m_checkForgotten = true;
            return;
        }
        if (changes.isEmpty())
            return;
        // Without sockets the changes are still stepped over and pruned, so a client that connects
        // later starts with new changes, not with a backlog.
        if (!m_sockets.empty()) {
            for (const BoardStore::Change& change : changes)
                deliver(change);
        }
        // Moved on before pruning, so a failed prune does not send the same changes twice.
        m_lastSequence = changes.last().sequence;
        try {
            m_store.forgetChangesThrough(m_lastSequence);
        } catch (const std::exception& error) {
            // Forgotten with the next ones.
            qWarning("plotboard-server: cannot prune the change log: %s", error.what());
        }
    }
}

// The change's data is built once and shared by all sockets; only the ids and the envelope differ
// from channel to channel. A change to a table the schema does not know is skipped.
void RealtimeHub::deliver(const BoardStore::Change& change) {
    const TableSchema* table = Schema::table(change.table);
    if (!table)
        return;
    // The table's primaryKey must name one of its columns, because key is dereferenced below.
    const ColumnSchema* key = table->column(table->primaryKey);
    const bool deleted = change.type == u"DELETE";
    // The row as the write left it, logged in its transaction (a later write does not show).
    if (!deleted && change.row.size() != table->columns.size())
        return;
    QByteArray record;
    if (!deleted) {
        record = "{";
        // Row values are matched to columns by position, which is why a row of another length was
        // turned away above.
        for (qsizetype i = 0; i < table->columns.size(); ++i) {
            if (i)
                record += ',';
            ColumnValue::appendJsonString(record, table->columns[i].name);
            record += ':';
            ColumnValue::appendJson(record, table->columns[i].type, change.row[i]);
        }
        record += '}';
    }
    // An insert carries only the record, a delete only the old record, and an update both. The old
    // record holds nothing but the primary key.
    QByteArray oldRecord;
    if (change.type != u"INSERT") {
        oldRecord = '{' + jsonString(key->name) + ':';
        ColumnValue::appendJson(oldRecord, key->type, change.oldKey);
        oldRecord += '}';
    }
    // Filled on a table's first change and kept as long as the process runs. It has no lock, so
    // deliver has to stay on one thread.
    static std::map<QString, QByteArray> columnsByTable;
    QByteArray& columns = columnsByTable[table->name];
    if (columns.isEmpty())
        columns = columnsJson(*table);

    // The object stays open until the errors member is added, because record and old_record are
    // each left out when empty.
    QByteArray data = R"({"schema":"public","table":)" + jsonString(table->name) +
                      R"(,"commit_timestamp":)" + jsonString(change.committedAt) + R"(,"type":)" +
                      jsonString(change.type) + R"(,"columns":)" + columns;
    if (!record.isEmpty())
        data += R"(,"record":)" + record;
    if (!oldRecord.isEmpty())
        data += R"(,"old_record":)" + oldRecord;
    data += R"(,"errors":null})";

    // Filters compare a column of the row by its type (a delete has the old key alone).
    const auto passes = [&](const ChangeSubscription& subscription) {
        if (subscription.filterColumn.isEmpty())
            return true;
        const ColumnSchema* column = table->column(subscription.filterColumn);
        if (!column)
            return false;
        // With only the old key at hand, a filter on any other column cannot be judged, so such a
        // subscription does not hear of deletes.
        if (deleted)
            return column == key && subscription.filterPasses(key->type, change.oldKey);
        // The pointer's distance from the first column is the column's index, so the fourth column
        // reads change.row[3]. This holds because column points into this table's own list.
        return subscription.filterPasses(column->type,
                                         change.row[column - table->columns.constData()]);
    };
    for (auto& [socket, state] : m_sockets) {
        for (const auto& [topic, channel] : state.channels) {
            // A channel gets one message however many of its subscriptions match: ids 4 and 7 go
            // out together as [4,7].
            QByteArray ids;
            for (const ChangeSubscription& subscription : channel.subscriptions) {
                if (!subscription.matches(table->name, change.type) || !passes(subscription))
                    continue;
                ids += (ids.isEmpty() ? "" : ",") + QByteArray::number(subscription.id);
            }
            if (ids.isEmpty())
                continue;
            const QByteArray payload = R"({"ids":[)" + ids + R"(],"data":)" + data + '}';
            // The array form is join_ref, ref, topic, event, payload. The ref is null in both
            // forms, since a change answers no request; only this form repeats the join_ref.
            if (state.version == RealtimeMessage::Version::v2) {
                const QByteArray joinRef = channel.joinRef.isString()
                                               ? jsonString(channel.joinRef.toString())
                                               : QByteArray("null");
                sendText(socket, state,
                         '[' + joinRef + ",null," + jsonString(topic) + R"(,"postgres_changes",)" +
                             payload + ']');
            } else {
                sendText(socket, state,
                         R"({"topic":)" + jsonString(topic) +
                             R"(,"event":"postgres_changes","payload":)" + payload +
                             R"(,"ref":null})");
            }
        }
    }
}

// The closed handler erases from m_sockets, so close must not report the end while this loop is
// still on that entry.
void RealtimeHub::closeSilentSockets() {
    for (const auto& [socket, state] : m_sockets) {
        if (state.lastHeard.hasExpired(silenceLimitMs))
            socket->close(closeGoingAway, "No heartbeat.");
    }
}
