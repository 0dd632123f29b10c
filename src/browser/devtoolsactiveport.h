#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The file a browser started with --remote-debugging-port=0 writes into its profile folder: the
// port it listens on, then the path of its browser target ("/devtools/browser/<id>"). The path
// tells this browser apart from whatever may hold the port after it has gone.
struct DevToolsActivePort {
    quint16 port = 0;
    QString browserPath;

    static inline const QString fileName = QStringLiteral("DevToolsActivePort");

    // None unless the port is 1…65535 and a browser target's path follows it.
    static std::optional<DevToolsActivePort> parse(const QByteArray& content);
    // The file in `folder`; none when it is missing, malformed, or not this user's own.
    static std::optional<DevToolsActivePort> read(const QString& folder);

    friend bool operator==(const DevToolsActivePort&, const DevToolsActivePort&) = default;
};
