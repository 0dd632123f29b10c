/*
 * Filters the board's rows to the posts that contain every search term. index() joins the folded
 * text of all posts into one UTF-8 buffer with offsets per post and per row; find() scans that
 * buffer for post numbers, and filter() turns the numbers back into rows. Posts are numbered
 * across the board in row order, and the found numbers stay ascending, which filter() relies on.
 * Terms must be folded as the posts are, as terms() does. The last search is kept so that a longer
 * query can start from its result.
 */
#include "postsearch.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <unordered_map>

// Compatibility decomposition splits an accented letter into letter and mark; dropping the marks
// and folding case turns "Café" into "cafe".
QString PostSearch::fold(QStringView text) {
    const QString unfolded = text.toString().normalized(QString::NormalizationForm_KD);
    QString bare;
    bare.reserve(unfolded.size());
    for (const QChar c : unfolded) {
        switch (c.category()) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            break;
        default:
            bare.append(c);
        }
    }
    return bare.toCaseFolded();
}

QStringList PostSearch::terms(QStringView query) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Folding comes before splitting because it also turns a no-break space into a plain one,
    // which then separates words.
    return fold(query).split(blanks, Qt::SkipEmptyParts);
}

QString PostSearch::searchableText(const PlotboardPost& post) {
    QStringList fields;
    for (const std::optional<QString>& field :
         {post.textContent, post.articleTitle, post.articleDescription, post.users})
        if (field)
            fields.append(*field);
    fields.append(post.articleAuthors);
    QString site = post.destinationURL.host();
    if (site.startsWith(QStringLiteral("www.")))
        site.remove(0, 4);
    fields.append(site);
    // An X post's account is the first part of its address (x.com/{account}/status/…).
    if (site == u"x.com" || site == u"twitter.com") {
        // Section 0 is the empty part before the leading slash, so "/ann/status/5" gives "ann".
        const QString account = post.destinationURL.path().section(u'/', 1, 1);
        if (!account.isEmpty() && account != u"i")
            fields.append(account);
    }
    // Terms hold no white space, so the line break keeps a match from running across two fields.
    return fold(fields.join(u'\n'));
}

// The new buffers are built aside and moved in at the end, because `before` points into m_rows and
// m_text until then.
void PostSearch::index(const QList<PlotboardRow>& rows) {
    // Posts that did not change keep their folded text.
    std::unordered_map<qint64, std::pair<const PlotboardPost*, std::string_view>> before;
    qsizetype next = 0;
    for (const PlotboardRow& row : m_rows)
        for (const PlotboardPost& post : row.posts) {
            before.emplace(post.id, std::make_pair(&post, std::string_view(m_text).substr(
                                                              size_t(m_starts[size_t(next)]),
                                                              size_t(m_starts[size_t(next) + 1] -
                                                                     m_starts[size_t(next)]))));
            ++next;
        }
    std::string text;
    text.reserve(m_text.size());
    std::vector<qsizetype> starts{0};
    std::vector<qsizetype> rowStarts{0};
    for (const PlotboardRow& row : rows) {
        for (const PlotboardPost& post : row.posts) {
            const auto found = before.find(post.id);
            if (found != before.end() && *found->second.first == post) {
                // The reused slice already ends with the line break that closes a post's text.
                text.append(found->second.second);
            } else {
                text.append(searchableText(post).toStdString());
                text.push_back('\n');
            }
            starts.push_back(qsizetype(text.size()));
        }
        // Both offset lists have one entry more than there are items, so item i spans [i, i + 1).
        // Rows of 2, 0 and 3 posts give row starts 0, 2, 2, 5.
        rowStarts.push_back(qsizetype(starts.size() - 1));
    }
    m_text = std::move(text);
    m_starts = std::move(starts);
    m_rowStarts = std::move(rowStarts);
    m_rows = rows;
    // The kept results use post and row numbers of the previous board and would be wrong for this
    // one.
    m_lastTerms.clear();
    m_lastFound.clear();
    m_lastShown.clear();
    m_lastShownAt.clear();
}

namespace {

// Where `needle` first occurs in [from, to), or null.
const char* findIn(const char* from, const char* to, std::string_view needle) {
    // In UTF-8 a one-byte needle is an ASCII character, and that byte never occurs inside a longer
    // character.
    if (needle.size() == 1)
        return static_cast<const char*>(std::memchr(from, needle.front(), size_t(to - from)));
    return static_cast<const char*>(memmem(from, size_t(to - from), needle.data(), needle.size()));
}

// Whether every word of `before` is part of a word of `after`: then whatever holds `after`
// holds `before`, and a search for `after` need only look among what `before` found.
bool narrows(const QStringList& before, const QStringList& after) {
    // Typing on from "ca" to "cat", or adding a word, narrows; deleting letters does not. With no
    // earlier terms there is no result to start from.
    return !before.isEmpty() && std::all_of(before.begin(), before.end(), [&](const QString& b) {
        return std::any_of(after.begin(), after.end(),
                           [&](const QString& a) { return a.contains(b); });
    });
}

} // namespace

