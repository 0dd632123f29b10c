/*
 * Carries out the board's remote calls, picked by name, against the "sms" and
 * "archive_row_metadata" tables. call() first checks and converts the arguments, then does the
 * rest inside one BoardStore::inTransaction. There readRows() takes a snapshot of the live rows,
 * the checks run against it, and the writes follow. A failed check throws a PostgrestError, which
 * makes the store roll back, so a refused call leaves nothing half done. Writes of live row
 * metadata go through writeMetadata(), which changes the table and the snapshot together, so later
 * steps of the same call see what earlier ones did.
 */
#include "boardfunctions.h"

#include "boardstore.h"
#include "columnvalue.h"
#include "postgresterror.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <optional>

namespace {

// The archive group that holds the live board's row metadata; a past show uses its own name as the
// group. endShow() refuses names that start with two underscores, which keeps a show from landing
// in this group.
const QString currentGroup = QStringLiteral("__current__");

// The white space the hosted functions trim (btrim with these characters), so that both
// backends agree on what a blank title is.
bool isTrimmed(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// Moves two indexes inwards until both rest on a kept character. For "  a b " they stop at 2 and
// 5, and mid(2, 3) gives "a b". The second loop stops at begin, so a text of nothing but white
// space ends with both equal and gives an empty string.
QString trimmedText(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Characters as PostgreSQL counts them: code points.
qsizetype characterCount(const QString& text) {
    // QString::size() counts UTF-16 units, so an emoji outside the basic plane would count as two;
    // after toUcs4() it counts as one.
    return text.toUcs4().size();
}

// Wraps the value in an array, since a QJsonDocument holds an array or an object and no bare
// scalar, then cuts off the two brackets: the string a becomes ["a"] and then "a", quotes
// included.
QString jsonText(const QJsonValue& value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Throws, so callers go on without an else. The status goes out twice, as the number and inside
// the code (409 gives "PT409"), and the key is the part that clients can test. Keep both texts in
// Latin-1, which is how they are decoded.
[[noreturn]] void refuse(int status, const char* key, const char* message) {
    throw PostgrestError(status, QStringLiteral("PT%1").arg(status), QString::fromLatin1(message),
                         QString::fromLatin1(key));
}

// The rows of the live board: labels of live posts, and rows the crew made (metadata with an
// order), kept even while they have no posts.
struct CurrentRows {
    // The labels that count as being on the board. A metadata record without "order" and without a
    // live post is in the hash below but not in here, so the two sets can differ.
    QSet<QString> labels;
    QHash<QString, QJsonObject> metadata; // every current metadata row

    bool contains(const QString& label) const { return labels.contains(label); }

    // The title a reader sees: the stored one when it is a string with visible text, otherwise
    // "Row " and the label. A label without metadata gives an empty object here, so row "a"
    // without a record is titled "Row a".
    QString titleOf(const QString& label) const {
        const QJsonValue title = metadata.value(label).value(u"title");
        if (title.isString()) {
            const QString text = trimmedText(title.toString());
            if (!text.isEmpty())
                return text;
        }
        return QStringLiteral("Row ") + label;
    }

    // Compares shown titles without regard to case, so the default titles count too: nobody can
    // name a row "row a" while an untitled row "a" exists. The title must come trimmed, as
    // titleOf() returns trimmed text. exceptLabel lets a row keep its own title in an update.
    bool titleTaken(const QString& title, const QString& exceptLabel) const {
        const QString folded = title.toLower();
        for (const QString& label : labels) {
            if (label != exceptLabel && titleOf(label).toLower() == folded)
                return true;
        }
        return false;
    }
};

} // namespace

// The steps that several functions share, made anew for each call. It keeps no rows of its own:
// the snapshot is handed from step to step by reference, and belongs to the transaction in which
// it was read.
class BoardFunctions::Call {
public:
    Call(BoardStore& store)
        : m_store(store) {}

    // Builds the snapshot from two reads. Call it inside the transaction that will write, and
    // before posts are archived or moved, because half of the labels come from live posts.
    CurrentRows readRows() {
        CurrentRows rows;
        const auto posts = m_store.run(QStringLiteral(
            R"(SELECT DISTINCT "row_label" FROM "sms" WHERE "archived_at" IS NULL AND "row_label" IS NOT NULL)"));
        for (const QVariantList& post : posts) {
            // Posts labelled "a" and " a " belong to one row, so labels are compared trimmed, here
            // and in remove_board_row.
            const QString label = trimmedText(post.value(0).toString());
            if (!label.isEmpty())
                rows.labels.insert(label);
        }
        const auto metadata = m_store.run(
            QStringLiteral(
                R"(SELECT "row_label", "metadata" FROM "archive_row_metadata" WHERE "archive_group" = ?)"),
            {currentGroup});
        for (const QVariantList& record : metadata) {
            const QString label = record.value(0).toString();
            // Text that is not a JSON object gives an empty object. The record still counts as
            // existing, so a later write updates it instead of inserting a second one.
            const QJsonObject object =
                QJsonDocument::fromJson(record.value(1).toString().toUtf8()).object();
            rows.metadata.insert(label, object);
            // The key's presence decides, not its value: a row with an order stays on the board
            // without posts.
            if (object.contains(u"order"))
                rows.labels.insert(label);
        }
        return rows;
    }

    // Chooses between UPDATE and INSERT from the snapshot, not from the database, so the snapshot
    // must come from the same transaction. The given object replaces the whole stored one; callers
    // that want to keep other keys start from the existing object.
    void writeMetadata(CurrentRows& rows, const QString& label, const QJsonObject& metadata) {
        const QString text =
            QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact));
        if (rows.metadata.contains(label)) {
            m_store.run(
                QStringLiteral(
                    R"(UPDATE "archive_row_metadata" SET "metadata" = ? WHERE "archive_group" = ? AND "row_label" = ?)"),
                {text, currentGroup, label});
        } else {
            m_store.insertOne(QStringLiteral("archive_row_metadata"),
                              {{QStringLiteral("archive_group"), currentGroup},
                               {QStringLiteral("row_label"), label},
                               {QStringLiteral("metadata"), text}});
        }
        // Without this a second write of the same label in one call would try to insert again. The
        // label set is left alone, so a caller that goes on to use contains() for a new row adds
        // the label itself.
        rows.metadata.insert(label, metadata);
    }

    // Gives each listed row its index in the list as its place. Labels that are not on the board
    // are skipped but still use up their index: with "x" gone, the list a, x, b gives a 0 and b 2.
    // Rows that are not listed keep the order they had.
    void writeOrder(CurrentRows& rows, const QStringList& order) {
        for (qsizetype i = 0; i < order.size(); ++i) {
            if (!rows.contains(order[i]))
                continue;
            // Readers require a title and a description; empty ones stand for the defaults.
            QJsonObject metadata =
                rows.metadata.value(order[i], {{QStringLiteral("title"), QString()},
                                               {QStringLiteral("description"), QString()}});
            // Replaces this one key; title, description and whatever else the record holds stay as
            // they were.
            metadata.insert(QStringLiteral("order"), i);
            writeMetadata(rows, order[i], metadata);
        }
    }

private:
    BoardStore& m_store;
};

namespace {

// Returns the trimmed title, which is what callers store and compare. A null argument and a blank
// one are refused alike.
QString validTitle(const std::optional<QString>& given) {
    const QString title = trimmedText(given.value_or(QString()));
    if (title.isEmpty())
        refuse(400, "row_title_empty", "A row needs a title");
    // Counted after trimming, so white space at the ends does not use up the limit; exactly 80
    // characters pass.
    if (characterCount(title) > BoardFunctions::maxTitleLength)
        refuse(400, "row_title_too_long", "A row title has at most 80 characters");
    return title;
}

// Unlike a title, a description may be empty: null and blank both become an empty string.
QString validDescription(const std::optional<QString>& given) {
    const QString description = trimmedText(given.value_or(QString()));
    if (characterCount(description) > BoardFunctions::maxDescriptionLength)
        refuse(400, "row_description_too_long", "A row description has at most 1000 characters");
    return description;
}

// Arguments as PostgREST matches them: by exactly this set of names.
class Arguments {
public:
    Arguments(const QString& function, const QJsonObject& given, QStringList names)
        : m_given(given) {
        // Both lists are sorted so that the order of the names does not matter. One name too few
        // or too many gives the 404 of an unknown function, with the names that were sent in the
        // message. A name sent with a null value counts as given; the getters below deal with
        // null.
        QStringList keys = given.keys();
        keys.sort();
        names.sort();
        if (keys != names)
            throw PostgrestError(
                404, QStringLiteral("PGRST202"),
                QStringLiteral("Could not find the function public.%1(%2) in the schema cache")
                    .arg(function, keys.join(QStringLiteral(", "))));
    }

