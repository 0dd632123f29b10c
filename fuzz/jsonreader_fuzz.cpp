#include "fuzzinput.h"
#include "jsonreader.h"

// The strict JSON reader: any text either parses or throws DecodingError, and every accessor on
// whatever object it gives either reads or throws DecodingError.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const QJsonValue value = JsonReader::parse(fuzzBytes(data, size));
        const JsonReader reader(value);
        for (const QString& key : reader.object().keys()) {
            const auto attempt = [](auto read) {
                try {
                    read();
                } catch (const DecodingError&) {
                }
            };
            attempt([&] { reader.requiredString(key); });
            attempt([&] { reader.optionalString(key); });
            attempt([&] { reader.requiredInt64(key); });
            attempt([&] { reader.optionalInt64(key); });
            attempt([&] { reader.requiredDouble(key); });
            attempt([&] { reader.optionalDouble(key); });
            attempt([&] { reader.requiredBool(key); });
            attempt([&] { reader.optionalBool(key); });
            attempt([&] { reader.requiredStringArray(key); });
            attempt([&] { reader.optionalStringArray(key); });
        }
    } catch (const DecodingError&) {
    }
    return 0;
}
