#include "realtimehub.h"

#include "columnvalue.h"
#include "postgrestquery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QWebSocket>

namespace {

const QString upgradePath = QStringLiteral("/realtime/v1/websocket");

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

QByteArray columnsJson(const TableSchema& table) {
    QJsonArray columns;
    for (const ColumnSchema& column : table.columns)
        columns.append(QJsonObject{{QStringLiteral("name"), column.name},
                                   {QStringLiteral("type"), postgresTypeName(column.type)}});
    return QJsonDocument(columns).toJson(QJsonDocument::Compact);
}

QByteArray jsonString(QStringView text) {
    QByteArray out;
    ColumnValue::appendJsonString(out, text);
    return out;
}

// A JSON value as the text a filter compares it with.
QString filterText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        // Whole numbers (ids beyond 2^53 among them) compare exactly.
        const qint64 whole = value.toInteger();
        if (double(whole) == value.toDouble())
            return QString::number(whole);
        return QString::number(value.toDouble(), 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    default:
        return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    }
}

} // namespace

RealtimeHub::RealtimeHub(BoardStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_server(QStringLiteral("plotboard-server"), QWebSocketServer::NonSecureMode) {
    m_server.setMaxPendingConnections(1000);
    connect(&m_server, &QWebSocketServer::newConnection, this, &RealtimeHub::accept);
    m_silence.setInterval(silenceLimitMs / 3);
    connect(&m_silence, &QTimer::timeout, this, &RealtimeHub::closeSilentSockets);
}

bool RealtimeHub::isRealtimePath(QStringView path) {
    return path == u"/realtime" || path.startsWith(u"/realtime/");
}

bool RealtimeHub::isUpgradePath(QStringView path) {
    return path == upgradePath;
}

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

void RealtimeHub::takeOver(QTcpSocket* socket) {
    socket->setParent(nullptr);
    m_server.handleConnection(socket);
    // The upgrade request was only looked at, never read, so the web socket server finds it
    // waiting; it may have arrived before the server started watching the socket.
    if (socket->bytesAvailable() > 0)
        emit socket->readyRead();
}

void RealtimeHub::accept() {
    while (QWebSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        socket->setMaxAllowedIncomingMessageSize(maxMessageBytes);
        socket->setMaxAllowedIncomingFrameSize(maxMessageBytes);
        Socket& state = m_sockets[socket];
        state.lastHeard.start();
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { received(socket, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [socket] {
            socket->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported,
                          QStringLiteral("Messages are JSON text."));
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            m_sockets.erase(socket);
            socket->deleteLater();
            if (m_sockets.empty())
                m_silence.stop();
        });
        if (!m_silence.isActive())
            m_silence.start();
    }
}

void RealtimeHub::received(QWebSocket* socket, const QString& text) {
    const auto found = m_sockets.find(socket);
    if (found == m_sockets.end())
        return;
    Socket& state = found->second;
    state.lastHeard.restart();
    QString error;
    const std::optional<RealtimeMessage> message = RealtimeMessage::parse(text.toUtf8(), &error);
    if (!message)
        return; // nothing to answer: without a readable ref no reply can be matched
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
    const auto channel = state.channels.find(message->topic);
    if (channel == state.channels.end()) {
        send(socket,
             message->reply(QStringLiteral("error"),
                            {{QStringLiteral("reason"), QStringLiteral("unmatched topic")}}));
        return;
    }
    if (message->event == u"phx_leave") {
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

void RealtimeHub::join(QWebSocket* socket, Socket& state, const RealtimeMessage& message) {
    const auto refuse = [&](const QString& reason) {
        send(socket, message.reply(QStringLiteral("error"), {{QStringLiteral("reason"), reason}}));
    };
    if (!state.channels.count(message.topic) && int(state.channels.size()) >= maxChannelsPerSocket)
        return refuse(QStringLiteral("Too many channels on one connection."));
    QList<ChangeSubscription> subscriptions;
    try {
        subscriptions = ChangeSubscription::fromJoin(message.payload, m_nextSubscriptionID);
    } catch (const std::invalid_argument& error) {
        return refuse(QString::fromUtf8(error.what()));
    }
    QJsonArray granted;
    for (const ChangeSubscription& subscription : subscriptions)
        granted.append(subscription.toJson());
    // Joining a topic again replaces what it listened to, as a rejoin after a drop does.
    state.channels[message.topic] = {message.topic, message.joinRef, subscriptions};
    send(socket,
         message.reply(QStringLiteral("ok"), {{QStringLiteral("postgres_changes"), granted}}));
}

void RealtimeHub::send(QWebSocket* socket, const RealtimeMessage& message) {
    socket->sendTextMessage(QString::fromUtf8(message.toJson()));
}

void RealtimeHub::changesCommitted() {
    if (m_publishQueued)
        return;
    m_publishQueued = true;
    QMetaObject::invokeMethod(this, &RealtimeHub::publish, Qt::QueuedConnection);
}

void RealtimeHub::publish() {
    m_publishQueued = false;
    for (;;) {
        const QList<BoardStore::Change> changes = m_store.changesAfter(m_lastSequence, 500);
        if (changes.isEmpty())
            return;
        if (!m_sockets.empty()) {
            for (const BoardStore::Change& change : changes)
                deliver(change);
        }
        m_lastSequence = changes.last().sequence;
        m_store.forgetChangesThrough(m_lastSequence);
    }
}

void RealtimeHub::deliver(const BoardStore::Change& change) {
    const TableSchema* table = Schema::table(change.table);
    if (!table)
        return;
    const ColumnSchema* key = table->column(table->primaryKey);
    QByteArray record;
    if (change.type != u"DELETE") {
        PostgrestQuery query;
        query.table = table;
        for (const ColumnSchema& column : table->columns)
            query.select << &column;
        query.filters.append({key, PostgrestQuery::Operator::eq, {change.key}});
        const BoardStore::Result row = m_store.select(query);
        // A row already deleted again is announced by its own DELETE.
        if (row.rowCount != 1)
            return;
        record = row.json.mid(1, row.json.size() - 2);
    }
    QByteArray oldRecord;
    if (change.type != u"INSERT") {
        oldRecord = '{' + jsonString(key->name) + ':';
        ColumnValue::appendJson(oldRecord, key->type, change.oldKey);
        oldRecord += '}';
    }
    static std::map<QString, QByteArray> columnsByTable;
    QByteArray& columns = columnsByTable[table->name];
    if (columns.isEmpty())
        columns = columnsJson(*table);

    QByteArray data = R"({"schema":"public","table":)" + jsonString(table->name) +
                      R"(,"commit_timestamp":)" + jsonString(change.committedAt) + R"(,"type":)" +
                      jsonString(change.type) + R"(,"columns":)" + columns;
    if (!record.isEmpty())
        data += R"(,"record":)" + record;
    if (!oldRecord.isEmpty())
        data += R"(,"old_record":)" + oldRecord;
    data += R"(,"errors":null})";

    // Filters compare a column of the row (the old row's key for a delete).
    QJsonObject values;
    bool valuesRead = false;
    for (auto& [socket, state] : m_sockets) {
        for (const auto& [topic, channel] : state.channels) {
            QByteArray ids;
            for (const ChangeSubscription& subscription : channel.subscriptions) {
                if (!subscription.matches(table->name, change.type))
                    continue;
                if (!subscription.filterColumn.isEmpty()) {
                    if (!valuesRead) {
                        values =
                            QJsonDocument::fromJson(record.isEmpty() ? oldRecord : record).object();
                        valuesRead = true;
                    }
                    if (!values.contains(subscription.filterColumn) ||
                        filterText(values.value(subscription.filterColumn)) !=
                            subscription.filterValue)
                        continue;
                }
                ids += (ids.isEmpty() ? "" : ",") + QByteArray::number(subscription.id);
            }
            if (ids.isEmpty())
                continue;
            const QByteArray message = R"({"topic":)" + jsonString(topic) +
                                       R"(,"event":"postgres_changes","payload":{"ids":[)" + ids +
                                       R"(],"data":)" + data + R"(},"ref":null})";
            socket->sendTextMessage(QString::fromUtf8(message));
        }
    }
}

void RealtimeHub::closeSilentSockets() {
    QList<QWebSocket*> silent;
    for (const auto& [socket, state] : m_sockets) {
        if (state.lastHeard.hasExpired(silenceLimitMs))
            silent << socket;
    }
    for (QWebSocket* socket : silent)
        socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("No heartbeat."));
}
