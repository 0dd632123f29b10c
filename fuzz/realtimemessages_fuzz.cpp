#include "changefeedmessage.h"
#include "fuzzinput.h"
#include "realtimemessage.h"

#include <stdexcept>

// The realtime socket's messages: what a client sends the local backend (a join among them) and
// what the app's change feed reads from a backend.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzzBytes(data, size);
    ChangeFeedMessage::read(bytes);
    // Both forms: objects (1.0.0) and arrays (2.0.0).
    for (const auto version : {RealtimeMessage::Version::v1, RealtimeMessage::Version::v2}) {
        const auto message = RealtimeMessage::parse(bytes, version);
        if (!message)
            continue;
        message->toJson(version);
        qint64 nextID = 1;
        try {
            const TableSchema* sms = Schema::table(QStringLiteral("sms"));
            for (const ChangeSubscription& subscription :
                 ChangeSubscription::fromJoin(message->payload, nextID)) {
                subscription.matches(QStringLiteral("sms"), QStringLiteral("UPDATE"));
                if (const ColumnSchema* column = sms->column(subscription.filterColumn))
                    subscription.filterPasses(column->type, subscription.filterStored);
            }
        } catch (const std::invalid_argument&) {
        }
    }
    RealtimeMessage::versionFromQuery(QString::fromUtf8(bytes));
    return 0;
}
