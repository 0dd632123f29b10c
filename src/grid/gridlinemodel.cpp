/*
 * Turns the app's rows into a flat list of card lines in two steps: rows become bands, and bands
 * are cut into lines of a given column count. A change in the app model runs update(), which stops
 * early when its sources are the same and otherwise hands new bands to setBands(); a new column
 * count only cuts the kept bands again. Both ways end in apply(), which matches old and new lines
 * by key and edits the lines and their post models in step, so that one index serves both.
 */
#include "gridlinemodel.h"

#include "appmodel.h"
#include "plotboardsnapshot.h"
#include "postlistmodel.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// Whether two lists hold the same rows with the very same lists of posts: then the bands made of
// them are the same too. Finding a post hands back the rows a keystroke did not change as they
// were, so typing on costs nothing here for them.
bool sameRows(const QList<PlotboardRow>& a, const QList<PlotboardRow>& b) {
    return a.size() == b.size() &&
           std::equal(a.cbegin(), a.cend(), b.cbegin(), [](const auto& x, const auto& y) {
               // The sharing test is strict: equal posts in separately built lists count as
               // different, which costs a rebuild but never hides a change.
               return x.posts.isSharedWith(y.posts) && x == y;
           });
}

} // namespace

// Made from the section and the line's place in its band, so lines keep their keys when other
// bands come, go or move. The second line of section "A" is "A/1".
QString GridLine::key(const QList<GridBand>& bands) const {
    return bands.value(bandIndex).sectionID + u'/' + QString::number(lineIndex);
}

GridLineModel::GridLineModel(QObject* parent)
    : KeyedListModel(parent) {}

GridLineModel::~GridLineModel() = default; // the posts' models are children

// The Unsorted row takes its place from location, a double, and other sections from rowPosition.
// Both scan for the maximum, so the posts may come in any order; without posts the place is 0.
qint64 GridLineModel::appendPosition(const QString& sectionID, const QList<PlotboardPost>& posts) {
    if (posts.isEmpty())
        return 0;
    if (sectionID == PlotboardRow::unsortedID) {
        double largest = posts.first().location;
        for (const PlotboardPost& post : posts)
            largest = std::max(largest, post.location);
        // A location beyond what a position holds (stored by some other tool) stays in range.
        constexpr double limit = 9e15;
        // Rounding down before adding one still lands above the largest: 2.5 gives 3, 4.0 gives 5
        // and -0.5 gives 0. The clamp has to come before the cast, because converting a double
        // outside qint64's range is undefined.
        return qint64(std::clamp(std::floor(largest), -limit, limit)) + 1;
    }
    qint64 largest = posts.first().rowPosition;
    for (const PlotboardPost& post : posts)
        largest = std::max(largest, post.rowPosition);
    return largest + 1;
}

QList<GridBand> GridLineModel::bands(const QList<PlotboardRow>& rows, bool isEditingGrid) {
    return bands(rows, rows, isEditingGrid);
}

