// The sponsors' reads as the crew edits them: plain table writes on ad_read_content, which the
// backend's checks guard as the editor does.
#include "adreadediterror.h"
#include "decodingerror.h"
#include "supabaseservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A refusal by one of the table's checks names it ("... violates check constraint
// \"ad_read_content_color_check\""); anything else is a failed request.
[[noreturn]] void throwRefusal(const HttpClient::Response& response) {
    // An answer that carries no status is treated as status 0, so it skips the branch for the
    // checks and ends as requestFailed(0).
    const int status = response.status.value_or(0);
    // A body that is no JSON object turns into an empty object. Code and message then read as
    // empty texts, and the answer counts as a plain failed request.
    const QJsonObject error = QJsonDocument::fromJson(response.body).object();
    // 23514 is PostgreSQL's code for a violated check. A check that is not named below still falls
    // through to requestFailed(400).
    if (status == 400 && error.value(u"code").toString() == u"23514") {
        const QString message = error.value(u"message").toString();
        using Reason = AdReadEditError::Reason;
        // The quotes belong to the search, so a longer constraint name that merely begins with
        // this one does not match.
        if (message.contains(u"\"ad_read_content_company_check\""))
            throw AdReadEditError(Reason::companyRefused);
        if (message.contains(u"\"ad_read_content_content_check\""))
            throw AdReadEditError(Reason::contentRefused);
        if (message.contains(u"\"ad_read_content_color_check\""))
            throw AdReadEditError(Reason::colorInvalid);
    }
    throw PlotboardError::requestFailed(status);
}

// The rows a write with return=representation answered.
QJsonArray writtenRows(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // An empty body is refused here, while the answer [] passes and gives no rows. updateAdRead
    // depends on that difference.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw DecodingError(QStringLiteral("The answer is not a JSON array."));
    return document.array();
}

// Query items, built outside the coroutines (GCC 12 destroys an initializer list's temporaries
// in a coroutine twice).
SupabaseService::QueryItems queryItems(bool selectID, std::optional<qint64> id) {
    // With (true, nullopt) this gives select=id for an insert, with (true, 7) select=id and
    // id=eq.7 for an update, with (false, 7) the filter alone for a delete. An update or delete
    // must pass the id, as nothing else narrows the write to one row.
    SupabaseService::QueryItems items;
    if (selectID)
        items.append({QStringLiteral("select"), QStringLiteral("id")});
    if (id)
        items.append({QStringLiteral("id"), QStringLiteral("eq.%1").arg(*id)});
    return items;
}

// Checks the draft before anything is sent. A problem throws the same error type as a refusal by
// the table, so a caller handles both in one place.
QByteArray draftBody(const AdReadDraft& read) {
    if (const auto problem = read.problem())
        throw AdReadEditError(*problem);
    return QJsonDocument(read.toJson()).toJson(QJsonDocument::Compact);
}

} // namespace

QCoro::Task<qint64> SupabaseService::addAdRead(AdReadDraft read) const {
    // Copied before the first co_await, while the caller's object is still there; after a
    // suspension it may be gone.
    const SupabaseService service = *this;
    const QByteArray body = draftBody(read);
    const QNetworkRequest request = service.writeRequest(
        service.restURL(QStringLiteral("ad_read_content"), queryItems(true, std::nullopt)),
        "return=representation");
    const HttpClient::Response response = co_await HttpClient::send(request, "POST", body);
    if (!response.status || *response.status < 200 || *response.status > 299)
        throwRefusal(response);
    const QJsonArray rows = writtenRows(response.body);
    // Without rows the value stays null, which isDouble refuses below, so an empty answer and a
    // missing id end in the same error.
    const QJsonValue id = rows.isEmpty() ? QJsonValue() : rows.first().toObject().value(u"id");
    if (!id.isDouble())
        throw DecodingError(QStringLiteral("The new read’s id is not a number."));
    // toInteger keeps a 64-bit id exact, where a double loses digits above 2^53.
    co_return id.toInteger();
}

QCoro::Task<> SupabaseService::updateAdRead(qint64 id, AdReadDraft read) const {
    const SupabaseService service = *this;
    const QByteArray body = draftBody(read);
    const QNetworkRequest request = service.writeRequest(
        service.restURL(QStringLiteral("ad_read_content"), queryItems(true, id)),
        "return=representation");
    const HttpClient::Response response = co_await HttpClient::send(request, "PATCH", body);
    if (!response.status || *response.status < 200 || *response.status > 299)
        throwRefusal(response);
    // A PATCH whose filter matches no row still succeeds, with [] as its answer. The returned rows
    // are the only sign that the read was there to change.
    if (writtenRows(response.body).isEmpty())
        throw AdReadEditError(AdReadEditError::Reason::readMissing);
}

QCoro::Task<> SupabaseService::removeAdRead(qint64 id) const {
    // A read another copy removed first is gone all the same.
    const SupabaseService service = *this;
    // No rows are asked back, since deleting nothing counts as success here.
    const QNetworkRequest request = service.writeRequest(
        service.restURL(QStringLiteral("ad_read_content"), queryItems(false, id)),
        "return=minimal");
    const HttpClient::Response response = co_await HttpClient::send(request, "DELETE", {});
    if (!response.status || *response.status < 200 || *response.status > 299)
        throwRefusal(response);
}
