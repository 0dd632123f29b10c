#pragma once

#include "rawhttp.h"
#include "scriptedserver.h"

#include <QMutex>

#include <functional>

// A ScriptedServer handler that passes requests on to a real server and its answers back, except
// where the test steps in: `adjust` may replace the answer or delay it (by setting delayMs).
namespace Forwarding {

using Adjust = std::function<void(const ScriptedServer::Request&, ScriptedServer::Answer&)>;

inline ScriptedServer::Handler to(QUrl target, Adjust adjust = {}) {
    return [target, adjust](const ScriptedServer::Request& request) {
        ScriptedServer::Headers headers;
        for (const auto& header : request.headers) {
            const QByteArray name = header.first.toLower();
            if (name != "host" && name != "content-length" && name != "connection")
                headers.append(header);
        }
        const RawResponse response =
            RawHttp::send(target, request.method, request.target, headers, request.body);
        ScriptedServer::Answer answer;
        answer.status = response.status;
        answer.body = response.body;
        for (const auto& header : response.headers) {
            const QByteArray name = header.first.toLower();
            if (name == "content-type" || name == "content-range")
                answer.headers.append(header);
        }
        if (response.status == 0)
            answer.kind = ScriptedServer::Answer::Kind::close;
        if (adjust)
            adjust(request, answer);
        return answer;
    };
}

} // namespace Forwarding
