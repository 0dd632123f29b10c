#include "changefeedmessage.h"
#include "fuzzinput.h"
#include "realtimemessage.h"

#include <stdexcept>

// The realtime socket's messages: what a client sends the local backend (a join among them) and
// what the app's change feed reads from a backend.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzzBytes(data, size);
    ChangeFeedMessage::read(bytes);
    if (const auto message = RealtimeMessage::parse(bytes)) {
        message->toJson();
        qint64 nextID = 1;
        try {
            for (const ChangeSubscription& subscription :
                 ChangeSubscription::fromJoin(message->payload, nextID))
                subscription.matches(QStringLiteral("sms"), QStringLiteral("UPDATE"));
        } catch (const std::invalid_argument&) {
        }
    }
    return 0;
}
