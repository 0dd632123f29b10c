#pragma once

#include "rawhttp.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <array>

// The app's requests to its backend, as a bench client makes them: one at a time, blocking, each
// on a fresh connection, so many clients can run on threads of their own. A board load is the
// app's three reads; writes are the app's own (a post's placement, a row's title) and a message as
// the SMS provider delivers it.
class AppClient {
public:
    enum class Request { boardLoad, postMove, rowRename, messageDelivery };
    // The app's mix: mostly board loads (every reload), then moves, messages and renames.
    static constexpr std::array<Request, 20> mix{
        Request::boardLoad, Request::postMove, Request::boardLoad, Request::messageDelivery,
        Request::boardLoad, Request::postMove, Request::boardLoad, Request::rowRename,
        Request::boardLoad, Request::postMove, Request::boardLoad, Request::messageDelivery,
        Request::boardLoad, Request::postMove, Request::boardLoad, Request::rowRename,
        Request::boardLoad, Request::postMove, Request::boardLoad, Request::messageDelivery};
    static const char* name(Request request);

    static const QByteArray postsRead;
    static const QByteArray metadataRead;
    static const QByteArray articlesRead;

    AppClient(QUrl server, QByteArray anonKey, int timeoutMs = 10000);

    // The posts, the rows' titles and the articles, one after another: the first answer that is
    // not 200, else the last.
    RawResponse loadBoard() const;
    // Writes the post's whole placement as the app does: in `rowLabel` at `position`.
    RawResponse movePost(qint64 id, const QString& rowLabel, qint64 position) const;
    RawResponse renameRow(const QString& label, const QString& title) const;
    // A text message whose body is `link`, as the SMS provider posts it to the webhook.
    RawResponse deliverMessage(const QString& messageSid, const QUrl& link) const;

private:
    RawResponse read(const QByteArray& target) const;
    RawResponse write(const QByteArray& method, const QByteArray& target,
                      const QByteArray& body) const;

    QUrl m_server;
    QByteArray m_key;
    int m_timeoutMs;
};
