/*
 * Picks the needed values out of DevTools JSON without throwing. Qt's JSON classes return empty
 * objects, arrays or defaults for malformed or missing parts, and the functions build on that.
 */
#include "devtoolsmessages.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace DevToolsBrowser {

std::optional<Page> firstPage(const QByteArray& targetList) {
    const QJsonArray targets = QJsonDocument::fromJson(targetList).array();
    for (const QJsonValue& value : targets) {
        const QJsonObject target = value.toObject();
        // The list also holds targets of other types, such as workers, which are skipped; the
        // first page in the browser's order wins.
        if (target.value(QStringLiteral("type")).toString() != u"page")
            continue;
        return Page{target.value(QStringLiteral("id")).toString(),
                    target.value(QStringLiteral("url")).toString(),
                    QUrl(target.value(QStringLiteral("webSocketDebuggerUrl")).toString())};
    }
    return std::nullopt;
}

std::optional<QJsonObject> answerTo(const QString& message, int id) {
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    // Events carry no id and so read as -1, which keeps them from matching a command's id such as
    // 1.
    if (object.value(QStringLiteral("id")).toInt(-1) != id)
        return std::nullopt;
    return object;
}

std::optional<QString> commandError(const QJsonObject& answer) {
    const QJsonValue error = answer.value(QStringLiteral("error"));
    // An error object without a message still counts as an error and gets the general text.
    if (!error.isObject())
        return std::nullopt;
    return error.toObject()
        .value(QStringLiteral("message"))
        .toString(QStringLiteral("Chrome could not be controlled."));
}

} // namespace DevToolsBrowser
