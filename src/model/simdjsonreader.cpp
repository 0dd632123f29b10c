/*
 * Reads typed members of one JSON object and turns simdjson's error codes into DecodingError. The
 * required getters fetch through required(), the optional ones through value(), which folds
 * missing and null into no value; a member of the wrong type ends in wrongType(). A caller parses
 * first, then wraps the resulting element in a reader. Strings are copied into QString, except by
 * optionalUtf8, whose view is good only until the parser goes away or parses again.
 */
#include "simdjsonreader.h"

#include <cmath>

namespace {

QString quoted(std::string_view key) {
    return QStringLiteral("“%1”").arg(QString::fromUtf8(key.data(), qsizetype(key.size())));
}

QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// A whole number within 64 bits, written as an integer or as a number with a fraction of zero.
std::optional<qint64> exactInteger(simdjson::dom::element element) {
    switch (element.type()) {
    case simdjson::dom::element_type::INT64:
        return int64_t(element);
    case simdjson::dom::element_type::DOUBLE: {
        // 3.0 is read as 3 and 1e3 as 1000, while 3.5 differs from its truncated value and is
        // refused. The range is tested before the cast because converting an out-of-range double
        // to an integer is undefined.
        const double value = double(element);
        // 2^63 itself is out of range; every double below it in magnitude is exact here.
        if (std::trunc(value) == value && value >= -9223372036854775808.0 &&
            value < 9223372036854775808.0)
            return qint64(value);
        return std::nullopt;
    }
    default:
        // simdjson reports UINT64 only for whole numbers above 2^63 - 1, so those are refused here
        // along with strings, booleans and null.
        return std::nullopt;
    }
}

} // namespace

SimdjsonReader::SimdjsonReader(simdjson::dom::element element) {
    if (element.get_object().get(m_object) != simdjson::SUCCESS)
        throw DecodingError(QStringLiteral("expected a JSON object."));
}

// Throws on every call, so callers use the value right after their check without an else. Both
// placeholders are filled in one arg() call, which keeps a key that itself contains "%2" from
// being substituted again.
void SimdjsonReader::wrongType(std::string_view key, const char* expected) {
    throw DecodingError(QStringLiteral("%1 is not %2.").arg(quoted(key), QLatin1String(expected)));
}

// A null member counts as present here: for {"id": null} requiredInt64 reports that “id” is not a
// 64-bit integer, not that it is missing.
simdjson::dom::element SimdjsonReader::required(std::string_view key) const {
    simdjson::dom::element element;
    if (m_object.at_key(key).get(element) != simdjson::SUCCESS)
        throw DecodingError(QStringLiteral("%1 is missing.").arg(quoted(key)));
    return element;
}

std::optional<simdjson::dom::element> SimdjsonReader::value(std::string_view key) const {
    simdjson::dom::element element;
    if (m_object.at_key(key).get(element) != simdjson::SUCCESS || element.is_null())
        return std::nullopt;
    return element;
}

QString SimdjsonReader::requiredString(std::string_view key) const {
    std::string_view utf8;
    if (required(key).get_string().get(utf8) != simdjson::SUCCESS)
        wrongType(key, "a string");
    return text(utf8);
}

std::optional<std::string_view> SimdjsonReader::optionalUtf8(std::string_view key) const {
    const auto element = value(key);
    if (!element)
        return std::nullopt;
    std::string_view utf8;
    if (element->get_string().get(utf8) != simdjson::SUCCESS)
        wrongType(key, "a string");
    return utf8;
}

std::optional<QString> SimdjsonReader::optionalString(std::string_view key) const {
    const auto utf8 = optionalUtf8(key);
    if (!utf8)
        return std::nullopt;
    return text(*utf8);
}

qint64 SimdjsonReader::requiredInt64(std::string_view key) const {
    const auto integer = exactInteger(required(key));
    if (!integer)
        wrongType(key, "a 64-bit integer");
    return *integer;
}

std::optional<qint64> SimdjsonReader::optionalInt64(std::string_view key) const {
    const auto element = value(key);
    if (!element)
        return std::nullopt;
    const auto integer = exactInteger(*element);
    if (!integer)
        wrongType(key, "a 64-bit integer");
    return integer;
}

std::optional<double> SimdjsonReader::optionalDouble(std::string_view key) const {
    const auto element = value(key);
    if (!element)
        return std::nullopt;
    if (!element->is_number())
        wrongType(key, "a number");
    // Integers beyond 2^53 round to the nearest double, as they do in any JSON number reader.
    switch (element->type()) {
    case simdjson::dom::element_type::INT64:
        return double(int64_t(*element));
    case simdjson::dom::element_type::UINT64:
        return double(uint64_t(*element));
    // is_number() has already turned away everything that is not a number, so what is left here is
    // a DOUBLE.
    default:
        return double(*element);
    }
}

QStringList SimdjsonReader::requiredStringArray(std::string_view key) const {
    simdjson::dom::array elements;
    if (required(key).get_array().get(elements) != simdjson::SUCCESS)
        wrongType(key, "an array of strings");
    QStringList strings;
    // size() stops counting at 0xFFFFFF for very long arrays, so it serves only as a reservation
    // hint; the loop below still appends every element.
    strings.reserve(qsizetype(elements.size()));
    for (simdjson::dom::element element : elements) {
        std::string_view utf8;
        // One element that is not a string, null included, rejects the whole array, and the error
        // names the member rather than the element.
        if (element.get_string().get(utf8) != simdjson::SUCCESS)
            wrongType(key, "an array of strings");
        strings.append(text(utf8));
    }
    return strings;
}

simdjson::dom::element SimdjsonReader::parse(simdjson::dom::parser& parser, std::string_view json) {
    simdjson::dom::element element;
    // The final argument makes simdjson copy the text into a padded buffer, since it reads in wide
    // blocks past the end of the input. The caller's json may therefore go away after this call,
    // but the parser may not.
    const simdjson::error_code error = parser.parse(json.data(), json.size(), true).get(element);
    if (error != simdjson::SUCCESS)
        throw DecodingError(QStringLiteral("not valid JSON (%1).")
                                .arg(QLatin1String(simdjson::error_message(error))));
    return element;
}

simdjson::dom::array SimdjsonReader::array(simdjson::dom::element element) {
    simdjson::dom::array elements;
    if (element.get_array().get(elements) != simdjson::SUCCESS)
        throw DecodingError(QStringLiteral("expected a JSON array."));
    return elements;
}
