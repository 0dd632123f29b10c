/*
 * Converts messages between JSON text and their two wire forms, an object for v1 and an array of
 * five for v2, and reads the payload of a join into subscriptions that can be tested against row
 * changes. Bad input to parse gives an empty result and a reason, while fromJoin throws
 * std::invalid_argument, so one bad entry refuses the whole join. A filter's value is converted to
 * the stored form of its column once, at the join, and filterPasses only compares it afterwards.
 */
#include "realtimemessage.h"

#include "columnvalue.h"
#include "postgresterror.h"
#include "tableschema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <stdexcept>

namespace {

// The text "1" is a ref, the number 1 is not. Undefined is accepted because an object message may
// leave the member out.
bool isRef(const QJsonValue& value) {
    return value.isString() || value.isNull() || value.isUndefined();
}

// The reason ends up in the error reply to the client, so it should be worded for a reader there.
std::invalid_argument refused(const QString& reason) {
    return std::invalid_argument(reason.toStdString());
}

} // namespace

// No vsn at all means 1.0.0, and the last one wins when it is repeated. Values are compared as
// written, without percent decoding; an empty "vsn=" is an unknown version.
std::optional<RealtimeMessage::Version> RealtimeMessage::versionFromQuery(const QString& query) {
    QString version = QStringLiteral("1.0.0");
    for (const QString& pair : query.split(u'&', Qt::SkipEmptyParts)) {
        if (pair.startsWith(u"vsn="))
            version = pair.mid(4);
    }
    if (version == u"1.0.0")
        return Version::v1;
    if (version == u"2.0.0")
        return Version::v2;
    return std::nullopt;
}

// The version must be the one the connection was opened with, since neither form is accepted in
// place of the other.
std::optional<RealtimeMessage> RealtimeMessage::parse(const QByteArray& text, Version version,
                                                      QString* error) {
    const auto fail = [error](const QString& why) -> std::optional<RealtimeMessage> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    QJsonValue topic, event, payload, ref, joinRef;
    if (version == Version::v1) {
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            return fail(QStringLiteral("A message must be a JSON object."));
        const QJsonObject object = document.object();
        // A missing member reads as undefined, which the checks below tell apart from a value of
        // the wrong type.
        topic = object.value(u"topic");
        event = object.value(u"event");
        payload = object.value(u"payload");
        ref = object.value(u"ref");
        joinRef = object.value(u"join_ref");
    } else {
        if (parseError.error != QJsonParseError::NoError || !document.isArray() ||
            document.array().size() != 5)
            return fail(QStringLiteral("A message must be a JSON array of five members."));
        const QJsonArray array = document.array();
        joinRef = array.at(0);
        ref = array.at(1);
        topic = array.at(2);
        event = array.at(3);
        payload = array.at(4);
    }
    RealtimeMessage message;
    if (!topic.isString() || topic.toString().isEmpty())
        return fail(QStringLiteral("“topic” must be a text."));
    if (!event.isString() || event.toString().isEmpty())
        return fail(QStringLiteral("“event” must be a text."));
    if (!payload.isObject() && !payload.isUndefined() && !payload.isNull())
        return fail(QStringLiteral("“payload” must be an object."));
    if (!isRef(ref) || !isRef(joinRef))
        return fail(QStringLiteral("“ref” and “join_ref” must be texts."));
    message.topic = topic.toString();
    message.event = event.toString();
    // A null or absent payload becomes an empty object here, so readers of the message need no
    // special case.
    message.payload = payload.toObject();
    // Only texts are copied. An undefined value must not get into a message, because inserting one
    // into a QJsonObject removes the key.
    if (ref.isString())
        message.ref = ref;
    if (joinRef.isString())
        message.joinRef = joinRef;
    return message;
}

