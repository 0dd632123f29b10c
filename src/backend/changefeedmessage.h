#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The messages the change feed sends and reads on the backend's realtime socket (JSON objects of
// protocol version 1.0.0). Pure functions, so that hostile or malformed messages can be tested
// without a socket.
namespace ChangeFeedMessage {

// The tables the app reads, and so listens to.
const QStringList& tables();

// ws(s)://host/realtime/v1/websocket?apikey=KEY&vsn=1.0.0 for a project's address; an invalid
// URL when the address is not http(s).
QUrl socketURL(const QString& projectURL, const QString& key);

QByteArray join(const QString& topic, const QString& ref, const QString& key);
QByteArray heartbeat(const QString& ref);

struct Incoming {
    enum class Kind { reply, change, closed, other };
    Kind kind = Kind::other;
    QString ref;     // of a reply
    bool ok = false; // of a reply
    QString reason;  // of a refused reply
    QString table;   // of a change
};

// Reads a message; nothing for one that is not a protocol message at all.
std::optional<Incoming> read(const QByteArray& text);

} // namespace ChangeFeedMessage
