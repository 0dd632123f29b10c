#include "fuzzinput.h"
#include "postgresterror.h"
#include "postgrestquery.h"

// A query string against every table: it parses within the statement limits, or it is refused
// with PostgrestError.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray query = fuzzBytes(data, size);
    PostgrestQuery::decodeQueryString(query);
    for (const TableSchema& table : Schema::tables()) {
        try {
            const PostgrestQuery parsed = PostgrestQuery::parse(table, query);
            if (parsed.select.isEmpty() ||
                parsed.select.size() > PostgrestQuery::maxSelectedColumns ||
                parsed.order.size() > PostgrestQuery::maxOrderTerms ||
                parsed.filters.size() > PostgrestQuery::maxFilters)
                __builtin_trap();
        } catch (const PostgrestError&) {
        }
    }
    return 0;
}
