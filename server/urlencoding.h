#pragma once

#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// Decoding of one component of a query string or form body: "+" is a space and %XX a byte; the
// bytes are UTF-8 text.
namespace UrlEncoding {

enum class Escapes {
    lenient, // a malformed escape stays as written (as PostgREST reads query strings)
    strict,  // a malformed escape fails the whole component
};

std::optional<QString> decodeComponent(QByteArrayView raw, Escapes escapes);

using Form = QList<QPair<QString, QString>>;
// An application/x-www-form-urlencoded body, strictly: a malformed escape is an error (nullopt).
std::optional<Form> decodeForm(const QByteArray& body);

} // namespace UrlEncoding
