#pragma once

#include "decodingerror.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <simdjson.h>
#include <string_view>

// The strict reading rules of JsonReader on a simdjson element, for large answers: a required
// member must be present and of the right JSON type, an optional member may be missing or null
// but never of another type, and every failure throws DecodingError naming the member, with the
// same texts as JsonReader.
class SimdjsonReader {
public:
    // Throws unless the element is a JSON object.
    explicit SimdjsonReader(simdjson::dom::element element);

    QString requiredString(std::string_view key) const;
    std::optional<QString> optionalString(std::string_view key) const;
    // The text of a string member, still UTF-8 and pointing into the parsed document.
    std::optional<std::string_view> optionalUtf8(std::string_view key) const;
    qint64 requiredInt64(std::string_view key) const;
    std::optional<qint64> optionalInt64(std::string_view key) const;
    std::optional<double> optionalDouble(std::string_view key) const;
    QStringList requiredStringArray(std::string_view key) const;
    // The member as it is; throws when it is missing.
    simdjson::dom::element required(std::string_view key) const;

    // Parses a whole JSON text (copied into the parser's padded buffer); throws DecodingError for
    // anything that is not JSON. The element lives as long as the parser and its next parse.
    static simdjson::dom::element parse(simdjson::dom::parser& parser, std::string_view json);
    // The elements of a JSON array; throws DecodingError for anything else.
    static simdjson::dom::array array(simdjson::dom::element element);

    [[noreturn]] static void wrongType(std::string_view key, const char* expected);

private:
    // The member, or none when it is missing or null.
    std::optional<simdjson::dom::element> value(std::string_view key) const;

    simdjson::dom::object m_object;
};
