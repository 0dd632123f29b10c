#pragma once

#include "cancellation.h"
#include "clock.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <array>

class QWebSocket;

// Listens to the backend's row changes over its realtime web socket: one channel for every table
// the app reads, heartbeats, and reconnection after growing pauses when the socket drops. It only
// says which table changed; the refresh loops stay the source of truth and fall back to polling
// whenever the feed is not live (a backend without the endpoint, a dropped connection).
class ChangeFeed : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 heartbeatPeriodMs = 25000;
    static constexpr qint64 joinTimeoutMs = 10000;
    // Pauses before the 1st, 2nd, ... reconnection; the last repeats.
    static constexpr std::array<qint64, 5> reconnectPausesMs = {1000, 2000, 5000, 10000, 30000};

    explicit ChangeFeed(Clock* clock, QObject* parent = nullptr);
    ~ChangeFeed() override;

    // Connects to a project (its address and key) until stop().
    void start(const QString& projectURL, const QString& key);
    void stop();

    bool isLive() const { return m_live; }
    // Why the feed is or is not live, for the person looking at the indicator.
    QString statusText() const { return m_statusText; }

signals:
    void tableChanged(const QString& table);
    // Joined again after a drop: changes made meanwhile were not heard.
    void rejoined();
    void stateChanged();

private:
    void connectSocket();
    void received(const QString& text);
    void dropped();
    void setState(bool live, const QString& statusText);
    QCoro::Task<> keepAlive(CancellationToken token, quint64 generation);
    QCoro::Task<> reconnectLater(CancellationToken token, qint64 pauseMs);
    QString nextRef() { return QString::number(++m_ref); }

    Clock* m_clock;
    QUrl m_url;
    QString m_key;
    QPointer<QWebSocket> m_socket;
    CancellationToken m_token;       // ends everything at stop()
    CancellationToken m_connection;  // ends the current connection's timers
    quint64 m_generation = 0;        // counts connections
    quint64 m_droppedGeneration = 0; // the last connection whose end was handled
    quint64 m_ref = 0;
    QString m_joinRef;
    bool m_heartbeatOwed = false;
    bool m_live = false;
    bool m_everJoined = false;
    int m_failures = 0;
    QString m_statusText;
};
