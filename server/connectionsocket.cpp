/*
 * Moves bytes between a non-blocking socket and its owner, driven by two Qt notifiers. Arriving
 * bytes are announced by readyRead() and pulled with read(); write() queues output, which flush()
 * sends at once as far as it can and finishes when the write notifier fires. updateNotifiers()
 * derives both notifiers from the queue and the reading flags, so it has to run after these
 * change. abort() closes a live connection and emits closed(), leaving the descriptor at -1 as the
 * mark for closed.
 */
#include "connectionsocket.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

#ifdef MSG_NOSIGNAL
constexpr int sendFlags = MSG_NOSIGNAL; // a peer that went away is an error, not a signal
#else
constexpr int sendFlags = 0;
#endif

} // namespace

ConnectionSocket::ConnectionSocket(int descriptor, QByteArray received, QObject* parent)
    : QObject(parent)
    , m_descriptor(descriptor)
    , m_received(std::move(received))
    , m_readNotifier(new QSocketNotifier(descriptor, QSocketNotifier::Read, this))
    , m_writeNotifier(new QSocketNotifier(descriptor, QSocketNotifier::Write, this)) {
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
#ifdef SO_NOSIGPIPE
    const int on = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    // An idle socket is nearly always writable, so this notifier would fire without pause on an
    // empty queue. updateNotifiers() turns it on only while bytes wait.
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &ConnectionSocket::readyRead);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] {
        if (flush())
            emit bytesWritten();
    });
}

ConnectionSocket::~ConnectionSocket() {
    // The notifiers let go of the descriptor before it is closed.
    delete m_readNotifier;
    delete m_writeNotifier;
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

QByteArray ConnectionSocket::read(qint64 maxBytes) {
    // Bytes handed to the constructor are older than what the system holds, so they go out first
    // to keep the stream in order.
    if (!m_received.isEmpty()) {
        const QByteArray bytes = m_received.first(std::min<qint64>(maxBytes, m_received.size()));
        m_received.remove(0, bytes.size());
        return bytes;
    }
    if (m_atEnd || m_descriptor < 0)
        return {};
    QByteArray bytes(maxBytes, Qt::Uninitialized);
    ssize_t count = -1;
    do
        count = ::recv(m_descriptor, bytes.data(), size_t(maxBytes), 0);
    while (count < 0 && errno == EINTR);
    if (count > 0) {
        bytes.truncate(count);
        return bytes;
    }
    // A count of 0 means the peer shut its sending side, and a hard error is treated alike. The
    // read notifier must go off then, because a socket at its end stays readable and would fire
    // again and again. Writing goes on.
    if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        m_atEnd = true;
        updateNotifiers();
    }
    return {};
}

void ConnectionSocket::setReading(bool reading) {
    m_reading = reading;
    updateNotifiers();
}

void ConnectionSocket::write(QByteArrayView bytes) {
    if (m_descriptor < 0 || m_closing)
        return;
    m_unsent.append(bytes);
    flush();
}

void ConnectionSocket::closeAfterWriting() {
    m_closing = true;
    if (bytesToWrite() == 0)
        abort();
}

void ConnectionSocket::abort() {
    if (m_descriptor < 0)
        return;
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    ::close(m_descriptor);
    m_descriptor = -1;
    m_unsent.clear();
    m_sent = 0;
    emit closed();
}

// Sends what the operating system takes now; false when the connection failed.
bool ConnectionSocket::flush() {
    while (m_descriptor >= 0 && m_sent < m_unsent.size()) {
        const ssize_t count = ::send(m_descriptor, m_unsent.constData() + m_sent,
                                     size_t(m_unsent.size() - m_sent), sendFlags);
        if (count > 0) {
            m_sent += count;
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            abort(); // the peer is gone: nothing more can reach it
            return false;
        }
    }
    if (m_sent == m_unsent.size()) {
        m_unsent.clear();
        m_sent = 0;
    } else if (m_sent > 1024 * 1024) {
        // Sent bytes stay at the front until they pass 1 MiB, which spares a removal after each
        // partial send. With 3 MiB queued and 2 MiB sent, 1 MiB remains and m_sent restarts at 0.
        m_unsent.remove(0, m_sent);
        m_sent = 0;
    }
    updateNotifiers();
    // Completes a closeAfterWriting() that found bytes still queued.
    if (m_closing && bytesToWrite() == 0) {
        abort();
        return false;
    }
    return true;
}

void ConnectionSocket::updateNotifiers() {
    if (m_descriptor < 0)
        return;
    m_readNotifier->setEnabled(m_reading && !m_atEnd);
    m_writeNotifier->setEnabled(bytesToWrite() > 0);
}
