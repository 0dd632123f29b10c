#include "columnvalue.h"
#include "fuzzinput.h"
#include "postgresterror.h"

#include <QJsonArray>
#include <QJsonDocument>

// A filter value and a JSON body member converted for every column type, and what is stored
// written back as JSON: each conversion succeeds or throws PostgrestError, and what is written
// is JSON.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzzBytes(data, size);
    const QString text = QString::fromUtf8(bytes);
    const QJsonDocument document = QJsonDocument::fromJson("[" + bytes + "]");
    for (const TableSchema& table : Schema::tables()) {
        for (const ColumnSchema& column : table.columns) {
            QList<QVariant> stored;
            try {
                stored << ColumnValue::fromText(column, text);
            } catch (const PostgrestError&) {
            }
            if (document.isArray()) {
                try {
                    stored << ColumnValue::fromJson(column, document.array().first());
                } catch (const PostgrestError&) {
                }
            }
            for (const QVariant& value : stored) {
                QByteArray json = "[";
                ColumnValue::appendJson(json, column.type, value);
                json += ']';
                if (QJsonDocument::fromJson(json).isNull())
                    __builtin_trap();
            }
        }
    }
    return 0;
}
