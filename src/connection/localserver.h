#pragma once

#include "supabaseconfiguration.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

// The board served from this computer: a plotboard-server the app starts on its own, with its
// database, keys and log in an owner-only folder under the user's data folder. The server runs
// on its own, so quitting Plotboard leaves it serving the other copies and colleagues; the next
// start finds it, or starts it again on the same address.
class LocalServer {
public:
    struct State {
        quint16 port = 0;
        qint64 pid = 0;
        // Listening beyond this computer, for colleagues on the network.
        bool shared = false;
    };

    // The folder holding the server's files, made owner-only when missing.
    static QString folder();
    // The saved state, when the app has set up a server here.
    static std::optional<State> state();
    // The server's program: PLOTBOARD_SERVER when set, else beside the app, else on the PATH.
    static QString executable();
    // The configuration that reaches the server from this computer.
    static SupabaseConfiguration configuration(quint16 port, const QString& anonKey);
    // Whether `configuration` is this computer's server.
    static bool serves(const SupabaseConfiguration& configuration);
    // Whether something accepts connections on the port of this computer.
    static bool isListening(quint16 port);

    // Starts the server (or finds it running, unless its sharing must change) and returns the
    // configuration for it. Throws std::runtime_error with what went wrong.
    static QCoro::Task<SupabaseConfiguration> start(bool shared);
    // Stops the server the app started, if it runs.
    static void stop();
    // The address colleagues on the network use, when this computer has one.
    static std::optional<QUrl> networkAddress(quint16 port);
};
