/*
 * Starts and seeds one server, then puts it under each kind of load in turn. The load runs as jobs
 * on their own threads while the calling thread samples the server's memory. For slow clients and
 * hydration a probe also times small reads throughout. The same server serves all stages, so
 * memory it still holds from one stage is part of the next one's starting figure.
 */
#include "benchdata.h"
#include "benchwindows.h"
#include "pageserver.h"
#include "rawhttp.h"
#include "serverprocess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

// A bounded load test of a real plotboard-server on 127.0.0.1: pipelined board reads (clients that
// read at once, and clients that wait before reading), slow clients that dribble their requests,
// and page hydration, each while the server's memory is sampled and, where it applies, other
// clients' reads are timed. Prints the figures; PLOTBOARD_SERVER names another server build to
// measure in place of this tree's.
namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

const QByteArray boardQuery =
    "/rest/v1/sms?select=id,content,location,row_label,row_position,users,grid_section,type"
    "&archived_at=is.null&order=location.asc";

double megabytes(qint64 bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

// Runs the work on threads of its own while the server's memory is sampled every 10 ms.
qint64 peakMemoryWhile(qint64 pid, const std::vector<std::function<void()>>& work) {
    // Set to the full number of jobs before any thread starts, so a job that ends quickly cannot
    // bring it to 0 while others are still to be started.
    std::atomic<int> running(int(work.size()));
    std::vector<std::thread> threads;
    for (const auto& job : work)
        threads.emplace_back([&running, job] {
            job();
            --running;
        });
    qint64 peak = BenchWindows::residentBytes(pid);
    while (running > 0) {
        peak = std::max(peak, BenchWindows::residentBytes(pid));
        QThread::msleep(10);
    }
    for (std::thread& thread : threads)
        thread.join();
    return std::max(peak, BenchWindows::residentBytes(pid));
}

// Times small reads on fresh connections, one after another, until told to stop.
class LatencyProbe {
public:
    LatencyProbe(QUrl server, QByteArray key)
        : m_thread([this, server, key] {
            // The next read waits for the last one and a 5 ms pause. A server that stalls for a
            // second therefore shows up as one long read, not as many, and fewer reads are
            // counted.
            while (!m_stop) {
                QElapsedTimer timer;
                timer.start();
                const RawResponse response = RawHttp::send(
                    server, "GET", "/rest/v1/plotboard-settings?select=key,value&limit=5",
                    {{"apikey", key}}, {}, 30000);
                const double ms = double(timer.nsecsElapsed()) / 1e6;
                // Failed reads are counted apart, so a quick error does not improve the
                // percentiles.
                if (response.status == 200)
                    m_latencies.push_back(ms);
                else
                    ++m_failures;
                QThread::msleep(5);
            }
        }) {}

    // Stops the probe; prints p50, p99 and the maximum of what it timed.
    void report(const char* during) {
        // The thread looks at the flag between reads, so the join waits for a read still under
        // way.
        m_stop = true;
        m_thread.join();
        std::sort(m_latencies.begin(), m_latencies.end());
        // Needs the sorted list. Of 400 reads, q 0.5 takes index 200 and q 0.99 index 396; with no
        // reads it gives 0.
        const auto at = [this](double q) {
            return m_latencies.empty()
                       ? 0.0
                       : m_latencies[std::min(m_latencies.size() - 1,
                                              size_t(q * double(m_latencies.size())))];
        };
        std::printf("  other clients' reads during %s: p50 %.1f ms, p99 %.1f ms, max %.1f ms "
                    "(%zu reads, %d failed)\n",
                    during, at(0.5), at(0.99), m_latencies.empty() ? 0.0 : m_latencies.back(),
                    m_latencies.size(), m_failures);
    }

private:
    std::atomic<bool> m_stop = false;
    std::vector<double> m_latencies;
    int m_failures = 0;
    // Declared last because members are initialised in this order: the thread starts using the
    // flag, the list and the count at once, so they must exist before it.
    std::thread m_thread;
};

// Pipelines the same read `count` times on one connection; after `waitMs` reads the answers.
// Returns how many came, in order, with status 200.
int pipelinedReads(const ServerProcess& server, int count, int waitMs) {
    QTcpSocket socket;
    socket.connectToHost(server.url().host(), quint16(server.url().port()));
    if (!socket.waitForConnected(10000))
        return 0;
    const QByteArray request =
        RawHttp::request(server.url(), "GET", boardQuery, {{"apikey", server.anonKey()}}, {}, true);
    // All copies of the request go into the socket as one block, without waiting for an answer in
    // between.
    socket.write(request.repeated(count));
    QElapsedTimer waited;
    waited.start();
    // No event loop runs on this thread, so queued bytes leave during such waiting calls. With
    // waitMs 0 the loop is skipped and the answers are read at once.
    while (waited.elapsed() < waitMs)
        socket.waitForBytesWritten(50);
    const QList<RawResponse> answers = RawHttp::readResponses(socket, count, 300000);
    return int(std::count_if(answers.cbegin(), answers.cend(),
                             [](const RawResponse& r) { return r.status == 200; }));
}

void pipelining(const ServerProcess& server, int connections, int reads, int waitMs,
                qint64 answerBytes) {
    const qint64 before = BenchWindows::residentBytes(server.processId());
    // One slot for each connection, written by that connection's thread alone and added up after
    // all have ended.
    std::vector<int> answered(size_t(connections), 0);
    std::vector<std::function<void()>> work;
    // The index is copied because the loop changes it while earlier threads may already run. The
    // rest is captured by reference and lives until peakMemoryWhile returns.
    for (int c = 0; c < connections; ++c)
        work.emplace_back([&, c] { answered[size_t(c)] = pipelinedReads(server, reads, waitMs); });
    QElapsedTimer timer;
    timer.start();
    const qint64 peak = peakMemoryWhile(server.processId(), work);
    int total = 0;
    for (int a : answered)
        total += a;
    std::printf("pipelining: %d connections x %d board reads (%.0f KB each), clients reading "
                "%s:\n  %d of %d answered; server memory %.0f MB before, peak %.0f MB (+%.0f MB); "
                "%.1f s\n",
                connections, reads, double(answerBytes) / 1024.0, waitMs ? "after 6 s" : "at once",
                total, connections * reads, megabytes(before), megabytes(peak),
                megabytes(peak - before), double(timer.elapsed()) / 1000.0);
}

// Connections that send a request a byte every 100 ms for `seconds`: half of them headers, half a
// body announced as 64 KB.
void slowClients(const ServerProcess& server, int connections, int seconds) {
    const qint64 before = BenchWindows::residentBytes(server.processId());
    // Starts before the slow clients connect, so its first reads may still meet an idle server.
    LatencyProbe probe(server.url(), server.anonKey());
    const std::vector<std::function<void()>> work{[&] {
        // The sockets are created inside the job because a QTcpSocket must be used on the thread
        // it belongs to.
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        std::vector<QByteArray> requests;
        for (int i = 0; i < connections; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(server.url().host(), quint16(server.url().port()));
            if (!socket->waitForConnected(10000))
                continue;
            // Connections alternate: even ones get the GET request, odd ones the PATCH.
            const bool body = i % 2;
            requests.push_back(body ? "PATCH /rest/v1/plotboard-settings?key=eq.a HTTP/1.1\r\n"
                                      "Content-Type: application/json\r\nContent-Length: 65536\r\n"
                                      "\r\n" +
                                          QByteArray(65536, ' ')
                                    : "GET " + boardQuery + " HTTP/1.1\r\nHost: x\r\n" +
                                          QByteArray(8000, 'x'));
            // Request and socket are added together and a failed connection adds neither, so the
            // same index fits both lists.
            sockets.push_back(std::move(socket));
        }
        // Ten rounds a second: 5 seconds make 50 rounds, each sending one byte on every open
        // connection.
        for (int tick = 0; tick < seconds * 10; ++tick) {
            for (size_t i = 0; i < sockets.size(); ++i) {
                sockets[i]->write(requests[i].mid(tick, 1));
                // Pushes the byte out without blocking, so one connection does not hold up the
                // others in the round.
                sockets[i]->waitForBytesWritten(0);
            }
            QThread::msleep(100);
        }
    }};
    const qint64 peak = peakMemoryWhile(server.processId(), work);
    std::printf("slow clients: %d connections dribbling a byte every 100 ms for %d s:\n",
                connections, seconds);
    probe.report("the slow clients");
    std::printf("  server memory %.0f MB before, peak %.0f MB\n", megabytes(before),
                megabytes(peak));
}

void hydration(const ServerProcess& server, int pages) {
    PageServer pageServer;
    QByteArray heavy = "<html><head><title>Heavy page</title></head><body><article>";
    // Stops with the block that reaches 4,900,000 bytes, which the report shows as 4.7 MB because
    // it divides by 1024 twice.
    while (heavy.size() < 4'900'000)
        heavy +=
            "<div class=\"para\"><p>Lorem ipsum <b>dolor</b> sit amet, <a href=\"/x\">link</a> "
            "consectetur &amp; adipiscing.</p></div>\n";
    pageServer.setPage(QStringLiteral("/heavy"), {200, "text/html; charset=utf-8", heavy, {}});
    QElapsedTimer timer;
    LatencyProbe probe(server.url(), server.anonKey());
    timer.start();
    int ingested = 0;
    // A single job makes the requests one after another. The count needs no lock, as it is read
    // after that job's thread has been joined.
    const std::vector<std::function<void()>> work{[&] {
        for (int i = 0; i < pages; ++i) {
            // The link is percent-encoded to keep its own characters from being read as form
            // syntax. In the numbers %2B stands for a plus, which a form would otherwise decode as
            // a space.
            const QByteArray form =
                "Body=" + QUrl::toPercentEncoding(pageServer.url("/heavy").toString()) +
                "&From=%2B15555550100&To=%2B15555550199&MessageSid=SMbench" +
                QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + QByteArray::number(i);
            const RawResponse answer = RawHttp::send(
                server.url(), "POST", "/api/sms",
                {{"Content-Type", "application/x-www-form-urlencoded"}}, form, 120000);
            ingested += answer.status == 200;
        }
    }};
    const qint64 peak = peakMemoryWhile(server.processId(), work);
    std::printf("hydration: %d pages of %.1f MB, one after another (%d ingested), %.1f s:\n", pages,
                megabytes(heavy.size()), ingested, double(timer.elapsed()) / 1000.0);
    probe.report("the hydrations");
    std::printf("  server memory peak %.0f MB\n", megabytes(peak));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ServerProcess server;
    if (!server.start()) {
        std::fprintf(stderr, "plotboard-server did not start: %s\n", qPrintable(server.error()));
        return 1;
    }
    std::printf("server: %s\n", qPrintable(ServerProcess::executable()));
    const Headers write{{"apikey", server.serviceKey()}, {"Content-Type", "application/json"}};
    RawHttp::send(server.url(), "POST", "/rest/v1/sms", write, BenchData::posts(2000, 300));
    RawHttp::send(server.url(), "POST", "/rest/v1/plotboard-articles", write,
                  BenchData::articles(300));
    // Gives the probe's small settings read some rows to return.
    RawHttp::send(server.url(), "POST", "/rest/v1/plotboard-settings", write,
                  R"([{"key":"stream_title","value":"Bench"},{"key":"a","value":"b"}])");
    // One read after seeding measures the size of the answer, which is used in the printed report
    // alone.
    const qint64 answerBytes =
        RawHttp::send(server.url(), "GET", boardQuery, {{"apikey", server.anonKey()}}).body.size();

    // The same 1,000 reads twice, so the two memory figures differ by whether the clients wait
    // before reading.
    pipelining(server, 5, 200, 0, answerBytes);
    pipelining(server, 5, 200, 6000, answerBytes);
    slowClients(server, 200, 5);
    hydration(server, 10);
    return 0;
}