    // A bigint argument: a JSON integer (or its text, as PostgreSQL reads either).
    std::optional<qint64> bigint(const QString& name) const {
        const QJsonValue value = m_given.value(name);
        if (value.isNull())
            return std::nullopt;
        const QVariant stored = ColumnValue::fromJson(idColumn(), value);
        return stored.toLongLong();
    }

    std::optional<QString> text(const QString& name) const {
        // Ask just for names that were passed to the constructor. Those are sure to be in the
        // object, so isNull() means a JSON null; a name missing from it would read as undefined,
        // which is not null, and be refused as invalid text.
        const QJsonValue value = m_given.value(name);
        if (value.isNull())
            return std::nullopt;
        if (!value.isString())
            throw PostgrestError::invalidInput(QStringLiteral("text"), jsonText(value));
        return value.toString();
    }

    // A bigint[] argument (null for none); null items name no post.
    QList<qint64> bigints(const QString& name) const {
        // Order and duplicates are kept. restore_board_row numbers the posts in this order, and
        // passes over a repeated id because its post already has a label the second time.
        QList<qint64> values;
        for (const QJsonValue& item : array(name))
            if (!item.isNull())
                values << ColumnValue::fromJson(idColumn(), item).toLongLong();
        return values;
    }

    // A text[] argument (null for none); its items are checked where it is used.
    QJsonArray array(const QString& name) const {
        const QJsonValue value = m_given.value(name);
        if (value.isNull())
            return {};
        if (!value.isArray())
            throw PostgrestError(
                400, QStringLiteral("22P02"),
                QStringLiteral("malformed array literal: \"%1\"").arg(jsonText(value)));
        return value.toArray();
    }

private:
    // Ids are converted by the rules of the "id" column of "sms". Both lookups are dereferenced
    // unchecked, so the schema has to keep that table and column.
    static const ColumnSchema& idColumn() {
        return *Schema::table(QStringLiteral("sms"))->column(u"id");
    }

