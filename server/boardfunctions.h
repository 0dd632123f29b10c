#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

class BoardStore;

// The board's functions under /rest/v1/rpc/{name}: the edits that must happen in one step (checks
// and writes together) and so cannot be plain table writes. The same functions, with the
// same rules and errors, are in the hosted schema; the app's key may call them, and they are its
// only way to write row metadata and to take a post off the board or put it back.
//
//   add_board_row(title, row_order)                 -> the new row's label (a JSON string)
//   update_board_row(row_label, title, description) -> nothing
//   order_board_rows(row_order)                     -> nothing
//   remove_board_row(row_label)                     -> how many posts moved to Unsorted
//   restore_board_row(row_label, title, description, post_ids, row_order)
//                                                   -> how many of the posts came back from
//                                                      Unsorted into the row put back
//   remove_board_post(post_id)                      -> the archive stamp it was given
//   restore_board_post(post_id, archived_at)        -> nothing (back where it was)
//   end_board_show(name, row_order)                 -> the one archive stamp of the show's posts
//   copy_show_post(post_id)                         -> the id of a new live post, in Unsorted,
//                                                      with the archived post's content
//
// Ending a show copies the current rows' metadata to an archive group of the show's name, with a
// marker row (label showMarker) holding its name, when it ended and how many posts it had.
//
// Errors are PostgrestErrors with the status in the code ("PT409" is 409) and a stable key in
// "details" (row_title_taken, row_missing, ...).
class BoardFunctions {
public:
    struct Result {
        bool hasValue = false; // false: the function returns nothing (204)
        QByteArray json;
    };

    explicit BoardFunctions(BoardStore& store)
        : m_store(store) {}

    Result call(const QString& name, const QJsonObject& arguments);

    static constexpr int maxTitleLength = 80;
    static constexpr int maxDescriptionLength = 1000;
    static constexpr int maxOrderEntries = 1000;
    static constexpr int maxLabelLength = 200;

    // The row label of a past show's marker in its archive group.
    static inline const QString showMarker = QStringLiteral("__show__");

    // The label a new row gets from its title, before making it unique.
    static QString labelFromTitle(const QString& title);

private:
    class Call;
    Result endShow(Call& call, const std::optional<QString>& name, const QJsonArray& order);

    BoardStore& m_store;
};
