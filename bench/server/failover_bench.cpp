/*
 * Seeds one database through server A, gives each client a post and a row of its own, and runs the
 * clients on threads while the main thread follows the timeline of kill and restart. The threads
 * log their requests and the writes they were told of in their own Client records. Once they have
 * been joined, the main thread turns those records into tables and recovery times and compares
 * them with the database. No locks are needed, because a record has one writer and is read after
 * the join.
 */
#include "appclient.h"
#include "benchdata.h"
#include "pageserver.h"
#include "rawhttp.h"
#include "serverprocess.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

// Two plotboard-servers on one PostgreSQL database, 16 clients making the app's requests to them
// (8 each), and one server killed (SIGKILL) mid-way and started again on its port. Prints the
// errors the clients saw, the latency of what succeeded, how soon each client was served again
// after the restart, and whether every write a client was told of is in the database.
namespace {

using Clock = std::chrono::steady_clock;
using Request = AppClient::Request;

constexpr int clientsPerServer = 8;
// Seconds from the clients' start, which must stay in rising order, kill, restart, end, because
// runUntil returns at once for a moment already past.
constexpr double runSeconds = 20.0;
constexpr double killAt = 5.0;
constexpr double restartAt = 10.0;
// Printed beside the result and not enforced. The run ends 10 seconds after the planned restart,
// so a client has about this long to be served again before it is listed as never served.
constexpr double backTarget = 10.0;
// A client's pause between requests, and after a failed one before its next (as the app does).
constexpr int thinkMs = 100;
constexpr int retryMs = 250;

enum class Outcome { ok, refused, reset, timedOut, serverError, clientError };
// Must match the number of enumerators above, as printTable uses their values as indexes into an
// array of this size.
constexpr int outcomeCount = 6;

// A status of 0 stands for no whole answer, and the socket error then tells the cases apart.
// Otherwise the status decides: 503 is a server error, 404 a client error, and everything below
// 400 counts as ok, redirects included.
Outcome outcomeOf(const RawResponse& answer) {
    if (answer.status == 0) {
        if (answer.socketError == QAbstractSocket::ConnectionRefusedError)
            return Outcome::refused;
        if (answer.socketError == QAbstractSocket::SocketTimeoutError)
            return Outcome::timedOut;
        return Outcome::reset; // closed or reset before the whole answer came
    }
    // Tested before 400, which a 503 would pass as well.
    if (answer.status >= 500)
        return Outcome::serverError;
    if (answer.status >= 400)
        return Outcome::clientError;
    return Outcome::ok;
}

// One finished request. The client field is an index into the vector of clients, which lets
// printTable look up the server a request went to.
struct Done {
    size_t client;
    Request request;
    double startedAt; // seconds since the clients started
    double ms;
    Outcome outcome;
    int status;
};

// What one client did, and the writes it was told of, for the check against the database.
struct Client {
    // The client's place in the vector, and part of the names of its messages and titles.
    int index = 0;
    bool onA = false;
    qint64 postId = 0;
    QString row; // the post's, renamed by this client alone
    // In the order the requests were made, which printBack relies on to find the first success.
    std::vector<Done> done;
    QSet<QString> acknowledgedSids;
    // Messages whose delivery did not end in ok. They may be stored or not, so they are counted
    // but never as lost.
    QSet<QString> unacknowledgedSids;
    // The last placement and title acknowledged, and those tried (unanswered) after it: the
    // database must hold one of them.
    std::optional<qint64> acknowledgedPosition;
    QSet<qint64> positionsSince;
    std::optional<QString> acknowledgedTitle;
    QSet<QString> titlesSince;
    // The latest 4xx or 5xx answer with the start of its body; requests that got no answer leave
    // it as it was.
    QByteArray lastError;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Keeps the event loop (the servers' output) running until `seconds` after `start`.
void runUntil(Clock::time_point start, double seconds) {
    // Measured against the common start, so delays of earlier steps do not add up. If a restart
    // took until second 21, waiting for second 20 returns at once.
    const double left = seconds - secondsSince(start);
    if (left <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(int(left * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Makes one request after another until told to stop, noting for writes whether they were
// acknowledged. The flag is read between requests, so a client finishes its current request and
// pause first, and the join in main waits for that.
void runClient(Client& client, const AppClient& app, const QUrl& link, Clock::time_point start,
               const std::atomic<bool>& stop) {
    for (int n = 0; !stop; ++n) {
        // The offset of 7 for each client spreads the kinds of request over the clients. With the
        // mix of 20 that main prints, client 0 starts at entry 0, client 1 at 7 and client 3 at 21
        // % 20 = 1.
        const Request request =
            AppClient::mix[size_t(n + client.index * 7) % AppClient::mix.size()];
        const double startedAt = secondsSince(start);
        RawResponse answer;
        // Unique in the run, such as 3-17 for client 3's request 17, so a stored message or title
        // can be traced to one request.
        const QString tag = QStringLiteral("%1-%2").arg(client.index).arg(n);
        switch (request) {
        case Request::boardLoad:
            answer = app.loadBoard();
            break;
        case Request::postMove:
            answer = app.movePost(client.postId, client.row, 100000 + n);
            if (outcomeOf(answer) == Outcome::ok) {
                client.acknowledgedPosition = 100000 + n;
                // The acknowledged move replaces what came before it, so earlier failed tries are
                // no longer accepted as the final placement.
                client.positionsSince.clear();
            } else {
                // A move without a good answer may still have reached the database, so its
                // placement stays allowed. After 100012 is acknowledged and 100016 fails, either
                // may be found.
                client.positionsSince.insert(100000 + n);
            }
            break;
        case Request::rowRename: {
            const QString title = QStringLiteral("Row of client ") + tag;
            answer = app.renameRow(client.row, title);
            if (outcomeOf(answer) == Outcome::ok) {
                client.acknowledgedTitle = title;
                client.titlesSince.clear();
            } else {
                client.titlesSince.insert(title);
            }
            break;
        }
        case Request::messageDelivery: {
            // A new id for each delivery, with a prefix by which checkWrites later finds these
            // messages among the seeded posts.
            const QString sid = QStringLiteral("SMfailover-") + tag;
            answer = app.deliverMessage(sid, link);
            (outcomeOf(answer) == Outcome::ok ? client.acknowledgedSids : client.unacknowledgedSids)
                .insert(sid);
            break;
        }
        }
        const Outcome outcome = outcomeOf(answer);
        // The time is taken right after the answer and before the pause below, so the pause is not
        // part of the latency.
        client.done.push_back({size_t(client.index), request, startedAt,
                               (secondsSince(start) - startedAt) * 1000.0, outcome, answer.status});
        if (outcome == Outcome::serverError || outcome == Outcome::clientError)
            client.lastError = QByteArray::number(answer.status) + ' ' + answer.body.left(200);
        QThread::msleep(outcome == Outcome::ok ? thinkMs : retryMs);
    }
}

// An empty list gives 0, which is how a kind of request without a single success appears in the
// tables. Four values 10, 20, 30 and 40 at share 0.5 give index 2, so 30.
double percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * share))];
}

void printTable(const std::vector<Client>& clients) {
    std::printf("%-12s %8s %8s %8s %8s %8s %8s %8s %9s %9s\n", "request", "count", "ok", "refused",
                "reset", "timeout", "5xx", "4xx", "p50 ms", "p99 ms");
    // Prints one line for the requests that the given test accepts. All outcomes are counted, but
    // latencies come from successes alone, so quick refusals do not pull the percentiles down.
    const auto row = [&](const char* name, const std::function<bool(const Done&)>& wanted) {
        std::array<int, outcomeCount> counts{};
        std::vector<double> latencies;
        int total = 0;
        for (const Client& client : clients) {
            for (const Done& done : client.done) {
                if (!wanted(done))
                    continue;
                ++total;
                ++counts[size_t(done.outcome)];
                if (done.outcome == Outcome::ok)
                    latencies.push_back(done.ms);
            }
        }
        std::printf("%-12s %8d %8d %8d %8d %8d %8d %8d %9.1f %9.1f\n", name, total,
                    counts[size_t(Outcome::ok)], counts[size_t(Outcome::refused)],
                    counts[size_t(Outcome::reset)], counts[size_t(Outcome::timedOut)],
                    counts[size_t(Outcome::serverError)], counts[size_t(Outcome::clientError)],
                    percentile(latencies, 0.5), percentile(latencies, 0.99));
    };
    for (const Request request :
         {Request::boardLoad, Request::postMove, Request::rowRename, Request::messageDelivery})
        row(AppClient::name(request),
            [request](const Done& done) { return done.request == request; });
    row("all", [](const Done&) { return true; });
    // The same requests as in the line above, split by the server of the client that made them.
    row("all, on A", [&](const Done& done) { return clients[done.client].onA; });
    row("all, on B", [&](const Done& done) { return !clients[done.client].onA; });
}

void printPhases(const std::vector<Client>& clients, double killedAt, double listeningAt) {
    // A request belongs to the phase in which it started, with the upper bound left out. One
    // started just before the kill counts as before it, even if it ended later.
    const auto p99 = [&](double from, double to) {
        std::vector<double> latencies;
        for (const Client& client : clients) {
            for (const Done& done : client.done) {
                if (done.outcome == Outcome::ok && done.startedAt >= from && done.startedAt < to)
                    latencies.push_back(done.ms);
            }
        }
        return percentile(latencies, 0.99);
    };
    std::printf("p99 of successful requests: before the kill %.1f ms, while A was down %.1f ms, "
                "after A listened again %.1f ms\n",
                p99(0, killedAt), p99(killedAt, listeningAt), p99(listeningAt, runSeconds + 60));
}

// The time from A's restart to each client's first success after it; the most, or nullopt when a
// client was never served again.
std::optional<double> printBack(const std::vector<Client>& clients, double restartedAt) {
    // Starts at 0 so the maximum can build on it. A single client never served empties it, and the
    // check before the maximum keeps later clients from filling it again.
    std::optional<double> most = 0.0;
    for (const bool onA : {true, false}) {
        std::printf("  clients of %s, served again after A's restart within:", onA ? "A" : "B");
        for (const Client& client : clients) {
            if (client.onA != onA)
                continue;
            // A success that began before the restart proves nothing about it, so the start of the
            // request is compared and not its end.
            const auto first =
                std::find_if(client.done.cbegin(), client.done.cend(), [&](const Done& done) {
                    return done.outcome == Outcome::ok && done.startedAt >= restartedAt;
                });
            if (first == client.done.cend()) {
                std::printf(" never");
                most.reset();
                continue;
            }
            // Runs to the end of the successful request: restarted at 10.0, begun at 10.4 and
            // taking 120 ms gives 0.52 s.
            const double back = first->startedAt + first->ms / 1000.0 - restartedAt;
            std::printf(" %.2f s", back);
            if (most)
                most = std::max(*most, back);
        }
        std::printf("\n");
    }
    return most;
}

// Compares the writes the clients were told of with what the database holds; returns how many
// are missing.
int checkWrites(const ServerProcess& server, const std::vector<Client>& clients) {
    int lost = 0;
    {
        // The connection and its queries live in this inner block, because Qt requires them gone
        // before removeDatabase is called.
        QSqlDatabase database = server.openDatabase(QStringLiteral("check"));
        if (!database.isOpen())
            qFatal("the database could not be opened for the check");
        QSet<QString> stored;
        QSqlQuery sids(database);
        sids.exec(
            QStringLiteral("SELECT twilio_sid FROM sms WHERE twilio_sid LIKE 'SMfailover-%'"));
        while (sids.next())
            stored.insert(sids.value(0).toString());
        int acknowledged = 0, unacknowledgedStored = 0, missing = 0;
        int placements = 0, placementsLost = 0, titles = 0, titlesLost = 0;
        for (const Client& client : clients) {
            acknowledged += int(client.acknowledgedSids.size());
            for (const QString& sid : client.acknowledgedSids)
                missing += !stored.contains(sid);
            for (const QString& sid : client.unacknowledgedSids)
                unacknowledgedStored += stored.contains(sid);
            if (client.acknowledgedPosition) {
                ++placements;
                QSqlQuery position(database);
                position.prepare(QStringLiteral("SELECT row_position FROM sms WHERE id = ?"));
                position.addBindValue(client.postId);
                const bool read = position.exec() && position.next();
                // Stands for a row that could not be read. The clients write placements from
                // 100000 up, so -1 matches none of them and the placement counts as lost.
                const qint64 value = read ? position.value(0).toLongLong() : -1;
                if (value != *client.acknowledgedPosition && !client.positionsSince.contains(value))
                    ++placementsLost;
            }
            if (client.acknowledgedTitle) {
                ++titles;
                QSqlQuery title(database);
                title.prepare(
                    QStringLiteral("SELECT metadata->>'title' FROM archive_row_metadata "
                                   "WHERE archive_group = '__current__' AND row_label = ?"));
                title.addBindValue(client.row);
                const bool read = title.exec() && title.next();
                // An unreadable title becomes an empty string, which no client ever wrote, so it
                // counts as lost as well.
                const QString value = read ? title.value(0).toString() : QString();
                if (value != *client.acknowledgedTitle && !client.titlesSince.contains(value))
                    ++titlesLost;
            }
        }
        std::printf("acknowledged writes: messages %d acknowledged, %d of them stored (and %d "
                    "stored whose answer never came); posts' last acknowledged placement kept: "
                    "%d of %d; rows' last acknowledged title kept: %d of %d\n",
                    acknowledged, acknowledged - missing, unacknowledgedStored,
                    placements - placementsLost, placements, titles - titlesLost, titles);
        lost = missing + placementsLost + titlesLost;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return lost;
}

// The file exists on Linux; where it cannot be opened the report says unknown.
QByteArray loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("unknown");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ServerProcess a({}, ServerProcess::Engine::postgresql);
    if (!a.start()) {
        std::fprintf(stderr, "server A did not start: %s\n", qPrintable(a.error()));
        return 1;
    }
    ServerProcess b;
    // Has to come before the start, and needs A running with its database in place.
    b.shareDatabaseWith(a);
    if (!b.start()) {
        std::fprintf(stderr, "server B did not start: %s\n", qPrintable(b.error()));
        return 1;
    }
    const QList<QPair<QByteArray, QByteArray>> seed{{"apikey", a.serviceKey()},
                                                    {"Authorization", "Bearer " + a.serviceKey()},
                                                    {"Content-Type", "application/json"}};
    RawHttp::send(a.url(), "POST", "/rest/v1/sms", seed, BenchData::posts(1000, 200));
    RawHttp::send(a.url(), "POST", "/rest/v1/plotboard-articles", seed, BenchData::articles(200));
    RawHttp::send(a.url(), "POST", "/rest/v1/archive_row_metadata", seed, BenchData::metadata(40));
    // Each client moves a post of its own within a row of its own and renames that row, so what it
    // was told it wrote last is what the database must hold. (A row is on the board while it holds
    // posts.)
    const RawResponse posts =
        RawHttp::send(a.url(), "GET", "/rest/v1/sms?select=id,row_label&order=id.asc",
                      {{"apikey", a.serviceKey()}});
    // The posts arrive by rising id, so this holds the lowest id of each row label. Posts without
    // a label are passed over.
    QList<QPair<qint64, QString>> labelled; // a post of each row
    QSet<QString> rows;
    for (const QJsonValue post : QJsonDocument::fromJson(posts.body).array()) {
        const QString row = post["row_label"].toString();
        if (!row.isEmpty() && !rows.contains(row)) {
            rows.insert(row);
            labelled.append({post["id"].toInteger(), row});
        }
    }
    // There must be a separate row for each of the 16 clients, or the indexing below would run
    // past the list.
    if (labelled.size() < 2 * clientsPerServer)
        qFatal("the board was not seeded: %s", posts.body.left(200).constData());

    PageServer pages;
    pages.setPage(QStringLiteral("/story"),
                  {200,
                   "text/html; charset=utf-8",
                   "<html><head><title>A story</title><meta name=\"description\" content=\"What "
                   "happened.\"></head><body><article><p>It happened.</p></article></body></html>",
                   {}});
    const QUrl link = pages.url(QStringLiteral("/story"));

    // Given its full size here and not resized later, because the threads hold references to its
    // elements.
    std::vector<Client> clients(size_t(2 * clientsPerServer));
    std::vector<AppClient> apps;
    for (int i = 0; i < 2 * clientsPerServer; ++i) {
        Client& client = clients[size_t(i)];
        client.index = i;
        client.onA = i < clientsPerServer;
        client.postId = labelled[i].first;
        client.row = labelled[i].second;
        const ServerProcess& server = client.onA ? a : b;
        // Added in the order of the clients, so that the client and the app of one thread share an
        // index. The threads start after the vector is complete, as growing it would move the
        // apps.
        apps.emplace_back(server.url(), server.anonKey());
    }
    const quint16 portOfA = quint16(a.url().port());

    std::printf("failover: %d clients (%d on server A, %d on B), one PostgreSQL database, %.0f s; "
                "A killed (SIGKILL) at %.0f s and started again at %.0f s on its port\n",
                2 * clientsPerServer, clientsPerServer, clientsPerServer, runSeconds, killAt,
                restartAt);
    std::printf("each client: the app's mix (of 20 requests 10 board loads of 3 reads, 5 post "
                "moves, 3 messages, 2 row renames), %d ms between requests, %d ms after a failed "
                "one; board of 1,000 posts and 200 articles\n",
                thinkMs, retryMs);
    std::printf("machine: %d cores, load average %s at the start\n", QThread::idealThreadCount(),
                loadAverage().constData());

    std::atomic<bool> stop = false;
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    // Clients, apps and the stop flag are passed by reference and outlive the join; the link and
    // the start time are copied.
    for (size_t i = 0; i < clients.size(); ++i)
        threads.emplace_back(runClient, std::ref(clients[i]), std::cref(apps[i]), link, start,
                             std::cref(stop));

    runUntil(start, killAt);
    // Noted before the kill, so a request begun while the server is going down falls into the
    // phase without A.
    const double killedAt = secondsSince(start);
    a.kill();
    runUntil(start, restartAt);
    const double restartedAt = secondsSince(start);
    const bool restarted = a.restart();
    // Taken when restart returns, whether it succeeded or not, so the gap to restartedAt is the
    // time that call took.
    const double listeningAt = secondsSince(start);
    runUntil(start, runSeconds);
    stop = true;
    for (std::thread& thread : threads)
        thread.join();

    // The apps were given A's address before the kill, so a changed port means they can no longer
    // reach it; hence the comparison with the port noted earlier.
    std::printf("A killed at %.2f s; started again at %.2f s, %s after %.2f s%s\n", killedAt,
                restartedAt, restarted ? "listening" : "NOT listening", listeningAt - restartedAt,
                restarted && a.url().port() != portOfA ? " (on another port: its clients lost it)"
                                                       : "");
    printTable(clients);
    printPhases(clients, killedAt, listeningAt);
    const std::optional<double> back = printBack(clients, restartedAt);
    if (back)
        std::printf("back within: %.2f s (target %.0f s)\n", *back, backTarget);
    else
        std::printf("back within: NEVER, a client was not served again (target %.0f s)\n",
                    backTarget);
    for (const Client& client : clients) {
        if (!client.lastError.isEmpty())
            std::printf("  client %d's last error answer: %s\n", client.index,
                        client.lastError.simplified().constData());
    }
    // Both servers share the database, so B can lead to it when A did not come back.
    const int lost = checkWrites(restarted ? a : b, clients);
    std::printf("lost: %d\n", lost);
    std::printf("note: this machine has 2 cores, shared by both servers, PostgreSQL and the 16 "
                "clients (and other work: see the load average); two servers here show "
                "correctness and the cost of a second server, not throughput scaling\n");
    // The figures are the result, faults included; the exit says only that it ran.
    return 0;
}
