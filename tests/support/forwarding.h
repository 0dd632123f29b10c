#pragma once

#include "rawhttp.h"
#include "scriptedserver.h"

#include <QMutex>

#include <functional>

// A ScriptedServer handler that passes requests on to a real server and its answers back, except
// where the test steps in. `adjust` sees each request first: when it gives an answer of its own
// (a status or another kind), the real server never sees the request; when it only sets
// delayMs, the request is passed on at once and its answer held back that long.
namespace Forwarding {

using Adjust = std::function<void(const ScriptedServer::Request&, ScriptedServer::Answer&)>;

inline ScriptedServer::Handler to(QUrl target, Adjust adjust = {}) {
    return [target, adjust](const ScriptedServer::Request& request) {
        ScriptedServer::Answer answer;
        answer.status = -1; // not decided by the test
        if (adjust)
            adjust(request, answer);
        if (answer.status != -1 || answer.kind != ScriptedServer::Answer::Kind::respond)
            return answer;

        ScriptedServer::Headers headers;
        for (const auto& header : request.headers) {
            const QByteArray name = header.first.toLower();
            if (name != "host" && name != "content-length" && name != "connection")
                headers.append(header);
        }
        const RawResponse response =
            RawHttp::send(target, request.method, request.target, headers, request.body);
        answer.status = response.status;
        answer.body = response.body;
        for (const auto& header : response.headers) {
            const QByteArray name = header.first.toLower();
            if (name == "content-type" || name == "content-range" || name == "content-encoding" ||
                name == "etag")
                answer.headers.append(header);
        }
        if (response.status == 0)
            answer.kind = ScriptedServer::Answer::Kind::close;
        return answer;
    };
}

} // namespace Forwarding
