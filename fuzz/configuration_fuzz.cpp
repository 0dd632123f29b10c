#include "decodingerror.h"
#include "fuzzinput.h"
#include "supabaseconfiguration.h"

// The configuration property list, XML or binary: it decodes or throws DecodingError.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        SupabaseConfiguration::fromPropertyList(fuzzBytes(data, size));
    } catch (const DecodingError&) {
    }
    return 0;
}
