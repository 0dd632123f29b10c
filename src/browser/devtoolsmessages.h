#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

// The DevTools endpoint's messages as the browser bridge reads them. Reading never throws: a
// message of another shape is absent.
namespace DevToolsBrowser {

struct Page {
    QString id;
    QString url;
    QUrl webSocketDebuggerURL;
};

// The first page target of a /json/list answer.
std::optional<Page> firstPage(const QByteArray& targetList);
// The web-socket message when it answers the command with this id.
std::optional<QJsonObject> answerTo(const QString& message, int id);
// The error text of a command's answer, when it reports one.
std::optional<QString> commandError(const QJsonObject& answer);

} // namespace DevToolsBrowser
