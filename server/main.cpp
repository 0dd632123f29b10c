/*
 * Runs the server as a command-line program: it reads options and environment variables, checks
 * them, starts the server and hands control to Qt's event loop. Secrets are taken out of the
 * environment before the server is built. Seeding and the configuration file come after the start,
 * because both need the server's final address, and the "listening" line comes last. The exit
 * status is 2 for unusable arguments and 1 for an exception while setting up or running.
 */
#include "boardstore.h"
#include "demoseed.h"
#include "plotboardserver.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstdio>
#include <optional>
#include <plist/plist.h>
#include <stdexcept>

namespace {

// The app's configuration file for this server: its address and anon key.
void writeConfiguration(const QString& path, const QUrl& url, const QByteArray& anonKey) {
    // The dictionary takes ownership of the nodes put into it, so freeing it later frees both
    // strings as well.
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "url", plist_new_string(url.toString().toUtf8().constData()));
    plist_dict_set_item(dict, "anonKey", plist_new_string(anonKey.constData()));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(dict, &xml, &length);
    plist_free(dict);
    // Copies the text out of the buffer libplist allocated, which is the caller's to free.
    const QByteArray bytes(xml, qsizetype(length));
    free(xml);

    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and renames it on commit, so a reader of the path finds
    // the old contents or the complete new ones, not a half-written file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    // Set before the contents are written, so the key does not sit in a file with wider
    // permissions in the meantime.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
    // A failed write makes commit() return false too, which is why the result of write() is not
    // looked at separately.
    if (!file.commit())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// A key given on the command line or in the environment (the option wins); none when neither.
// The variable is removed either way, so nothing this process starts inherits the key.
std::optional<QByteArray> givenKey(const QCommandLineParser& parser,
                                   const QCommandLineOption& option, const char* variable) {
    // An empty optional means no key was given. A variable that is set but empty gives an empty
    // key instead, which main refuses rather than treating it as absent.
    std::optional<QByteArray> key;
    if (parser.isSet(option))
        key = parser.value(option).toUtf8();
    else if (qEnvironmentVariableIsSet(variable))
        key = qgetenv(variable);
    qunsetenv(variable);
    return key;
}

// A request's header value never begins or ends with blanks, so such a key could never match.
bool usableKey(const QByteArray& key) {
    // For example, "abc " trims to "abc", differs from what was given, and is refused at startup.
    return !key.isEmpty() && key.trimmed() == key;
}

} // namespace

