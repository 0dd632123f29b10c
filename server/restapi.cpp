/*
 * Answers PostgREST-style requests by turning them into store calls. A request passes the key
 * check, then is routed by path to a board function or by method to a table operation, which
 * resolves names against the schema, checks what the caller's role may write, and only then
 * touches the store. Helpers and operations refuse by throwing PostgrestError, which handle()
 * turns into the error reply. Reads may be served from a cache tied to the store's data version.
 */
#include "restapi.h"

#include "answerencoding.h"
#include "boardfunctions.h"
#include "boardstore.h"
#include "columnvalue.h"
#include "postgresterror.h"
#include "postgrestquery.h"
#include "readcache.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {

// Compares secrets in time independent of where they differ.
bool sameKey(QByteArrayView a, QByteArrayView b) {
    // Keys of different lengths are unequal at once. For equal lengths the loop visits every byte
    // and ORs the differences together, so one differing bit anywhere leaves the result nonzero.
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

HttpReply unauthorized(const char* message, const char* hint) {
    const QJsonObject body{{QStringLiteral("message"), QString::fromLatin1(message)},
                           {QStringLiteral("hint"), QString::fromLatin1(hint)}};
    return HttpReply::json(401, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

HttpReply errorReply(const PostgrestError& error) {
    return HttpReply::json(error.status(), error.toJson());
}

// Throws rather than returning null, so callers can use the reference unchecked. It points into
// the schema's static table list and stays valid for the life of the program.
const TableSchema& tableNamed(const QString& name) {
    const TableSchema* table = Schema::table(name);
    if (!table)
        throw PostgrestError(
            404, QStringLiteral("PGRST205"),
            QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(name));
    return *table;
}

// The header may carry several preferences, as in "count=none, return=representation", so each
// part is trimmed and compared by itself. The comparison is exact and case-sensitive.
bool prefersRepresentation(const HttpRequest& request) {
    for (const QByteArray& part : request.header("Prefer").split(',')) {
        if (part.trimmed() == "return=representation")
            return true;
    }
    return false;
}

// The result is either an array or an object, so callers need only test which of the two they
// have. An empty body is refused like malformed JSON.
QJsonValue parseBody(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (body.trimmed().isEmpty() || error.error != QJsonParseError::NoError)
        throw PostgrestError(400, QStringLiteral("PGRST102"),
                             QStringLiteral("Empty or invalid json"));
    if (document.isArray())
        return document.array();
    return document.object();
}

const ColumnSchema& bodyColumn(const TableSchema& table, const QString& name) {
    const ColumnSchema* column = table.column(name);
    if (!column)
        throw PostgrestError(
            400, QStringLiteral("PGRST204"),
            QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                .arg(name, table.name));
    return *column;
}

// What the anon key may write, as the hosted project's grants and policies allow it.
const QStringList* anonWritableColumns(const QString& table, const QByteArray& method) {
    static const QStringList placement = {"row_label", "row_position", "location", "grid_section",
                                          "users"};
    static const QStringList setting = {"key", "value"};
    static const QStringList adRead = {"company", "content", "color"};
    // Posts can be changed but not inserted with the anon key: a POST to sms falls through to the
    // null at the end, which checkAnonWrite takes as a refusal.
    if (table == u"sms" && method == "PATCH")
        return &placement;
    if (table == u"plotboard-settings" && (method == "PATCH" || method == "POST"))
        return &setting;
    if (table == u"ad_read_content" && (method == "PATCH" || method == "POST"))
        return &adRead;
    return nullptr;
}

// The one table whose rows the anon key may delete: the crew edits the sponsors' reads.
bool anonDeletes(const QString& table) {
    return table == u"ad_read_content";
}

PostgrestError permissionDenied(const QString& table) {
    return PostgrestError(401, QStringLiteral("42501"),
                          QStringLiteral("permission denied for table %1").arg(table));
}

// One column outside the list refuses the whole write. An anon PATCH of sms with location and
// content fails because content is not listed, and location is not written either.
void checkAnonWrite(const QString& table, const QByteArray& method, const QStringList& columns) {
    const QStringList* allowed = anonWritableColumns(table, method);
    if (!allowed)
        throw permissionDenied(table);
    for (const QString& column : columns) {
        if (!allowed->contains(column))
            throw permissionDenied(table);
    }
}

// Whether the client asks for one object rather than an array (postgrest-js .single()).
bool wantsObject(const HttpRequest& request) {
    // Parameters after a semicolon are cut off before comparing, so
    // "application/vnd.pgrst.object+json; charset=utf-8" still asks for one object.
    for (const QByteArray& item : request.header("Accept").split(',')) {
        const QByteArray type = item.split(';').first().trimmed();
        if (type.compare("application/vnd.pgrst.object+json", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

PostgrestError notOneRow(qsizetype rows) {
    return PostgrestError(406, QStringLiteral("PGRST116"),
                          QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                          QStringLiteral("The result contains %1 rows").arg(rows));
}

// Rows as the client asked for them: the JSON array, or its one object.
HttpReply rowsReply(int status, const QByteArray& json, bool object) {
    if (!object)
        return HttpReply::json(status, json);
    return {status,
            {{"Content-Type", "application/vnd.pgrst.object+json; charset=utf-8"}},
            json.mid(1, json.size() - 2)};
}

// The columns a write names with ?columns=, when it names them.
std::optional<QStringList> namedColumns(const QByteArray& rawQuery) {
    // The first columns parameter decides and later ones are not looked at. Names may be quoted,
    // so "key",value yields key and value. Without the parameter the result is nullopt, which
    // post() treats differently from a list.
    for (const auto& [name, value] : PostgrestQuery::decodeQueryString(rawQuery)) {
        if (name != u"columns")
            continue;
        QStringList columns;
        for (QString column : value.split(u',')) {
            column = column.trimmed();
            if (column.size() >= 2 && column.startsWith(u'"') && column.endsWith(u'"'))
                column = column.mid(1, column.size() - 2);
            columns << column;
        }
        return columns;
    }
    return std::nullopt;
}

QByteArray contentRange(qsizetype offset, qsizetype count) {
    if (count == 0)
        return "*/*";
    return QByteArray::number(offset) + '-' + QByteArray::number(offset + count - 1) + "/*";
}

} // namespace

RestApi::RestApi(BoardStore& store, QByteArray anonKey, QByteArray serviceKey, ReadCache* readCache)
    : m_store(store)
    , m_anonKey(std::move(anonKey))
    , m_serviceKey(std::move(serviceKey))
    , m_readCache(readCache) {}

// The slash is part of the test so that a longer first segment such as /rest/v10 does not match.
bool RestApi::handles(const QString& path) {
    return path == prefix || path.startsWith(prefix + u'/');
}

bool RestApi::knowsKey(QByteArrayView key) const {
    return sameKey(key, m_anonKey) || sameKey(key, m_serviceKey);
}

RestApi::Role RestApi::role(const HttpRequest& request) const {
    const QByteArray key = request.header("apikey");
    // A bearer token, when sent, must be the same key.
    const bool bearerAgrees = !request.hasHeader("Authorization") ||
                              sameKey(request.header("Authorization"), "Bearer " + key);
    // A request without an Authorization header passes this test on its apikey alone. One that
    // sends the service key as apikey and the anon key as bearer gets no role at all, not the
    // lesser of the two.
    if (!bearerAgrees)
        return Role::none;
    if (sameKey(key, m_anonKey))
        return Role::anon;
    if (sameKey(key, m_serviceKey))
        return Role::service;
    return Role::none;
}

// Expects a path that handles() accepted, because the prefix is cut off by length alone. The key
// is checked before the path, so a caller without a valid key gets 401 even for a path that does
// not exist.
HttpReply RestApi::handle(const HttpRequest& request) {
    if (!request.hasHeader("apikey"))
        return unauthorized("No API key found in request",
                            "No `apikey` request header or url param was found.");
    const Role caller = role(request);
    if (caller == Role::none)
        return unauthorized("Invalid API key", "Double check your `apikey` and `Authorization`.");
    const QString rest = request.path.mid(prefix.size());
    static const QString functions = QStringLiteral("/rpc/");
    // Functions are tried before tables because the table rule below refuses any further slash,
    // which "/rpc/name" has. The caller's role is not passed on: both keys may call the functions.
    if (rest.startsWith(functions)) {
        try {
            return callFunction(request, rest.mid(functions.size()));
        } catch (const PostgrestError& error) {
            return errorReply(error);
        }
    }
    const QString table = rest.mid(1);
    // "/rest/v1/sms" leaves "sms". The bare prefix, a trailing slash with no name, and
    // "/rest/v1/sms/7" are all refused here, since rows are chosen by query filters and not by
    // path.
    if (!rest.startsWith(u'/') || table.isEmpty() || table.contains(u'/'))
        return errorReply(PostgrestError(404, QStringLiteral("PGRST125"),
                                         QStringLiteral("Invalid path specified in request URL")));
    try {
        if (request.method == "GET")
            return read(request, table);
        if (request.method == "PATCH")
            return patch(request, table, caller);
        if (request.method == "POST")
            return post(request, table, caller);
        if (request.method == "DELETE")
            return remove(request, table, caller);
        return errorReply(PostgrestError(405, QStringLiteral("PGRST117"),
                                         QStringLiteral("Unsupported HTTP method: %1")
                                             .arg(QString::fromLatin1(request.method))));
    } catch (const PostgrestError& error) {
        return errorReply(error);
    }
}

HttpReply RestApi::read(const HttpRequest& request, const QString& tableName) {
    // Parsing comes before the cache lookup, so an unknown table or a query the parser rejects
    // throws without reaching the cache. The raw query text is part of the key, so the same
    // parameters in another order make a separate entry.
    const PostgrestQuery query = PostgrestQuery::parse(tableNamed(tableName), request.rawQuery);
    // What a read answers depends on its table and query alone (any key may read everything).
    const QString key = tableName + u'?' + request.rawQuery;
    const ReadCache::Answer* kept = nullptr;
    if (m_readCache) {
        // The store's current version is handed over before the search, so that the lookup is made
        // against the database as it is now and not as it was when an answer was kept.
        m_readCache->useVersion(m_store.dataVersion());
        kept = m_readCache->find(key);
    }
    ReadCache::Answer answer;
    if (kept) {
        answer = *kept;
    } else {
        BoardStore::Result result = m_store.select(query);
        answer = {std::move(result.json), result.rowCount, {}};
        // The tag is worked out once from the array's bytes and kept with the answer, so a later
        // hit does not compute it again.
        answer.tag = AnswerEncoding::entityTag(answer.json);
        if (m_readCache)
            m_readCache->keep(key, answer);
    }
    // The cache holds the array form, which requests for an array and for one object share. The
    // row count is therefore tested after the lookup, on hits and misses alike, and an answer
    // refused here remains cached for array readers.
    const bool single = wantsObject(request);
    if (single && answer.rowCount != 1)
        throw notOneRow(answer.rowCount);
    HttpReply reply = rowsReply(200, answer.json, single);
    reply.headers.append(
        {"Content-Range", contentRange(query.offset.value_or(0), answer.rowCount)});
    // The single object's body differs from the cached array by its brackets, so it needs a tag of
    // its own.
    AnswerEncoding::finish(request, reply,
                           single ? AnswerEncoding::entityTag(reply.body) : answer.tag);
    return reply;
}

HttpReply RestApi::patch(const HttpRequest& request, const QString& tableName, Role caller) {
    const TableSchema& table = tableNamed(tableName);
    PostgrestQuery query = PostgrestQuery::parse(table, request.rawQuery);
    // As hosted projects do: an update must say which rows it changes.
    if (query.filters.isEmpty())
        throw PostgrestError(400, QStringLiteral("21000"),
                             QStringLiteral("UPDATE requires a WHERE clause"));
    const QJsonValue body = parseBody(request.body);
    if (!body.isObject())
        throw PostgrestError(400, QStringLiteral("PGRST102"),
                             QStringLiteral("Empty or invalid json"));
    const QJsonObject object = body.toObject();
    BoardStore::Row assignments;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // Every key is resolved and converted before the role is looked at, so an unknown column
        // is reported as 400 to either key, ahead of any 401. The row keeps a pointer to the
        // column, which lives in the static schema.
        const ColumnSchema& column = bodyColumn(table, it.key());
        assignments.append({&column, ColumnValue::fromJson(column, it.value())});
    }
    if (caller == Role::anon) {
        // The added filter goes into the same query that the count and the update below use. An
        // anon PATCH of an archived post therefore matches no row: 406 when one object was asked
        // for, otherwise a success that changed nothing.
        checkAnonWrite(table.name, request.method, object.keys());
        // Archived posts are read-only for the app.
        if (table.name == u"sms")
            query.filters.append(
                {table.column(u"archived_at"), PostgrestQuery::Operator::isNull, {}});
    }
    // The time is added after the anon check, which looks only at the client's own keys, so the
    // app can change a setting without being allowed to send updated_at. A time sent with the
    // service key is kept, and an empty body does not touch the row.
    if (!assignments.isEmpty() && table.name == u"plotboard-settings" &&
        !object.contains(u"updated_at"))
        assignments.append({table.column(u"updated_at"), ColumnValue::now()});
    const bool representation = prefersRepresentation(request);
    // A client that asks for one object back gets it, or a refusal before anything is written.
    const bool single = representation && wantsObject(request);
    if (single) {
        // Counting has to come before the update, because a wrong count found afterwards could no
        // longer prevent the change.
        const qsizetype matching = m_store.select(query).rowCount;
        if (matching != 1)
            throw notOneRow(matching);
    }
    const BoardStore::Result result = m_store.update(query, assignments, representation);
    if (!representation)
        return {204, {}, {}};
    HttpReply reply = rowsReply(200, result.json, single);
    reply.headers.append({"Content-Range", contentRange(0, result.rowCount)});
    return reply;
}

HttpReply RestApi::post(const HttpRequest& request, const QString& tableName, Role caller) {
    const TableSchema& table = tableNamed(tableName);
    const PostgrestQuery query = PostgrestQuery::parse(table, request.rawQuery);
    const QJsonValue body = parseBody(request.body);
    QJsonArray objects;
    if (body.isArray())
        objects = body.toArray();
    else
        objects.append(body);

    // Every object names the same keys, or ?columns= names them and a missing key takes the
    // column's default; a key one object lacks is never quietly dropped.
    const std::optional<QStringList> named = namedColumns(request.rawQuery);
    QList<const ColumnSchema*> columns;
    QStringList names;
    // Keys outside ?columns= are ignored, since the rows below are built from these names only.
    // That also makes the anon check on names cover everything that will be written.
    if (named) {
        names = *named;
    } else if (!objects.isEmpty()) {
        if (!objects.first().isObject())
            throw PostgrestError(400, QStringLiteral("PGRST102"),
                                 QStringLiteral("Empty or invalid json"));
        // QJsonObject returns its keys sorted, so objects that list the same keys in a different
        // order still match in the comparison below.
        names = objects.first().toObject().keys();
    }
    for (const QString& name : names)
        columns << &bodyColumn(table, name);
    if (caller == Role::anon)
        checkAnonWrite(table.name, request.method, names);
    QList<BoardStore::Row> rows;
    for (const QJsonValue& value : objects) {
        if (!value.isObject() || (!named && value.toObject().keys() != names))
            throw PostgrestError(400, QStringLiteral("PGRST102"),
                                 QStringLiteral("All object keys must match"));
        const QJsonObject object = value.toObject();
        BoardStore::Row row;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            // A missing key can occur only with ?columns=. It is left out of the row rather than
            // set to null, which is what lets the column's default apply; an explicit null is
            // passed on as a value.
            if (object.contains(names[i]))
                row.append(
                    {columns[i], ColumnValue::fromJson(*columns[i], object.value(names[i]))});
        }
        rows << row;
    }
    const bool representation = prefersRepresentation(request);
    const bool single = representation && wantsObject(request);
    // Each object makes one row, so the count is known before anything is inserted. An empty array
    // or two objects are refused with 406 when one object was asked for.
    if (single && rows.size() != 1)
        throw notOneRow(rows.size());
    // The query's select list matters only for the returned rows; an empty list goes along when
    // the client wants none back.
    const BoardStore::Result result =
        m_store.insert(table, rows, representation ? query.select : QList<const ColumnSchema*>());
    if (!representation)
        return {201, {}, {}};
    HttpReply reply = rowsReply(201, result.json, single);
    reply.headers.append({"Content-Range", contentRange(0, result.rowCount)});
    return reply;
}

// Errors thrown here or by the function reach the catch around the call in handle(). The arguments
// must be one JSON object, so an array is refused like invalid JSON.
HttpReply RestApi::callFunction(const HttpRequest& request, const QString& name) {
    // The board's functions all write, and PostgREST calls such functions by POST only.
    if (request.method != "POST")
        throw PostgrestError(405, QStringLiteral("PGRST101"),
                             QStringLiteral("Cannot use the %1 method on RPC")
                                 .arg(QString::fromLatin1(request.method)));
    const QJsonValue body = parseBody(request.body);
    if (!body.isObject())
        throw PostgrestError(400, QStringLiteral("PGRST102"),
                             QStringLiteral("Empty or invalid json"));
    BoardFunctions functions(m_store);
    const BoardFunctions::Result result = functions.call(name, body.toObject());
    if (!result.hasValue)
        return {204, {}, {}};
    return HttpReply::json(200, result.json);
}

HttpReply RestApi::remove(const HttpRequest& request, const QString& tableName, Role caller) {
    const TableSchema& table = tableNamed(tableName);
    const PostgrestQuery query = PostgrestQuery::parse(table, request.rawQuery);
    // The role is tested before the filters, so an anon caller without the right to delete gets
    // 401 whether or not the request names rows.
    if (caller == Role::anon && !anonDeletes(table.name))
        throw permissionDenied(table.name);
    if (query.filters.isEmpty())
        throw PostgrestError(400, QStringLiteral("21000"),
                             QStringLiteral("DELETE requires a WHERE clause"));
    const bool representation = prefersRepresentation(request);
    const bool single = representation && wantsObject(request);
    // As in patch(), the rows are counted first, so a request for one object that matches none or
    // several deletes nothing.
    if (single) {
        const qsizetype matching = m_store.select(query).rowCount;
        if (matching != 1)
            throw notOneRow(matching);
    }
    const BoardStore::Result result = m_store.remove(query, representation);
    if (!representation)
        return {204, {}, {}};
    HttpReply reply = rowsReply(200, result.json, single);
    reply.headers.append({"Content-Range", contentRange(0, result.rowCount)});
    return reply;
}
