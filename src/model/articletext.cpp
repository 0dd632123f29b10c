/*
 * Reads an article's optional summary and required full text from JSON, filling the struct in
 * member order.
 */
#include "articletext.h"

#include "jsonreader.h"

ArticleText ArticleText::fromJson(const QJsonValue& json) {
    const JsonReader reader(json);
    return {reader.optionalString(u"summary"), reader.requiredString(u"body_text")};
}
