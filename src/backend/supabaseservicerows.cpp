// The board's functions (rows; posts taken off and put back; the show ended; a past show's post
// brought back): each is one step on
// the backend (checks and writes together), called as /rest/v1/rpc/{name} with named arguments.
#include "boardediterror.h"
#include "decodingerror.h"
#include "supabaseservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The place in the array carries the order of the rows. An empty list is sent as [], not as null.
QJsonArray labelArray(const QStringList& labels) {
    QJsonArray array;
    for (const QString& label : labels)
        array.append(label);
    return array;
}

// A function's result is a bare JSON value; read as the one item of an array, so that the
// document reader's rules apply to it.
QJsonValue resultValue(const QByteArray& body) {
    QJsonParseError error;
    // A body of 5 becomes [5] and yields 5. An empty body becomes [] and a body of 1,2 becomes
    // [1,2]; both parse, and the size check refuses them. A body of null passes as one null value,
    // so each caller must still check the type it gets.
    const QJsonDocument document = QJsonDocument::fromJson('[' + body + ']', &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        throw DecodingError(QStringLiteral("The answer is not a single JSON value."));
    return document.array().first();
}

// The arguments, built outside the coroutines (GCC 12 destroys an initializer list's temporaries
// in a coroutine twice).
QJsonObject arguments(std::initializer_list<QPair<QString, QJsonValue>> pairs) {
    // The names must be those of the backend function's own parameters, as the call is matched by
    // name and not by position.
    QJsonObject object;
    for (const auto& [name, value] : pairs)
        object.insert(name, value);
    return object;
}

QJsonObject addArguments(const QString& title, const QStringList& order) {
    return arguments(
        {{QStringLiteral("title"), title}, {QStringLiteral("row_order"), labelArray(order)}});
}

// The label picks the row and is not changed. Title and description are both sent each time, so a
// caller that edits one must pass the present text of the other as well.
QJsonObject updateArguments(const QString& label, const QString& title,
                            const QString& description) {
    return arguments({{QStringLiteral("row_label"), label},
                      {QStringLiteral("title"), title},
                      {QStringLiteral("description"), description}});
}

QJsonObject orderArguments(const QStringList& order) {
    return arguments({{QStringLiteral("row_order"), labelArray(order)}});
}

QJsonObject removeArguments(const QString& label) {
    return arguments({{QStringLiteral("row_label"), label}});
}

QJsonObject restoreRowArguments(const QString& label, const QString& title,
                                const QString& description, const QList<qint64>& postIDs,
                                const QStringList& order) {
    // The ids go in as 64-bit integers, so one above 2^53, such as 9007199254740993, is written
    // with all its digits.
    QJsonArray ids;
    for (const qint64 id : postIDs)
        ids.append(id);
    return arguments({{QStringLiteral("row_label"), label},
                      {QStringLiteral("title"), title},
                      {QStringLiteral("description"), description},
                      {QStringLiteral("post_ids"), ids},
                      {QStringLiteral("row_order"), labelArray(order)}});
}

// The same shape as removePostArguments, but the id is that of a past show's post, not of one on
// today's board.
QJsonObject copyPostArguments(qint64 id) {
    return arguments({{QStringLiteral("post_id"), id}});
}

QJsonObject removePostArguments(qint64 id) {
    return arguments({{QStringLiteral("post_id"), id}});
}

// The stamp is sent as the text that removePost returned. Parsing it to a time first could lose
// digits, and it would no longer be the same stamp.
QJsonObject restorePostArguments(qint64 id, const QString& stamp) {
    return arguments({{QStringLiteral("post_id"), id}, {QStringLiteral("archived_at"), stamp}});
}

QJsonObject endShowArguments(const QString& name, const QStringList& order) {
    return arguments(
        {{QStringLiteral("name"), name}, {QStringLiteral("row_order"), labelArray(order)}});
}

} // namespace

// The way to the backend for the operations below. The body is returned undecoded because not each
// of them needs it: updateRow, orderRows and restorePost drop it, the others pass it to
// resultValue.
QCoro::Task<QByteArray> SupabaseService::callFunction(QString name, QJsonObject arguments) const {
    const QNetworkRequest request = writeRequest(functionURL(name), nullptr);
    const QByteArray body = QJsonDocument(arguments).toJson(QJsonDocument::Compact);
    const HttpClient::Response response = co_await HttpClient::send(request, "POST", body);
    if (!response.status)
        throw PlotboardError::requestFailed(0);
    if (*response.status >= 200 && *response.status <= 299)
        co_return response.body;
    // The functions name their refusals; anything else is a failed request.
    const QString key =
        QJsonDocument::fromJson(response.body).object().value(u"details").toString();
    // The key comes from the error's details field, and a body that is no JSON object gives an
    // empty key. Without a reason for the key, the HTTP status is all the caller learns.
    if (const auto reason = BoardEditError::reasonForKey(key))
        throw BoardEditError(*reason);
    throw PlotboardError::requestFailed(*response.status);
}

