#pragma once

#include "boardstore.h"
#include "httpmessage.h"
#include "realtimemessage.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <map>

class ConnectionSocket;
class WebSocketConnection;

// The realtime endpoint: clients join channels over a web socket and receive the row changes of
// the board's tables as they are committed, in the message form hosted projects use, so the
// app's change feed works against both. Connections arrive through the HTTP server's port: the
// HTTP layer hands over a socket whose first request asks to upgrade here with a valid key.
// Every key that may read the tables (both of ours read all of them) receives every change.
class RealtimeHub : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 maxMessageBytes = 1024 * 1024;
    static constexpr int maxChannelsPerSocket = 100;
    // Subscriptions of all of one socket's channels together.
    static constexpr int maxSubscriptionsPerSocket = 100;
    // A socket whose client reads slower than changes come is closed once this much waits to be
    // sent to it; its client rejoins and reloads.
    static constexpr qint64 maxUnsentBytes = 8 * 1024 * 1024;
    // A socket that sends nothing (not even a heartbeat) for this long is closed.
    static constexpr int silenceLimitMs = 90000;

    explicit RealtimeHub(BoardStore& store, QObject* parent = nullptr);

    static bool isRealtimePath(QStringView path);
    static bool isUpgradePath(QStringView path);
    // Whether a request is a web socket upgrade (the key is checked by the caller).
    static bool asksForUpgrade(const HttpRequest& request);
    // Whether its Sec-WebSocket-Key is well formed; an upgrade with a malformed one is a 400.
    static bool hasValidWebSocketKey(const HttpRequest& request);
    // Whether it asks for the protocol version this server speaks (13); another is a 426.
    static bool hasSupportedVersion(const HttpRequest& request);
    // Takes over the connection of an accepted upgrade request; `socket` holds what came after it.
    void takeOver(ConnectionSocket* socket, const HttpRequest& request);

    // Called after every commit of the store: the changes are sent from the event loop, so a
    // burst of writes is sent together and no write waits for the sockets.
    void changesCommitted();
    // After a time without news of the database's changes (its change listener was away): if
    // changes this hub never read were pruned from the log meanwhile, its subscribers are told
    // to rejoin and reload; either way the log is read from where the hub left it.
    void changesMayHaveBeenMissed();
    int socketCount() const { return int(m_sockets.size()); }

private:
    struct Channel {
        QString topic;
        QJsonValue joinRef;
        QList<ChangeSubscription> subscriptions;
    };
    struct Socket {
        std::map<QString, Channel> channels;
        QElapsedTimer lastHeard;
        RealtimeMessage::Version version = RealtimeMessage::Version::v1;
        bool closing = false; // fell too far behind; nothing more is sent
    };

    void received(WebSocketConnection* socket, const QByteArray& text);
    void join(WebSocketConnection* socket, Socket& state, const RealtimeMessage& message);
    void send(WebSocketConnection* socket, const RealtimeMessage& message);
    // Sends unless the socket's unsent bytes would pass the cap, in which case it is closed.
    void sendText(WebSocketConnection* socket, Socket& state, const QByteArray& text);
    void publish();
    void deliver(const BoardStore::Change& change);
    void closeSilentSockets();

    BoardStore& m_store;
    std::map<WebSocketConnection*, Socket> m_sockets;
    QTimer m_silence;
    qint64 m_lastSequence = 0;
    qint64 m_nextSubscriptionID = 1;
    bool m_publishQueued = false;
    bool m_checkForgotten = false; // whether to check the log for pruned changes first
};
