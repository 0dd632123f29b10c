#include "adreadrow.h"
#include "archiverowmetadatarecord.h"
#include "fuzzinput.h"
#include "plotboardarticlerow.h"
#include "postcontent.h"
#include "smsplacementrow.h"
#include "smsrow.h"
#include "smsusersrow.h"

// Every row record the app reads from the backend, decoded from the same JSON answer: each read
// succeeds or throws DecodingError. Post contents are decoded from every string in the answer.
namespace {

template <typename Row>
void decode(const QJsonValue& answer) {
    try {
        JsonReader::decodeArray<Row>(answer);
    } catch (const DecodingError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzzBytes(data, size);
    PostContent::decode(QString::fromUtf8(bytes));
    QJsonValue answer;
    try {
        answer = JsonReader::parse(bytes);
    } catch (const DecodingError&) {
        return 0;
    }
    decode<SMSRow>(answer);
    decode<SMSPlacementRow>(answer);
    decode<SMSUsersRow>(answer);
    decode<PlotboardArticleRow>(answer);
    decode<ArchiveRowMetadataRecord>(answer);
    decode<AdReadRow>(answer);
    for (const QJsonValue& row : answer.toArray()) {
        for (const QJsonValue& member : row.toObject()) {
            if (member.isString())
                PostContent::decode(member.toString());
        }
    }
    return 0;
}