int main(int argc, char* argv[]) {
    // Cards are drawn with fonts, which need a GUI application; the server never shows a window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The constructor reads QT_QPA_PLATFORM, so the variable has to be set before this line. A
    // platform chosen by the user is kept.
    QGuiApplication app(argc, argv);
    // Must come before the options are declared: the default database path is built from
    // AppLocalDataLocation, which contains the application's name.
    QCoreApplication::setApplicationName(QStringLiteral("plotboard"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plotboard's local backend: the REST interface, the ingestion endpoint, "
                       "media and text pages over one SQLite file, or over a PostgreSQL "
                       "database."));
    parser.addHelpOption();
    const QCommandLineOption databaseOption(
        QStringLiteral("db"), QStringLiteral("The SQLite database file (created when missing)."),
        QStringLiteral("file"),
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
            QStringLiteral("/plotboard.db"));
    const QCommandLineOption postgresOption(
        QStringLiteral("database"),
        QStringLiteral("Keep the board in this PostgreSQL database (postgresql://user:password@"
                       "host:port/name) instead of the SQLite file, images included; the key file "
                       "stays beside --db unless keys are given. Better: set "
                       "PLOTBOARD_DATABASE_URL, which keeps the "
                       "password off the process list."),
        QStringLiteral("url"));
    const QCommandLineOption anonKeyOption(
        QStringLiteral("anon-key"),
        QStringLiteral("Accept this anon key (a hosted project's) instead of the key file's; "
                       "needs --service-key. Better: set PLOTBOARD_ANON_KEY, which keeps it off "
                       "the process list."),
        QStringLiteral("key"));
    const QCommandLineOption serviceKeyOption(
        QStringLiteral("service-key"),
        QStringLiteral("Accept this service key (a hosted project's) instead of the key file's; "
                       "needs --anon-key. Better: set PLOTBOARD_SERVICE_KEY, which keeps it off "
                       "the process list."),
        QStringLiteral("key"));
    // By default only programs on this machine can connect; reaching the server from elsewhere
    // takes an explicit address.
    const QCommandLineOption listenOption(QStringLiteral("listen"),
                                          QStringLiteral("Address to listen on."),
                                          QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on; 0 picks a free one."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption publicOption(
        QStringLiteral("public-url"),
        QStringLiteral("How clients reach this server (for image links); default from the "
                       "address and port."),
        QStringLiteral("url"));
    const QCommandLineOption demoOption(
        QStringLiteral("demo"), QStringLiteral("Seed a demo board into an empty database."));
    const QCommandLineOption configOption(
        QStringLiteral("write-config"),
        QStringLiteral("Write the app's SupabaseConfig.plist for this server to the file."),
        QStringLiteral("file"));
    const QCommandLineOption privateOption(
        QStringLiteral("allow-private-fetch"),
        QStringLiteral("Let link hydration read loopback and private addresses even when the "
                       "server listens beyond this machine."));
    const QCommandLineOption headTimeoutOption(
        QStringLiteral("head-timeout-ms"),
        QStringLiteral("How long a request's head may take to arrive whole."),
        QStringLiteral("milliseconds"), QStringLiteral("30000"));
    parser.addOptions({databaseOption, postgresOption, anonKeyOption, serviceKeyOption,
                       listenOption, portOption, publicOption, demoOption, configOption,
                       privateOption, headTimeoutOption});
    // Ends the process itself for --help and for unknown options, so the code below sees only
    // arguments that parsed.
    parser.process(app);

    PlotboardServer::Options options;
    options.databasePath = parser.value(databaseOption);
    // The option wins over the variable. When neither is set the address is empty, which skips the
    // check below and leaves the SQLite file in use.
    options.databaseURL = parser.isSet(postgresOption)
                              ? parser.value(postgresOption)
                              : qEnvironmentVariable("PLOTBOARD_DATABASE_URL");
    // The address may hold a password: nothing this process starts inherits it.
    qunsetenv("PLOTBOARD_DATABASE_URL");
    if (!options.databaseURL.isEmpty() && !BoardStore::isPostgresAddress(options.databaseURL)) {
        // The message does not repeat the given address, which may contain a password.
        std::fprintf(stderr, "plotboard-server: --database takes a postgresql:// address\n");
        return 2;
    }
    // Both keys are read before either is checked, so both variables are gone from the environment
    // whatever the checks decide.
    const auto anonKey = givenKey(parser, anonKeyOption, "PLOTBOARD_ANON_KEY");
    const auto serviceKey = givenKey(parser, serviceKeyOption, "PLOTBOARD_SERVICE_KEY");
    if (anonKey || serviceKey) {
        // A single key is refused, because the other one would then have to come from the key file
        // and the pair would be mixed.
        if (!anonKey || !serviceKey) {
            std::fprintf(stderr, "plotboard-server: give both the anon key and the service key "
                                 "(PLOTBOARD_ANON_KEY and PLOTBOARD_SERVICE_KEY), or neither\n");
            return 2;
        }
        if (!usableKey(*anonKey) || !usableKey(*serviceKey)) {
            // One key is named at a time. If both are unusable, the anon key is reported first and
            // the service key on the next run.
            std::fprintf(stderr,
                         "plotboard-server: the %s key is empty or begins or ends with "
                         "blanks\n",
                         usableKey(*anonKey) ? "service" : "anon");
            return 2;
        }
        // Left unset when no keys were given, in which case the key file's pair applies.
        options.keys = ServerKeys{*anonKey, *serviceKey};
    }
    bool portOK = false;
    const uint port = parser.value(portOption).toUInt(&portOK);
    // The listen address must be a numeric IP address; a name such as "localhost" is refused. The
    // range check has to come before the cast to 16 bits, which would quietly turn 70000 into
    // 4464.
    if (!options.address.setAddress(parser.value(listenOption)) || !portOK || port > 65535) {
        std::fprintf(stderr, "plotboard-server: invalid --listen address or --port\n");
        return 2;
    }
    options.port = quint16(port);
    // Empty when the option is absent; the address and port then supply the default.
    options.publicURL = QUrl(parser.value(publicOption));
    options.allowPrivateFetch = parser.isSet(privateOption);
    bool headTimeoutOK = false;
    options.headTimeoutMs = parser.value(headTimeoutOption).toInt(&headTimeoutOK);
    // Zero and negative times are refused along with text that is not a number, so the server is
    // given a limit of at least one millisecond.
    if (!headTimeoutOK || options.headTimeoutMs <= 0) {
        std::fprintf(stderr, "plotboard-server: invalid --head-timeout-ms\n");
        return 2;
    }

    try {
        // SQLite creates a missing file but not its directories. This is done for a PostgreSQL
        // database as well, since the key file may still be kept beside the --db path.
        QDir().mkpath(QFileInfo(options.databasePath).absolutePath());
        // Declared after app, so it is destroyed first, while the Qt application it depends on
        // still exists.
        PlotboardServer server(options);
        // With port 0 the system picks the number when the server binds, so the uses of baseURL()
        // below have to follow this call.
        server.start();
        if (parser.isSet(demoOption))
            DemoSeed::seedIfEmpty(server.store(), server.media(), server.baseURL());
        // Written from the running server, so the file holds the actual port and the keys in use,
        // wherever they came from.
        if (parser.isSet(configOption))
            writeConfiguration(parser.value(configOption), server.baseURL(), server.keys().anonKey);
        // Printed after seeding and writing the configuration, so a program that waits for this
        // line can then read the file and connect.
        std::printf("plotboard-server listening on %s\n",
                    server.baseURL().toString().toUtf8().constData());
        // Output to a pipe is held back in a buffer; without the flush a waiting parent process
        // might not see the line while the server runs.
        std::fflush(stdout);
        return app.exec();
    } catch (const std::exception& error) {
        // Setup errors such as an unwritable configuration file arrive here as exceptions. The
        // server has already been destroyed by the time the message is printed.
        std::fprintf(stderr, "plotboard-server: %s\n", error.what());
        return 1;
    }
}
