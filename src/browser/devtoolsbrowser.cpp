/*
 * Talks to a browser's DevTools endpoint, over HTTP to look up targets and over a web socket to
 * send a command. Requests go through get(), which turns a network failure or a non-2xx status
 * into one PlotboardError, so callers need to catch only that type. Navigation first picks a page
 * from the target list, then sends the command to that page's own socket, waits for the matching
 * answer and finally activates the page. No state is kept between calls.
 */
#include "devtoolsbrowser.h"

#include "chromecontroller.h"
#include "httpclient.h"
#include "networkerror.h"
#include "plotboarderror.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebSocket>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorowebsocket.h>

#include <chrono>

namespace DevToolsBrowser {

namespace {

constexpr int timeoutMs = 5000;

QUrl endpoint(quint16 port, const QString& path) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    url.setPath(path);
    return url;
}

// Throws notControllable when the request fails and also when the status is missing or outside 200
// to 299, so a port held by a server that lacks these paths counts as no browser.
QCoro::Task<QByteArray> get(quint16 port, QString path) {
    QNetworkRequest request(endpoint(port, path));
    request.setTransferTimeout(timeoutMs);
    HttpClient::Response response;
    try {
        response = co_await HttpClient::send(request, "GET");
    } catch (const NetworkError&) {
        throw PlotboardError::appleScript(ChromeController::notControllable);
    }
    if (!response.status || *response.status < 200 || *response.status > 299)
        throw PlotboardError::appleScript(ChromeController::notControllable);
    co_return response.body;
}

// Tests the host name alone, without resolving it. The IPv6 address is accepted with or without
// brackets.
bool isLoopback(const QUrl& url) {
    const QString host = url.host();
    return host == u"127.0.0.1" || host == u"localhost" || host == u"::1" || host == u"[::1]";
}

// Waits for the answer to one DevTools command.
class CommandReply : public QObject {
    Q_OBJECT

public:
    // Must be created before the command is sent, so that the answer finds the handler connected.
    // Messages without this id, such as DevTools events, are passed over and the wait goes on.
    CommandReply(QWebSocket* socket, int id) {
        connect(socket, &QWebSocket::textMessageReceived, this, [this, id](const QString& text) {
            const std::optional<QJsonObject> message = answerTo(text, id);
            if (!message)
                return;
            answer = *message;
            emit arrived();
        });
        // A closed socket ends the wait at once instead of letting it run to the timeout; `answer`
        // is then still empty, which is how the caller tells the two apart.
        connect(socket, &QWebSocket::disconnected, this, &CommandReply::arrived);
    }

    QJsonObject answer;

signals:
    void arrived();
};

} // namespace

QCoro::Task<Page> activePage(quint16 port) {
    const QByteArray list = co_await get(port, QStringLiteral("/json/list"));
    std::optional<Page> page = firstPage(list);
    if (!page)
        throw PlotboardError::appleScript(ChromeController::noWindow);
    co_return *page;
}

QCoro::Task<> navigate(quint16 port, QUrl url) {
    const Page page = co_await activePage(port);
    // The socket address comes from the endpoint's own answer, so it is checked before connecting:
    // another host or another scheme than ws is refused.
    if (!isLoopback(page.webSocketDebuggerURL) || page.webSocketDebuggerURL.scheme() != u"ws")
        throw PlotboardError::appleScript(
            QStringLiteral("Chrome offered a debugging address that is not on this machine."));

    // No Origin header: the browser refuses web-socket connections that carry one.
    QWebSocket socket(QString(), QWebSocketProtocol::VersionLatest);
    const bool opened = co_await qCoro(socket).open(page.webSocketDebuggerURL,
                                                    std::chrono::milliseconds(timeoutMs));
    if (!opened)
        throw PlotboardError::appleScript(QStringLiteral("Chrome could not be controlled."));

    // The id given here must equal the "id" in the command below, since it is what pairs the
    // answer with it. One command per socket makes a fixed 1 enough.
    CommandReply reply(&socket, 1);
    const QJsonObject command{
        {QStringLiteral("id"), 1},
        {QStringLiteral("method"), QStringLiteral("Page.navigate")},
        {QStringLiteral("params"),
         QJsonObject{{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}}}};
    socket.sendTextMessage(
        QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));
    // Holds no value when the timeout passes first. A disconnect does give a value, hence the
    // extra test for an empty answer below.
    const auto arrived =
        co_await qCoro(&reply, &CommandReply::arrived, std::chrono::milliseconds(timeoutMs));
    socket.close();
    if (!arrived || reply.answer.isEmpty())
        throw PlotboardError::appleScript(QStringLiteral("Chrome could not be controlled."));
    if (const std::optional<QString> error = commandError(reply.answer))
        throw PlotboardError::appleScript(*error);

    // Activation comes last, so a page whose navigation was refused is not brought forward. If
    // this request fails, the call throws although the navigation command has already been
    // accepted.
    co_await get(port, QStringLiteral("/json/activate/") +
                           QString::fromLatin1(QUrl::toPercentEncoding(page.id)));
}

// Any 2xx answer is enough; the body is not looked at. browserPath() is the one that tells which
// browser it is.
QCoro::Task<bool> isAnswering(quint16 port) {
    try {
        co_await get(port, QStringLiteral("/json/version"));
        co_return true;
    } catch (const PlotboardError&) {
        co_return false;
    }
}

QCoro::Task<std::optional<QString>> browserPath(quint16 port) {
    QByteArray version;
    try {
        version = co_await get(port, QStringLiteral("/json/version"));
    } catch (const PlotboardError&) {
        co_return std::nullopt;
    }
    const QUrl target(QJsonDocument::fromJson(version)
                          .object()
                          .value(QStringLiteral("webSocketDebuggerUrl"))
                          .toString());
    // A body that is not JSON or lacks the key gives an empty string, and a QUrl made from that is
    // invalid, so it ends here as none.
    if (!target.isValid() || !isLoopback(target))
        co_return std::nullopt;
    co_return target.path();
}

// False both when nothing answers and when the browser has no page yet, which lets a caller poll
// it while a browser starts.
QCoro::Task<bool> hasPage(quint16 port) {
    try {
        co_await activePage(port);
        co_return true;
    } catch (const PlotboardError&) {
        co_return false;
    }
}

} // namespace DevToolsBrowser

#include "devtoolsbrowser.moc"