// The array has all five places filled, with null where there is no ref, because position is what
// gives a member its meaning.
QByteArray RealtimeMessage::toJson(Version version) const {
    if (version == Version::v2)
        return QJsonDocument(QJsonArray{joinRef, ref, topic, event, payload})
            .toJson(QJsonDocument::Compact);
    QJsonObject object{{QStringLiteral("topic"), topic},
                       {QStringLiteral("event"), event},
                       {QStringLiteral("payload"), payload},
                       {QStringLiteral("ref"), ref}};
    // The object form leaves out a null join_ref, whereas ref is written even when it is null.
    if (!joinRef.isNull())
        object.insert(QStringLiteral("join_ref"), joinRef);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Topic, ref and join_ref are carried over so that the client can match the answer to its request.
// An empty success has the payload {"status":"ok","response":{}}.
RealtimeMessage RealtimeMessage::reply(const QString& status, const QJsonObject& response) const {
    RealtimeMessage answer;
    answer.topic = topic;
    answer.event = QStringLiteral("phx_reply");
    answer.payload = {{QStringLiteral("status"), status}, {QStringLiteral("response"), response}};
    answer.ref = ref;
    answer.joinRef = joinRef;
    return answer;
}

// An empty table stands for all tables. The schema needs no test here, since fromJoin admits only
// "public".
bool ChangeSubscription::matches(const QString& changedTable, const QString& type) const {
    return (table.isEmpty() || table == changedTable) && (event == u"*" || event == type);
}

// A null on either side fails, as null equals nothing in SQL.
bool ChangeSubscription::filterPasses(ColumnType type, const QVariant& stored) const {
    if (stored.isNull() || filterStored.isNull())
        return false;
    // Numbers are compared by value, not by spelling. Large integers stay exact as 64-bit values:
    // 9007199254740993 and 9007199254740992 differ here but would be equal as doubles.
    switch (type) {
    case ColumnType::bigint:
        return stored.toLongLong() == filterStored.toLongLong();
    case ColumnType::float8:
        return stored.toDouble() == filterStored.toDouble();
    default:
        return stored.toString() == filterStored.toString();
    }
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

// Without postgres_changes the list is empty and the join can still succeed. The caller's counter
// runs on from join to join, so ids do not repeat; a throw halfway leaves it advanced.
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
        // An event that is absent or not a text reads as empty and is refused by the list of
        // events below; a schema in that state falls back to "public".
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
        // The original value is tested because toString has already turned a number into an empty
        // text, which would otherwise mean every table. An explicit null is refused too.
        if (!table.isUndefined() && !table.isString())
            throw refused(QStringLiteral("“table” must be a text."));
        // A null schema means every table, and a filter is then refused below because it has no
        // column to refer to.
        const TableSchema* schema =
            subscription.table.isEmpty() ? nullptr : Schema::table(subscription.table);
        if (!subscription.table.isEmpty() && !schema)
            throw refused(QStringLiteral("Unknown table “%1”.").arg(subscription.table));
        const QJsonValue filter = object.value(u"filter");
        if (!filter.isUndefined() && !filter.isNull()) {
            // Only equality: "column=eq.value".
            subscription.filter = filter.toString();
            // Zero or less covers both a missing "=eq." (-1) and an empty column name (0). Only
            // the first match splits, so a value may itself contain "=eq.".
            const qsizetype equals = subscription.filter.indexOf(QStringLiteral("=eq."));
            if (!filter.isString() || equals <= 0)
                throw refused(QStringLiteral("Only filters of the form column=eq.value are "
                                             "supported."));
            subscription.filterColumn = subscription.filter.left(equals);
            // For "id=eq.42" equals is 2: the column is the first two characters, and the value
            // starts at 2 + 4 = 6, giving "42".
            subscription.filterValue = subscription.filter.mid(equals + 4);
            const ColumnSchema* column =
                schema ? schema->column(subscription.filterColumn) : nullptr;
            if (!column)
                throw refused(QStringLiteral("A filter needs a table and one of its columns."));
            // The limit counts UTF-8 bytes, not characters, so "é" counts as two.
            if (subscription.filterValue.toUtf8().size() > maxFilterValueBytes)
                throw refused(QStringLiteral("Filter value too long (over %1 bytes).")
                                  .arg(maxFilterValueBytes));
            // Converting now means a value its column cannot hold refuses the join instead of
            // silently matching nothing. The error is rethrown as std::invalid_argument, the type
            // that RealtimeHub::join catches.
            try {
                subscription.filterStored =
                    ColumnValue::fromText(*column, subscription.filterValue);
            } catch (const PostgrestError& error) {
                throw refused(error.message());
            }
        }
        // The id is taken last, so an entry that fails a check uses none.
        subscription.id = nextID++;
        subscriptions << subscription;
    }
    return subscriptions;
}
