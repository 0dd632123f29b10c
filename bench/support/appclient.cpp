/*
 * Turns each of the app's actions into blocking HTTP requests through RawHttp::send. read and
 * write add the key and headers that the board's actions share, while deliverMessage goes to the
 * webhook with no key. The methods are const and keep nothing between calls, and the caller judges
 * the returned status.
 */
#include "appclient.h"

#include <QJsonDocument>
#include <QJsonObject>

// These three are filled during static initialization, so another file's static initializer must
// not rely on them.
const QByteArray AppClient::postsRead =
    "/rest/v1/sms?select=id,content,location,row_label,row_position,users,grid_section,type"
    "&archived_at=is.null&order=location.asc";
const QByteArray AppClient::metadataRead =
    "/rest/v1/archive_row_metadata?select=row_label,metadata&archive_group=eq.__current__"
    "&order=row_label.asc";
const QByteArray AppClient::articlesRead =
    "/rest/v1/plotboard-articles?select=id,url,canonical_url,title,image_url,description,authors"
    "&order=scraped_at.desc";

const char* AppClient::name(Request request) {
    // There is no default case, so a compiler that checks switches can point out a newly added
    // request.
    switch (request) {
    case Request::boardLoad:
        return "board load";
    case Request::postMove:
        return "post move";
    case Request::rowRename:
        return "row rename";
    case Request::messageDelivery:
        return "message";
    }
    return "";
}

// Each request is handed the full timeout, so a board load may use it three times over.
AppClient::AppClient(QUrl server, QByteArray anonKey, int timeoutMs)
    : m_server(std::move(server))
    , m_key(std::move(anonKey))
    , m_timeoutMs(timeoutMs) {}

RawResponse AppClient::read(const QByteArray& target) const {
    return RawHttp::send(m_server, "GET", target,
                         {{"apikey", m_key}, {"Authorization", "Bearer " + m_key}}, {},
                         m_timeoutMs);
}

RawResponse AppClient::write(const QByteArray& method, const QByteArray& target,
                             const QByteArray& body) const {
    return RawHttp::send(m_server, method, target,
                         {{"apikey", m_key},
                          {"Authorization", "Bearer " + m_key},
                          {"Content-Type", "application/json"},
                          {"Prefer", "return=minimal"}},
                         body, m_timeoutMs);
}

RawResponse AppClient::loadBoard() const {
    RawResponse answer;
    // If the metadata read answers 500, the articles are not asked for and that 500 is returned.
    // On success the body is that of the articles alone.
    for (const QByteArray& target : {postsRead, metadataRead, articlesRead}) {
        answer = read(target);
        if (answer.status != 200)
            break;
    }
    return answer;
}

RawResponse AppClient::movePost(qint64 id, const QString& rowLabel, qint64 position) const {
    // A PATCH leaves unnamed columns as they are, so the nulls are sent to clear an earlier
    // placement outside the labelled rows.
    const QJsonObject placement{{"row_label", rowLabel},
                                {"row_position", position},
                                {"location", QJsonValue::Null},
                                {"grid_section", QJsonValue::Null}};
    return write("PATCH", "/rest/v1/sms?id=eq." + QByteArray::number(id),
                 QJsonDocument(placement).toJson(QJsonDocument::Compact));
}

RawResponse AppClient::renameRow(const QString& label, const QString& title) const {
    const QJsonObject arguments{
        {"row_label", label}, {"title", title}, {"description", "About it."}};
    return write("POST", "/rest/v1/rpc/update_board_row",
                 QJsonDocument(arguments).toJson(QJsonDocument::Compact));
}

RawResponse AppClient::deliverMessage(const QString& messageSid, const QUrl& link) const {
    // %2B is a plus sign, since a bare one means a space in a form. Encoding the link keeps its
    // own & and = from ending the Body field.
    const QByteArray form =
        "From=%2B15555550100&To=%2B15555550199&Body=" + QUrl::toPercentEncoding(link.toString()) +
        "&MessageSid=" + QUrl::toPercentEncoding(messageSid);
    return RawHttp::send(m_server, "POST", "/api/sms",
                         {{"Content-Type", "application/x-www-form-urlencoded"}}, form,
                         m_timeoutMs);
}
