#include "realtimemessage.h"

#include "tableschema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <stdexcept>

namespace {

bool isRef(const QJsonValue& value) {
    return value.isString() || value.isNull() || value.isUndefined();
}

std::invalid_argument refused(const QString& reason) {
    return std::invalid_argument(reason.toStdString());
}

} // namespace

std::optional<RealtimeMessage> RealtimeMessage::parse(const QByteArray& text, QString* error) {
    const auto fail = [error](const QString& why) -> std::optional<RealtimeMessage> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return fail(QStringLiteral("A message must be a JSON object."));
    const QJsonObject object = document.object();
    RealtimeMessage message;
    const QJsonValue topic = object.value(u"topic");
    const QJsonValue event = object.value(u"event");
    const QJsonValue payload = object.value(u"payload");
    if (!topic.isString() || topic.toString().isEmpty())
        return fail(QStringLiteral("“topic” must be a text."));
    if (!event.isString() || event.toString().isEmpty())
        return fail(QStringLiteral("“event” must be a text."));
    if (!payload.isObject() && !payload.isUndefined() && !payload.isNull())
        return fail(QStringLiteral("“payload” must be an object."));
    if (!isRef(object.value(u"ref")) || !isRef(object.value(u"join_ref")))
        return fail(QStringLiteral("“ref” and “join_ref” must be texts."));
    message.topic = topic.toString();
    message.event = event.toString();
    message.payload = payload.toObject();
    if (object.value(u"ref").isString())
        message.ref = object.value(u"ref");
    if (object.value(u"join_ref").isString())
        message.joinRef = object.value(u"join_ref");
    return message;
}

QByteArray RealtimeMessage::toJson() const {
    QJsonObject object{{QStringLiteral("topic"), topic},
                       {QStringLiteral("event"), event},
                       {QStringLiteral("payload"), payload},
                       {QStringLiteral("ref"), ref}};
    if (!joinRef.isNull())
        object.insert(QStringLiteral("join_ref"), joinRef);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

RealtimeMessage RealtimeMessage::reply(const QString& status, const QJsonObject& response) const {
    RealtimeMessage answer;
    answer.topic = topic;
    answer.event = QStringLiteral("phx_reply");
    answer.payload = {{QStringLiteral("status"), status}, {QStringLiteral("response"), response}};
    answer.ref = ref;
    answer.joinRef = joinRef;
    return answer;
}

bool ChangeSubscription::matches(const QString& changedTable, const QString& type) const {
    return (table.isEmpty() || table == changedTable) && (event == u"*" || event == type);
}

QJsonObject ChangeSubscription::toJson() const {
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("event"), event},
                       {QStringLiteral("schema"), schema}};
    if (!table.isEmpty())
        object.insert(QStringLiteral("table"), table);
    if (!filter.isEmpty())
        object.insert(QStringLiteral("filter"), filter);
    return object;
}

QList<ChangeSubscription> ChangeSubscription::fromJoin(const QJsonObject& payload, qint64& nextID) {
    const QJsonValue changes = payload.value(u"config").toObject().value(u"postgres_changes");
    if (changes.isUndefined() || changes.isNull())
        return {};
    if (!changes.isArray())
        throw refused(QStringLiteral("postgres_changes must be a list."));
    // A join is small; one that asks for thousands of bindings is not a client of ours.
    constexpr qsizetype maxSubscriptions = 100;
    const QJsonArray list = changes.toArray();
    if (list.size() > maxSubscriptions)
        throw refused(QStringLiteral("Too many subscriptions in one join."));
    QList<ChangeSubscription> subscriptions;
    for (const QJsonValue& item : list) {
        if (!item.isObject())
            throw refused(QStringLiteral("Each subscription must be an object."));
        const QJsonObject object = item.toObject();
        ChangeSubscription subscription;
        subscription.event = object.value(u"event").toString();
        subscription.schema = object.value(u"schema").toString(QStringLiteral("public"));
        const QJsonValue table = object.value(u"table");
        subscription.table = table.toString();
        if (subscription.table == u"*")
            subscription.table.clear();
        static const QStringList events = {"*", "INSERT", "UPDATE", "DELETE"};
        if (!events.contains(subscription.event))
            throw refused(QStringLiteral("Unknown event “%1”.").arg(subscription.event));
        if (subscription.schema != u"public")
            throw refused(QStringLiteral("Unknown schema “%1”.").arg(subscription.schema));
        if (!table.isUndefined() && !table.isString())
            throw refused(QStringLiteral("“table” must be a text."));
        const TableSchema* schema =
            subscription.table.isEmpty() ? nullptr : Schema::table(subscription.table);
        if (!subscription.table.isEmpty() && !schema)
            throw refused(QStringLiteral("Unknown table “%1”.").arg(subscription.table));
        const QJsonValue filter = object.value(u"filter");
        if (!filter.isUndefined() && !filter.isNull()) {
            // Only equality: "column=eq.value".
            subscription.filter = filter.toString();
            const qsizetype equals = subscription.filter.indexOf(QStringLiteral("=eq."));
            if (!filter.isString() || equals <= 0)
                throw refused(QStringLiteral("Only filters of the form column=eq.value are "
                                             "supported."));
            subscription.filterColumn = subscription.filter.left(equals);
            subscription.filterValue = subscription.filter.mid(equals + 4);
            if (!schema || !schema->column(subscription.filterColumn))
                throw refused(QStringLiteral("A filter needs a table and one of its columns."));
        }
        subscription.id = nextID++;
        subscriptions << subscription;
    }
    return subscriptions;
}
