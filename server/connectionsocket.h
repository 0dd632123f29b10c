#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

// An accepted TCP connection as a plain descriptor. QTcpSocket closes the whole connection as
// soon as the peer shuts its sending side, so a client that half-closes after its last request
// would get none of the answers it is owed; this keeps writing until the answers are out.
// Reading can be paused: what arrives meanwhile stays with the operating system.
class ConnectionSocket : public QObject {
    Q_OBJECT

public:
    // Owns `descriptor` from now on; `received` is what was read from it before.
    ConnectionSocket(int descriptor, QByteArray received, QObject* parent = nullptr);
    ~ConnectionSocket() override;

    // Up to maxBytes of what arrived; empty when nothing waits (atEnd() tells whether more may).
    QByteArray read(qint64 maxBytes);
    // The peer sends nothing more (it half-closed or went away).
    bool atEnd() const { return m_atEnd && m_received.isEmpty(); }
    void setReading(bool reading);

    void write(QByteArrayView bytes);
    qint64 bytesToWrite() const { return m_unsent.size() - m_sent; }
    bool isOpen() const { return m_descriptor >= 0; }
    // Closes once every byte written has gone out.
    void closeAfterWriting();
    void abort();

signals:
    void readyRead();
    void bytesWritten();
    void closed();

private:
    bool flush();
    void updateNotifiers();

    int m_descriptor;
    QByteArray m_received;
    QByteArray m_unsent;
    qsizetype m_sent = 0;
    bool m_reading = true;
    bool m_atEnd = false;
    bool m_closing = false;
    QSocketNotifier* m_readNotifier;
    QSocketNotifier* m_writeNotifier;
};