QList<GridBand> GridLineModel::bands(const QList<PlotboardRow>& rows,
                                     const QList<PlotboardRow>& board, bool isEditingGrid) {
    QList<GridBand> bands;
    // Leaves the stripe and the row flags at their defaults; the code below sets them once the
    // band's kind and place are known.
    const auto band = [&](const PlotboardRow& row, const QString& label) {
        // A post added at the end goes past every post of the row, shown or not.
        const auto whole =
            rows.isSharedWith(board)
                ? board.cend()
                : std::find_if(board.cbegin(), board.cend(),
                               [&](const PlotboardRow& r) { return r.id == row.id; });
        // When both lists are one, or the board lacks the row, its own posts are used. If a filter
        // shows positions 1 and 4 of a row that also holds 9, the append position is 10, not 5.
        const QList<PlotboardPost>& placed = whole != board.cend() ? whole->posts : row.posts;
        return GridBand{row.id,
                        label,
                        row.title,
                        row.description,
                        row.posts,
                        false,
                        appendPosition(row.id, placed)};
    };
    for (const PlotboardRow& row : rows) {
        // Unsorted is left out here because its band goes after the new row's.
        if (row.isUnsorted() || (row.posts.isEmpty() && !row.order))
            continue;
        // An id with a lowercase letter, such as "main", differs from its upper-case form and, if
        // the row has an order, gets no label; "B" is its own label.
        const bool madeInApp = row.order && row.id != row.id.toUpper();
        GridBand next = band(row, madeInApp ? QString() : row.id);
        next.isRow = true;
        bands.append(next);
    }
    // Done before the new row and Unsorted are appended, so the last real row cannot move down
    // past them. Three rows get down only, both, and up only.
    for (int i = 0; i < bands.size(); ++i) {
        bands[i].canMoveUp = i > 0;
        bands[i].canMoveDown = i + 1 < bands.size();
    }
    if (isEditingGrid) {
        // Asked of the whole board, so that rows the filter hides still count when the id is
        // chosen.
        const QString id = PlotboardSnapshot{board}.nextEmptyRowID();
        GridBand next = band(PlotboardRow{id, PlotboardRow::defaultTitle(id), {}, {}}, id);
        next.isNewRow = true;
        bands.append(next);
    }
    // Stripes go by final place, so this waits until the new row's band is in.
    for (int i = 0; i < bands.size(); ++i)
        bands[i].isAlternate = i % 2 == 0;
    const auto unsorted = std::find_if(rows.cbegin(), rows.cend(),
                                       [](const PlotboardRow& row) { return row.isUnsorted(); });
    if (unsorted != rows.cend()) {
        GridBand last = band(*unsorted, QStringLiteral("—"));
        // The size is the index this band is about to get, so the stripes carry on: after two
        // bands it becomes index 2 and is alternate.
        last.isAlternate = bands.size() % 2 == 0;
        bands.append(last);
    }
    return bands;
}

QList<GridLine> GridLineModel::lines(const QList<GridBand>& bands, int columns) {
    // A count of zero would divide by zero below.
    columns = std::max(1, columns);
    QList<GridLine> lines;
    for (int b = 0; b < bands.size(); ++b) {
        const QList<PlotboardPost>& posts = bands.at(b).posts;
        // The cells: the posts, then the "+" card.
        const int cells = int(posts.size()) + (bands.at(b).isReadOnly ? 0 : 1);
        // Rounds up: five posts and the "+" card are six cells, which take two lines of four.
        const int count = (cells + columns - 1) / columns;
        for (int l = 0; l < count; ++l) {
            GridLine line;
            line.bandIndex = b;
            line.lineIndex = l;
            line.lineCount = count;
            line.firstPost = l * columns;
            const int end = std::min((l + 1) * columns, cells);
            // The end counts cells, so it is capped at the number of posts to leave out the "+"
            // card. Four posts in four columns give a second line that starts at 4 with no posts
            // and only that card.
            line.posts = posts.mid(line.firstPost,
                                   std::max(0, std::min(end, int(posts.size())) - line.firstPost));
            line.hasAddCard = end == cells && !bands.at(b).isReadOnly;
            lines.append(line);
        }
    }
    return lines;
}

int GridLineModel::rowCount(const QModelIndex& parent) const {
    // A flat list: no line has rows below it.
    return parent.isValid() ? 0 : int(m_lines.size());
}

