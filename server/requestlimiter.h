#pragma once

#include <QTcpServer>

// A listening socket for the HTTP server that bounds what one client can make it hold: a request
// larger than maxRequestBytes is answered 413 and the connection closed, and a connection idle
// for idleTimeoutMs is dropped. The HTTP library itself would buffer any body whole.
class RequestLimiter : public QTcpServer {
    Q_OBJECT

public:
    RequestLimiter(qint64 maxRequestBytes, int idleTimeoutMs, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    qint64 m_maxRequestBytes;
    int m_idleTimeoutMs;
};
