/*
 * Ties each refusal reason to the backend's key and the sentence shown, in one table. A backend
 * refusal goes from its key through reasonForKey to a reason, and the constructor turns that into
 * text; a refusal made before asking starts at the constructor. A new reason therefore needs its
 * own row in the table.
 */
#include "boardediterror.h"

namespace {

struct Known {
    BoardEditError::Reason reason;
    const char* key;
    const char* text;
};

// Both lookups search by value, so the order of the rows is free. The lengths in the sentences
// repeat the header's limits and have to change with them.
constexpr Known known[] = {
    {BoardEditError::Reason::titleEmpty, "row_title_empty", "A row needs a title."},
    {BoardEditError::Reason::titleTooLong, "row_title_too_long",
     "A row title can be at most 80 characters long."},
    {BoardEditError::Reason::descriptionTooLong, "row_description_too_long",
     "A row description can be at most 1,000 characters long."},
    {BoardEditError::Reason::orderInvalid, "row_order_invalid", "The rows couldn’t be reordered."},
    {BoardEditError::Reason::titleTaken, "row_title_taken", "Another row already has that title."},
    {BoardEditError::Reason::rowMissing, "row_missing",
     "That row is no longer on the board. Another copy may have removed it."},
    {BoardEditError::Reason::postMissing, "post_missing", "That post is no longer on the board."},
    {BoardEditError::Reason::postNotRestorable, "post_not_restorable",
     "That post can no longer be put back."},
    {BoardEditError::Reason::showNameEmpty, "show_name_empty", "A show needs a name."},
    {BoardEditError::Reason::showNameTooLong, "show_name_too_long",
     "A show name can be at most 80 characters long."},
    {BoardEditError::Reason::showNameReserved, "show_name_reserved",
     "A show name can’t start with two underscores."},
    {BoardEditError::Reason::showNameTaken, "show_name_taken",
     "A past show already has that name."},
    {BoardEditError::Reason::showEmpty, "show_empty",
     "The board has no posts, so there is no show to end."},
    {BoardEditError::Reason::rowNotRestorable, "row_not_restorable",
     "That row can no longer be put back."},
    {BoardEditError::Reason::archivedPostMissing, "archived_post_missing",
     "That post is not in a past show."},
};

} // namespace

BoardEditError::BoardEditError(Reason reason)
    : m_reason(reason) {
    // A reason with no row would leave `m_what` empty, and what() would then return an empty
    // string, not null.
    for (const Known& k : known) {
        if (k.reason == reason)
            m_what = k.text;
    }
}

std::optional<BoardEditError::Reason> BoardEditError::reasonForKey(QStringView key) {
    for (const Known& k : known) {
        // The match is exact and case-sensitive: "row_missing" gives rowMissing, "Row_Missing"
        // gives none.
        if (key == QLatin1String(k.key))
            return k.reason;
    }
    return std::nullopt;
}