// Some roles come from the line itself, others through its bandIndex from the band, so a change to
// one band can alter the data of several rows.
QVariant GridLineModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_lines.size())
        return {};
    const GridLine& line = m_lines.at(index.row());
    const GridBand& band = m_bands.at(line.bandIndex);
    switch (role) {
    case SectionIDRole:
        return band.sectionID;
    case LabelRole:
        return band.label;
    case TitleRole:
        return band.title;
    case DescriptionRole:
        return band.description;
    case IsAlternateRole:
        return band.isAlternate;
    case AppendPositionRole:
        return band.appendPosition;
    case BandIndexRole:
        return line.bandIndex;
    case BandPostCountRole:
        return int(band.posts.size());
    case LineIndexRole:
        return line.lineIndex;
    case LineCountRole:
        return line.lineCount;
    case FirstPostRole:
        return line.firstPost;
    case PostsRole:
        // Hands out the line's own list model, which later changes reach through setPosts()
        // without the view getting a new object.
        return QVariant::fromValue(m_posts.at(index.row()));
    case HasAddCardRole:
        return line.hasAddCard;
    case IsRowRole:
        return band.isRow;
    case IsNewRowRole:
        return band.isNewRow;
    case CanMoveUpRole:
        return band.canMoveUp;
    case CanMoveDownRole:
        return band.canMoveDown;
    default:
        return {};
    }
}

QHash<int, QByteArray> GridLineModel::roleNames() const {
    return {{SectionIDRole, "sectionID"},
            {LabelRole, "label"},
            {TitleRole, "title"},
            {DescriptionRole, "description"},
            {IsAlternateRole, "isAlternate"},
            {AppendPositionRole, "appendPosition"},
            {BandIndexRole, "bandIndex"},
            {BandPostCountRole, "bandPostCount"},
            {LineIndexRole, "lineIndex"},
            {LineCountRole, "lineCount"},
            {FirstPostRole, "firstPost"},
            {PostsRole, "posts"},
            {HasAddCardRole, "hasAddCard"},
            {IsRowRole, "isRow"},
            {IsNewRowRole, "isNewRow"},
            {CanMoveUpRole, "canMoveUp"},
            {CanMoveDownRole, "canMoveDown"}};
}

void GridLineModel::setModel(AppModel* model) {
    if (m_model == model)
        return;
    // Without this the old model's changes would go on running update() here.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model) {
        connect(model, &AppModel::shownRowsChanged, this, &GridLineModel::update);
        connect(model, &AppModel::isEditingGridChanged, this, &GridLineModel::update);
        connect(model, &AppModel::viewedShowChanged, this, &GridLineModel::update);
    }
    // The connections report only later changes, so the present state is read once here; a null
    // model empties the list.
    update();
    emit modelChanged();
}

void GridLineModel::setColumns(int columns) {
    columns = std::max(1, columns);
    if (m_columns == columns)
        return;
    m_columns = columns;
    // Keys hold the line number, not the cards, so going from three columns to four keeps "A/0"
    // and gives it the extra card in place.
    apply(lines(m_bands, m_columns));
    emit columnsChanged();
}

void GridLineModel::update() {
    // A past show is shown whole and read-only; today's board as the filter leaves it.
    const bool pastShow = m_model && m_model->isViewingPastShow();
    const QList<PlotboardRow> board = m_model ? m_model->gridRows() : QList<PlotboardRow>();
    const QList<PlotboardRow> rows = pastShow || !m_model ? board : m_model->shownRows();
    const bool editing = m_model && m_model->isEditingGrid() && !pastShow;
    // The board is compared as well as the shown rows: a new post the filter hides leaves the
    // shown rows alone but can move a band's append position.
    if (editing == m_sourceEditing && board.isSharedWith(m_board) &&
        ((rows.isSharedWith(m_source) && !rows.isEmpty()) || sameRows(rows, m_source))) {
        // Keeping the newest list lets the quick sharing test succeed next time.
        m_source = rows;
        return;
    }
    m_source = rows;
    m_board = board;
    m_sourceEditing = editing;
    QList<GridBand> next = m_model ? bands(rows, board, editing) : QList<GridBand>();
    if (pastShow)
        for (GridBand& band : next)
            band.isReadOnly = true;
    // The read-only marks must be set by now, since lines() leaves out the "+" card by them.
    setBands(next);
}