bool PostSearch::holds(qsizetype post, std::string_view needle) const {
    const char* text = m_text.data();
    return findIn(text + m_starts[size_t(post)], text + m_starts[size_t(post) + 1], needle) !=
           nullptr;
}

// Needs at least one term, as the full scan reads the first needle unchecked; filter() returns
// early for none.
std::vector<qsizetype> PostSearch::find(const QStringList& terms) const {
    std::vector<std::string> needles;
    for (const QString& term : terms)
        needles.push_back(term.toStdString());
    // The longest word first: it is in the fewest posts, so the others are looked for in few.
    std::stable_sort(
        needles.begin(), needles.end(),
        [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::vector<qsizetype> found;
    auto rest = needles.cbegin();
    if (narrows(m_lastTerms, terms)) {
        // `rest` still points at the first needle, so all of them are checked against the earlier
        // result.
        found = m_lastFound;
    } else {
        // One pass over the whole board; after a hit the scan goes on at the next post.
        const char* text = m_text.data();
        const char* end = text + m_text.size();
        for (const char* at = text; (at = findIn(at, end, *rest));) {
            // The first start beyond the hit, less one, is the post holding it: with starts 0, 6,
            // 15 a hit at 8 belongs to post 1. The closing entry, the text's size, means there is
            // always a start beyond.
            const auto post = std::upper_bound(m_starts.cbegin(), m_starts.cend(), at - text) - 1;
            found.push_back(post - m_starts.cbegin());
            at = text + *(post + 1);
        }
        ++rest;
    }
    for (; rest != needles.cend() && !found.empty(); ++rest)
        std::erase_if(found, [&](qsizetype post) { return !holds(post, *rest); });
    return found;
}

QList<PlotboardRow> PostSearch::filter(const QList<PlotboardRow>& rows, const QStringList& terms) {
    if (terms.isEmpty())
        return rows;
    // Shared storage means unchanged rows, since m_rows holds a reference and an edit would
    // detach. The size test covers the time before the first index, when two empty lists can
    // already pass as shared.
    if (!rows.isSharedWith(m_rows) || m_rowStarts.size() != size_t(rows.size()) + 1)
        index(rows);
    std::vector<qsizetype> found = find(terms);

    QList<PlotboardRow> shown;
    std::vector<qsizetype> shownAt(size_t(rows.size()), -1);
    // Both cursors advance row by row through ascending post numbers, so each list is walked once.
    auto next = found.cbegin();
    auto last = m_lastFound.cbegin();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const PlotboardRow& row = rows.at(r);
        const qsizetype first = m_rowStarts[size_t(r)];
        const qsizetype end = m_rowStarts[size_t(r) + 1];
        const auto from = next;
        while (next != found.cend() && *next < end)
            ++next;
        const auto lastFrom = last;
        while (last != m_lastFound.cend() && *last < end)
            ++last;
        // Tested only after both cursors have passed this row, or `last` would fall behind for the
        // next one.
        if (from == next)
            continue;
        shownAt[size_t(r)] = shown.size();
        // A row found whole keeps its list, and a row found as the last keystroke found it keeps
        // that result: copying posts is most of what building the rows costs.
        if (next - from == end - first) {
            shown.append(row);
        } else if (const qsizetype before = m_lastShownAt.empty() ? -1 : m_lastShownAt[size_t(r)];
                   before >= 0 && std::equal(from, next, lastFrom, last)) {
            shown.append(m_lastShown.at(before));
        } else {
            PlotboardRow kept{row.id, row.title, row.description, {}, row.order};
            kept.posts.reserve(next - from);
            // Subtracting `first` turns a board-wide number into a place in the row: with first 2,
            // post 4 is the row's index 2.
            for (auto post = from; post != next; ++post)
                kept.posts.append(row.posts.at(*post - first));
            shown.append(std::move(kept));
        }
    }
    // Stored only now, because find() and the loop above still read the previous search.
    m_lastTerms = terms;
    m_lastFound = std::move(found);
    m_lastShown = shown;
    m_lastShownAt = std::move(shownAt);
    return shown;
}