    QJsonObject m_given;
};

[[noreturn]] void invalidOrder() {
    refuse(400, "row_order_invalid", "The row order is not a list of distinct row labels");
}

// A row order: distinct labels, none blank or over-long, not too many.
QStringList validOrder(const QJsonArray& items) {
    // The size is tested before any item is read. An empty list is valid and leaves every row's
    // order as it is.
    if (items.size() > BoardFunctions::maxOrderEntries)
        invalidOrder();
    QStringList order;
    QSet<QString> seen;
    for (const QJsonValue& item : items) {
        if (!item.isString())
            invalidOrder();
        const QString label = item.toString();
        // White space is trimmed just for the blank test; the label itself is kept as given, so
        // "a" and "a " count as two labels and the second matches no row called "a".
        if (trimmedText(label).isEmpty() ||
            characterCount(label) > BoardFunctions::maxLabelLength || seen.contains(label))
            invalidOrder();
        seen.insert(label);
        order << label;
    }
    return order;
}

} // namespace

// Keeps a to z and 0 to 9 of the lowercased title and turns every run of other characters into one
// hyphen. The hyphen is written when the next kept character arrives, so none appears at either
// end: "Crème Brûlée 2!" gives "cr-me-br-l-e-2".
QString BoardFunctions::labelFromTitle(const QString& title) {
    QString label;
    bool gap = false;
    for (const QChar c : title.toLower()) {
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        if (kept) {
            if (gap && !label.isEmpty())
                label += u'-';
            label += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    // The cut can fall right after a hyphen, which is then removed: 39 letters, a space and more
    // text give 39 characters, not 40. A title without any kept character gives "row".
    label.truncate(40);
    while (label.endsWith(u'-'))
        label.chop(1);
    return label.isEmpty() ? QStringLiteral("row") : label;
}

// Arguments are read before the transaction starts, so a malformed call does not open one. Results
// are filled in inside the transaction but returned after it, so a failed commit throws instead of
// answering. A branch that leaves the result untouched answers with no value.
BoardFunctions::Result BoardFunctions::call(const QString& name, const QJsonObject& given) {
    Call call(m_store);
    Result result;
    if (name == u"add_board_row") {
        const Arguments arguments(name, given,
                                  {QStringLiteral("title"), QStringLiteral("row_order")});
        const std::optional<QString> title = arguments.text(QStringLiteral("title"));
        const QJsonArray orderGiven = arguments.array(QStringLiteral("row_order"));
        m_store.inTransaction([&] {
            CurrentRows rows = call.readRows();
            const QString trimmed = validTitle(title);
            if (rows.titleTaken(trimmed, {}))
                refuse(409, "row_title_taken", "Another row already has that title");
            // Checked as a whole before the first write. The listed rows then take places 0 to n -
            // 1 and the new row takes n: with two listed rows it gets 2.
            const QStringList order = validOrder(orderGiven);
            call.writeOrder(rows, order);
            const QString base = labelFromTitle(trimmed);
            QString label = base;
            // Also looks at records that are not on the board, as writeMetadata() would overwrite
            // one with the same label. With "main" and "main-2" taken, the title "Main" ends up as
            // "main-3".
            for (int n = 2; rows.contains(label) || rows.metadata.contains(label); ++n)
                label = base + u'-' + QString::number(n);
            call.writeMetadata(rows, label,
                               {{QStringLiteral("title"), trimmed},
                                {QStringLiteral("description"), QString()},
                                {QStringLiteral("order"), order.size()}});
            // A scalar answers as itself, not in an array.
            result = {true, jsonText(label).toUtf8()};
        });
        return result;
    }
    if (name == u"update_board_row") {
        const Arguments arguments(
            name, given,
            {QStringLiteral("row_label"), QStringLiteral("title"), QStringLiteral("description")});
        const std::optional<QString> label = arguments.text(QStringLiteral("row_label"));
        const std::optional<QString> title = arguments.text(QStringLiteral("title"));
        const std::optional<QString> description = arguments.text(QStringLiteral("description"));
        m_store.inTransaction([&] {
            CurrentRows rows = call.readRows();
            // The missing row is reported before any fault in the title or description, so a
            // client learns first that there is nothing left to edit.
            if (!label || !rows.contains(*label))
                refuse(404, "row_missing", "That row is no longer on the board");
            const QString trimmed = validTitle(title);
            const QString text = validDescription(description);
            if (rows.titleTaken(trimmed, *label))
                refuse(409, "row_title_taken", "Another row already has that title");
            // Starts from the stored object, so the row's order survives the edit. A row known
            // just from its posts gets a record without an order here, and so still depends on
            // those posts to stay on the board.
            QJsonObject metadata = rows.metadata.value(*label);
            metadata.insert(QStringLiteral("title"), trimmed);
            metadata.insert(QStringLiteral("description"), text);
            call.writeMetadata(rows, *label, metadata);
        });
        return result;
    }
    if (name == u"order_board_rows") {
        const Arguments arguments(name, given, {QStringLiteral("row_order")});
        const QJsonArray orderGiven = arguments.array(QStringLiteral("row_order"));
        m_store.inTransaction([&] {
            CurrentRows rows = call.readRows();
            call.writeOrder(rows, validOrder(orderGiven));
        });
        return result;
    }
    if (name == u"remove_board_row") {
        const Arguments arguments(name, given, {QStringLiteral("row_label")});
        const std::optional<QString> label = arguments.text(QStringLiteral("row_label"));
        m_store.inTransaction([&] {
            CurrentRows rows = call.readRows();
            if (!label || !rows.contains(*label))
                refuse(404, "row_missing", "That row is no longer on the board");
            // Reads all live posts and picks the row's own in the loop, because the label must
            // match after trimming, as in readRows(). The same pass finds the end of Unsorted.
            const auto live = m_store.run(QStringLiteral(
                R"(SELECT "id", "row_label", "row_position", "location" FROM "sms" WHERE "archived_at" IS NULL)"));
            struct Moving {
                qint64 id;
                qint64 position;
                double location;
            };
            QList<Moving> moving;
            // The highest location among live posts without a label; it stays unset when there are
            // none. Posts without a location do not take part.
            std::optional<double> lastUnsorted;
            for (const QVariantList& post : live) {
                const QString postLabel =
                    post.value(1).isNull() ? QString() : trimmedText(post.value(1).toString());
                if (postLabel == *label) {
                    moving.append({post.value(0).toLongLong(), post.value(2).toLongLong(),
                                   post.value(3).toDouble()});
                } else if (postLabel.isEmpty() && !post.value(3).isNull()) {
                    const double location = post.value(3).toDouble();
                    lastUnsorted = lastUnsorted ? std::max(*lastUnsorted, location) : location;
                }
            }
            // Keeps the row's reading order in Unsorted: by position, then location, then id. The
            // id settles the remaining ties, and a post without a position sorts as position 0.
            std::stable_sort(moving.begin(), moving.end(), [](const Moving& a, const Moving& b) {
                if (a.position != b.position)
                    return a.position < b.position;
                if (a.location != b.location)
                    return a.location < b.location;
                return a.id < b.id;
            });
            // The posts are appended one apart. With 4.5 as the highest location, they get 5.5,
            // 6.5 and so on; with Unsorted empty they start at 0.
            const double base = lastUnsorted ? *lastUnsorted + 1 : 0;
            for (qsizetype i = 0; i < moving.size(); ++i)
                m_store.run(
                    QStringLiteral(
                        R"(UPDATE "sms" SET "row_label" = NULL, "row_position" = NULL, "grid_section" = NULL, "location" = ? WHERE "id" = ?)"),
                    {base + double(i), moving[i].id});
            // The record has to go as well: its "order" would keep the row on the board without
            // posts.
            m_store.run(
                QStringLiteral(
                    R"(DELETE FROM "archive_row_metadata" WHERE "archive_group" = ? AND "row_label" = ?)"),
                {currentGroup, *label});
            result = {true, QByteArray::number(moving.size())};
        });
        return result;
    }
    if (name == u"restore_board_row") {
        const Arguments arguments(name, given,
                                  {QStringLiteral("row_label"), QStringLiteral("title"),
                                   QStringLiteral("description"), QStringLiteral("post_ids"),
                                   QStringLiteral("row_order")});
        const std::optional<QString> label = arguments.text(QStringLiteral("row_label"));
        const std::optional<QString> title = arguments.text(QStringLiteral("title"));
        const std::optional<QString> description = arguments.text(QStringLiteral("description"));
        const QList<qint64> postIDs = arguments.bigints(QStringLiteral("post_ids"));
        const QJsonArray orderGiven = arguments.array(QStringLiteral("row_order"));
        m_store.inTransaction([&] {
            // The label test that follows also refuses a label with white space at its ends: post
            // labels are trimmed when read, so its posts would count towards a different row.
            CurrentRows rows = call.readRows();
            // Back under its own label, unless a row has that label again.
            if (!label || trimmedText(*label).isEmpty() || trimmedText(*label) != *label ||
                characterCount(*label) > maxLabelLength || rows.contains(*label))
                refuse(409, "row_not_restorable", "That row can no longer be put back");
            const QString trimmed = validTitle(title);
            const QString text = validDescription(description);
            if (rows.titleTaken(trimmed, {}))
                refuse(409, "row_title_taken", "Another row already has that title");
            const QStringList order = validOrder(orderGiven);
            // Its posts that are still in Unsorted, in the order given; the others stay where
            // another copy put them.
            qint64 moved = 0;
            for (const qint64 id : postIDs) {
                const auto post = m_store.run(
                    QStringLiteral(
                        R"(SELECT "row_label" FROM "sms" WHERE "id" = ? AND "archived_at" IS NULL)"),
                    {id});
                // Skips posts that are gone, archived or in a row again. A label of nothing but
                // white space counts as Unsorted.
                if (post.isEmpty() || (!post.first().value(0).isNull() &&
                                       !trimmedText(post.first().value(0).toString()).isEmpty()))
                    continue;
                // The counter moves on just for posts that are put back, so positions have no
                // holes: for ids 7, 9 and 12 with 9 in another row, 7 gets 0, 12 gets 1 and the
                // answer is 2.
                m_store.run(
                    QStringLiteral(
                        R"(UPDATE "sms" SET "row_label" = ?, "row_position" = ?, "grid_section" = NULL WHERE "id" = ?)"),
                    {*label, moved++, id});
            }
            // indexOf() gives -1 for a label that is not in the list; the row then goes after all
            // listed ones.
            const qsizetype place = order.indexOf(*label);
            call.writeMetadata(rows, *label,
                               {{QStringLiteral("title"), trimmed},
                                {QStringLiteral("description"), text},
                                {QStringLiteral("order"), place < 0 ? order.size() : place}});
            // writeOrder() skips labels that are not in this set, and writeMetadata() does not add
            // them. It then writes the listed place once more and keeps the title and description
            // just stored.
            rows.labels.insert(*label);
            call.writeOrder(rows, order);
            result = {true, QByteArray::number(moved)};
        });
        return result;
    }
    if (name == u"remove_board_post") {
        const Arguments arguments(name, given, {QStringLiteral("post_id")});
        const std::optional<qint64> id = arguments.bigint(QStringLiteral("post_id"));
        m_store.inTransaction([&] {
            // The 0 just fills the parameter when no id was given; the test below refuses that
            // case whatever the query finds.
            const auto post =
                m_store.run(QStringLiteral(R"(SELECT "archived_at" FROM "sms" WHERE "id" = ?)"),
                            {id.value_or(0)});
            if (!id || post.isEmpty() || !post.first().value(0).isNull())
                refuse(404, "post_missing", "That post is no longer on the board");
            const QString stamp = ColumnValue::now();
            m_store.run(QStringLiteral(R"(UPDATE "sms" SET "archived_at" = ? WHERE "id" = ?)"),
                        {stamp, *id});
            // The stamp as a read shows it, so that it can be given back to put the post back.
            result.hasValue = true;
            ColumnValue::appendJson(result.json, ColumnType::timestamptz, stamp);
        });
        return result;
    }
    if (name == u"restore_board_post") {
        const Arguments arguments(name, given,
                                  {QStringLiteral("post_id"), QStringLiteral("archived_at")});
        const std::optional<qint64> id = arguments.bigint(QStringLiteral("post_id"));
        const std::optional<QString> stampText = arguments.text(QStringLiteral("archived_at"));
        // The stamp comes back in the form an answer shows, so it is turned into the stored form
        // before it is compared with the table's value.
        const ColumnSchema& stampColumn =
            *Schema::table(QStringLiteral("sms"))->column(u"archived_at");
        const QVariant stamp =
            stampText ? ColumnValue::fromText(stampColumn, *stampText) : QVariant();
        m_store.inTransaction([&] {
            const auto post =
                m_store.run(QStringLiteral(R"(SELECT "archived_at" FROM "sms" WHERE "id" = ?)"),
                            {id.value_or(0)});
            // A show's posts share one stamp, which its marker keeps: they are history, and do
            // not come back one by one (nor the one post of a show of one).
            const auto isShowStamp = [&](const QVariant& stamp) {
                // Leaves out the live board's group, as markers belong to past shows. The marker
                // holds the stamp as shown in JSON, so it too is converted before comparing.
                const auto markers = m_store.run(
                    QStringLiteral(
                        R"(SELECT "metadata" FROM "archive_row_metadata" WHERE "row_label" = ? AND "archive_group" <> ?)"),
                    {showMarker, currentGroup});
                for (const QVariantList& marker : markers) {
                    const QJsonValue ended =
                        QJsonDocument::fromJson(marker.value(0).toString().toUtf8())
                            .object()
                            .value(u"ended_at");
                    if (ended.isString() &&
                        ColumnValue::fromText(stampColumn, ended.toString()) == stamp)
                        return true;
                }
                return false;
            };
            // The order of these tests matters: post.first() needs a row, and the two queries run
            // just for a valid stamp that is this post's own. A count above 1 means the post was
            // archived together with others.
            const bool restorable =
                id && stamp.isValid() && !post.isEmpty() &&
                post.first().value(0).toString() == stamp.toString() &&
                m_store.run(QStringLiteral(R"(SELECT COUNT(*) FROM "sms" WHERE "archived_at" = ?)"),
                            {stamp})
                        .first()
                        .value(0)
                        .toLongLong() == 1 &&
                !isShowStamp(stamp);
            if (!restorable)
                refuse(409, "post_not_restorable", "That post can no longer be put back");
            // Archiving left the label, position and location alone, so clearing the stamp is
            // enough to put the post back in its old place.
            m_store.run(QStringLiteral(R"(UPDATE "sms" SET "archived_at" = NULL WHERE "id" = ?)"),
                        {*id});
        });
        return result;
    }
    if (name == u"copy_show_post") {
        const Arguments arguments(name, given, {QStringLiteral("post_id")});
        const std::optional<qint64> id = arguments.bigint(QStringLiteral("post_id"));
        m_store.inTransaction([&] {
            const auto post = m_store.run(
                QStringLiteral(
                    R"(SELECT "content", "type", "archived_at" FROM "sms" WHERE "id" = ?)"),
                {id.value_or(0)});
            // Only history is copied: a live post is already on the board.
            if (!id || post.isEmpty() || post.first().value(2).isNull())
                refuse(404, "archived_post_missing", "That post is not in a past show");
            // No row label is copied, so the new post starts in Unsorted, after the last one
            // there. The archived post stays unchanged.
            const QVariant copy =
                m_store.insertOne(QStringLiteral("sms"),
                                  {{QStringLiteral("content"), post.first().value(0)},
                                   {QStringLiteral("type"), post.first().value(1)},
                                   {QStringLiteral("location"), m_store.nextUnsortedLocation()}});
            result = {true, QByteArray::number(copy.toLongLong())};
        });
        return result;
    }
    if (name == u"end_board_show") {
        const Arguments arguments(name, given,
                                  {QStringLiteral("name"), QStringLiteral("row_order")});
        const std::optional<QString> showName = arguments.text(QStringLiteral("name"));
        const QJsonArray orderGiven = arguments.array(QStringLiteral("row_order"));
        m_store.inTransaction([&] { result = endShow(call, showName, orderGiven); });
        return result;
    }
    throw PostgrestError(
        404, QStringLiteral("PGRST202"),
        QStringLiteral("Could not find the function public.%1 in the schema cache").arg(name));
}

// Needs the caller's transaction: it orders the rows, archives the posts and copies the metadata
// in several statements that must take effect together.
BoardFunctions::Result BoardFunctions::endShow(Call& call, const std::optional<QString>& name,
                                               const QJsonArray& orderGiven) {
    const QString show = trimmedText(name.value_or(QString()));
    if (show.isEmpty())
        refuse(400, "show_name_empty", "A show needs a name");
    if (characterCount(show) > maxTitleLength)
        refuse(400, "show_name_too_long", "A show name has at most 80 characters");
    if (show.startsWith(QStringLiteral("__")))
        refuse(400, "show_name_reserved", "Show names cannot start with two underscores");
    // Folded in C++ because SQLite's own lower() changes ASCII letters alone; this way "ÉTÉ" also
    // clashes with "été".
    const QString folded = show.toLower();
    const auto groups = m_store.run(
        QStringLiteral(R"(SELECT DISTINCT "archive_group" FROM "archive_row_metadata")"));
    for (const QVariantList& group : groups)
        if (group.value(0).toString().toLower() == folded)
            refuse(409, "show_name_taken", "A past show already has that name");
    // Taken before the posts are archived, as afterwards it would be 0; the marker stores it.
    const qint64 count =
        m_store.run(QStringLiteral(R"(SELECT COUNT(*) FROM "sms" WHERE "archived_at" IS NULL)"))
            .first()
            .value(0)
            .toLongLong();
    if (count == 0)
        refuse(409, "show_empty", "The board has no posts, so there is no show to end");
    // Every row gets its place, so rows known only from their posts stay on the emptied board.
    CurrentRows rows = call.readRows();
    // Must run while the posts are still live. A listed row known just from its posts gets its
    // record here, and that record is what the copy below picks up.
    call.writeOrder(rows, validOrder(orderGiven));
    // One stamp for the whole show: its posts are found by it, and none comes back alone.
    const QString stamp = ColumnValue::now();
    m_store.run(QStringLiteral(R"(UPDATE "sms" SET "archived_at" = ? WHERE "archived_at" IS NULL)"),
                {stamp});
    Result result;
    result.hasValue = true;
    ColumnValue::appendJson(result.json, ColumnType::timestamptz, stamp);
    // Writes to the show's own group. writeMetadata() would not do, as it writes to the live
    // group.
    const auto copy = [&](const QString& label, const QJsonObject& metadata) {
        m_store.insertOne(
            QStringLiteral("archive_row_metadata"),
            {{QStringLiteral("archive_group"), show},
             {QStringLiteral("row_label"), label},
             {QStringLiteral("metadata"),
              QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact))}});
    };
    // A live row that happens to have the marker's label is left out, so the show's group gets one
    // record under that label, the real marker.
    for (auto row = rows.metadata.cbegin(); row != rows.metadata.cend(); ++row)
        if (row.key() != showMarker)
            copy(row.key(), row.value());
    // The stamp is already JSON text, a quoted string, so it is put in brackets to be parsed and
    // taken out again. The marker thus holds the same text that the call returns, which
    // restore_board_post later looks for.
    copy(showMarker, {{QStringLiteral("title"), show},
                      {QStringLiteral("description"), QString()},
                      {QStringLiteral("ended_at"),
                       QJsonDocument::fromJson("[" + result.json + "]").array().first()},
                      {QStringLiteral("post_count"), count}});
    return result;
}