void GridLineModel::setBands(const QList<GridBand>& bands) {
    const QList<GridLine> next = lines(bands, m_columns);
    // A line's band information comes from the bands: lines of a changed band are refreshed.
    QSet<QString> changedBands;
    for (const GridBand& band : bands) {
        // Matched by section, not by index, so a band that only moved is compared with its former
        // self; a new section has no match and counts as changed.
        const auto old = std::find_if(m_bands.cbegin(), m_bands.cend(), [&](const GridBand& b) {
            return b.sectionID == band.sectionID;
        });
        // Each band field that data() hands out has to be compared here, or views would keep its
        // old value. For the posts the number is enough, as apply() finds which cards differ.
        if (old == m_bands.cend() || old->label != band.label || old->title != band.title ||
            old->description != band.description || old->isAlternate != band.isAlternate ||
            old->appendPosition != band.appendPosition || old->posts.size() != band.posts.size() ||
            old->isRow != band.isRow || old->isNewRow != band.isNewRow ||
            old->canMoveUp != band.canMoveUp || old->canMoveDown != band.canMoveDown ||
            old->isReadOnly != band.isReadOnly)
            changedBands.insert(band.sectionID);
    }
    // Has to come before apply(), which makes the new keys from m_bands.
    m_bands = bands;
    apply(next);
    // A line holds no band text or flags, so one that apply() found equal still needs this signal
    // to show a new title or stripe.
    for (int i = 0; i < m_lines.size(); ++i)
        if (changedBands.contains(m_bands.at(m_lines.at(i).bandIndex).sectionID))
            emit dataChanged(index(i), index(i));
}

void GridLineModel::apply(const QList<GridLine>& next) {
    // Taken before the edits so that countChanged goes out once at the end, and only if the total
    // differs.
    const int countBefore = int(m_lines.size());
    QStringList nextKeys;
    for (const GridLine& line : next)
        nextKeys << line.key(m_bands);
    Edits edits;
    edits.remove = [this](int first, int last) {
        // Both ends are included, hence the + 1; the post models are taken from the back so that
        // the remaining indexes stay valid.
        m_lines.remove(first, last - first + 1);
        // Later: a line's delegate lets go of its posts only as it is torn down.
        for (int i = last; i >= first; --i)
            m_posts.takeAt(i)->deleteLater();
    };
    edits.move = [this](int from, int to) {
        m_lines.move(from, to);
        m_posts.move(from, to);
    };
    edits.insert = [&](int at, int nextIndex) {
        m_lines.insert(at, next.at(nextIndex));
        auto* posts = new PostListModel(this);
        posts->setPosts(next.at(nextIndex).posts);
        m_posts.insert(at, posts);
    };
    edits.update = [&](int at, int nextIndex) {
        // An equal line is left alone, its post model included. The comparison also covers
        // bandIndex and lineCount, so a line with the same cards can still count as changed.
        if (m_lines.at(at) == next.at(nextIndex))
            return false;
        m_lines[at] = next.at(nextIndex);
        m_posts.at(at)->setPosts(next.at(nextIndex).posts);
        return true;
    };
    applyKeyed(m_lineKeys, nextKeys, edits);
    if (countBefore != m_lines.size())
        emit countChanged();
}

// Lines run in band order, so the first match is the band's top line. A read-only band without
// posts has no lines and gives -1 although the band exists.
int GridLineModel::firstLineOf(const QString& sectionID) const {
    for (int i = 0; i < m_lines.size(); ++i)
        if (m_bands.value(m_lines.at(i).bandIndex).sectionID == sectionID)
            return i;
    return -1;
}

int GridLineModel::lineOfPost(const QString& postID) const {
    bool ok = false;
    const qint64 id = postID.toLongLong(&ok);
    // Text that is not a number leaves ok false, and the search is skipped.
    for (int i = 0; ok && i < m_lines.size(); ++i)
        for (const PlotboardPost& post : m_lines.at(i).posts)
            if (post.id == id)
                return i;
    return -1;
}