QCoro::Task<QString> SupabaseService::addRow(QString title, QStringList order) const {
    const SupabaseService service = *this;
    const QJsonObject given = addArguments(title, order);
    const QByteArray body = co_await service.callFunction(QStringLiteral("add_board_row"), given);
    const QJsonValue label = resultValue(body);
    // An empty label is refused because updateRow and removeRow address the row by it.
    if (!label.isString() || label.toString().isEmpty())
        throw DecodingError(QStringLiteral("The new row’s label is not a text."));
    co_return label.toString();
}

QCoro::Task<> SupabaseService::updateRow(QString label, QString title, QString description) const {
    const SupabaseService service = *this;
    const QJsonObject given = updateArguments(label, title, description);
    // The answer is dropped: callFunction throws on a refusal or a failed request, so coming back
    // from it is the success.
    co_await service.callFunction(QStringLiteral("update_board_row"), given);
}

QCoro::Task<> SupabaseService::orderRows(QStringList order) const {
    const SupabaseService service = *this;
    // The whole order is sent, not the one move: bringing C to the front of A, B, C sends C, A, B.
    const QJsonObject given = orderArguments(order);
    co_await service.callFunction(QStringLiteral("order_board_rows"), given);
}

QCoro::Task<int> SupabaseService::removeRow(QString label) const {
    const SupabaseService service = *this;
    const QJsonObject given = removeArguments(label);
    const QByteArray body =
        co_await service.callFunction(QStringLiteral("remove_board_row"), given);
    const QJsonValue moved = resultValue(body);
    // 0 is a valid count, for a row that held no posts. Null, a text or a negative number is
    // refused, so the caller never shows a made-up count.
    if (!moved.isDouble() || moved.toDouble() < 0)
        throw DecodingError(QStringLiteral("The number of moved posts is not a number."));
    co_return moved.toInt();
}

QCoro::Task<int> SupabaseService::restoreRow(QString label, QString title, QString description,
                                             QList<qint64> postIDs, QStringList order) const {
    const SupabaseService service = *this;
    const QJsonObject given = restoreRowArguments(label, title, description, postIDs, order);
    const QByteArray body =
        co_await service.callFunction(QStringLiteral("restore_board_row"), given);
    const QJsonValue moved = resultValue(body);
    // The count may be smaller than the list of ids: with five ids given, two of them moved out of
    // Unsorted since, it is 3. That is a success, not an error.
    if (!moved.isDouble() || moved.toDouble() < 0)
        throw DecodingError(QStringLiteral("The number of posts put back is not a number."));
    co_return moved.toInt();
}

QCoro::Task<qint64> SupabaseService::copyShowPost(qint64 id) const {
    const SupabaseService service = *this;
    const QJsonObject given = copyPostArguments(id);
    const QByteArray body = co_await service.callFunction(QStringLiteral("copy_show_post"), given);
    const QJsonValue copy = resultValue(body);
    // Unlike the counts above, 0 is refused, as an id must be positive. A fraction such as 2.5 is
    // refused too, because toInteger gives 0 for it.
    if (!copy.isDouble() || copy.toInteger() <= 0)
        throw DecodingError(QStringLiteral("The new post’s id is not a number."));
    co_return copy.toInteger();
}

QCoro::Task<QString> SupabaseService::removePost(qint64 id) const {
    const SupabaseService service = *this;
    const QJsonObject given = removePostArguments(id);
    const QByteArray body =
        co_await service.callFunction(QStringLiteral("remove_board_post"), given);
    const QJsonValue stamp = resultValue(body);
    // The caller needs the stamp to undo the removal, so an answer without one is an error. The
    // backend has already reported success by then, so this error does not mean that the post is
    // still on the board.
    if (!stamp.isString() || stamp.toString().isEmpty())
        throw DecodingError(QStringLiteral("The post’s archive stamp is not a text."));
    co_return stamp.toString();
}

// Undoes removePost. The id and the stamp must come from the same removal.
QCoro::Task<> SupabaseService::restorePost(qint64 id, QString stamp) const {
    const SupabaseService service = *this;
    const QJsonObject given = restorePostArguments(id, stamp);
    co_await service.callFunction(QStringLiteral("restore_board_post"), given);
}

QCoro::Task<QString> SupabaseService::endShow(QString name, QStringList order) const {
    const SupabaseService service = *this;
    const QJsonObject given = endShowArguments(name, order);
    const QByteArray body = co_await service.callFunction(QStringLiteral("end_board_show"), given);
    const QJsonValue stamp = resultValue(body);
    // As in removePost, the backend has already answered with success here, so a DecodingError
    // means an unreadable stamp and not a show that is still on.
    if (!stamp.isString() || stamp.toString().isEmpty())
        throw DecodingError(QStringLiteral("The show’s archive stamp is not a text."));
    co_return stamp.toString();
}
