/*
 * Flattens the board's rows into one list of headers, posts and end zones and keeps it in step
 * with the AppModel. Each shownRowsChanged leads to setRows, which skips unchanged input, builds
 * the new entries with items() and edits m_items towards them by key, so that views see small
 * changes instead of a reset. The section list for the row picker is then derived from the same
 * entries. The lookups for scrolling and for the visible section read m_items, so their indexes
 * hold only until the next setRows.
 */
#include "sidebarlistmodel.h"

#include "appmodel.h"
#include "postlistmodel.h"

#include <QSet>
#include <QVariantMap>

// The prefix keeps a section's header and end zone apart, as both carry the same section ID. A
// post's key leaves its section out, so a post moved to another section keeps its key and can be
// moved rather than removed and inserted.
QString SidebarListItem::key() const {
    switch (kind) {
    case Kind::header:
        return QStringLiteral("h:") + sectionID;
    case Kind::post:
        return QStringLiteral("p:") + QString::number(post.id);
    case Kind::endZone:
        break;
    }
    return QStringLiteral("e:") + sectionID;
}

QList<SidebarListItem> SidebarListModel::items(const QList<PlotboardRow>& rows) {
    // Pointers into the caller's list avoid copying rows; they are used only within this call,
    // while that list is alive.
    QList<const PlotboardRow*> sections;
    for (const PlotboardRow& row : rows)
        if (!row.isUnsorted())
            sections.append(&row);
    // Only the first unsorted row is taken, and it goes last wherever it stood in the input.
    const auto unsorted = std::find_if(rows.cbegin(), rows.cend(),
                                       [](const PlotboardRow& row) { return row.isUnsorted(); });
    if (unsorted != rows.cend())
        sections.append(&*unsorted);

    QList<SidebarListItem> items;
    // Empty until one section is done, so the first header has no previous section and no divider.
    std::optional<QString> previous;
    for (const PlotboardRow* row : sections) {
        SidebarListItem header;
        header.sectionID = row->id;
        header.previousSectionID = previous;
        header.title = row->title;
        header.description = row->description;
        header.showsDivider = previous.has_value();
        items.append(header);
        for (int p = 0; p < row->posts.size(); ++p) {
            SidebarListItem post;
            post.kind = SidebarListItem::Kind::post;
            post.sectionID = row->id;
            post.position = p;
            post.post = row->posts.at(p);
            items.append(post);
        }
        SidebarListItem end;
        end.kind = SidebarListItem::Kind::endZone;
        end.sectionID = row->id;
        // One past the last post: with three posts at 0, 1 and 2, the end zone gets 3, which
        // setRows also reads as the section's count.
        end.position = int(row->posts.size());
        items.append(end);
        previous = row->id;
    }
    return items;
}

int SidebarListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant SidebarListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return {};
    const SidebarListItem& item = m_items.at(index.row());
    switch (role) {
    case KindRole:
        switch (item.kind) {
        case SidebarListItem::Kind::header:
            return QStringLiteral("header");
        case SidebarListItem::Kind::post:
            return QStringLiteral("post");
        case SidebarListItem::Kind::endZone:
            return QStringLiteral("end");
        }
        return {};
    case SectionIDRole:
        return item.sectionID;
    case PreviousSectionIDRole:
        // An absent previous section comes out as empty text, so views tell the first section by
        // IsFirstSectionRole instead.
        return item.previousSectionID.value_or(QString());
    case IsFirstSectionRole:
        return !item.previousSectionID.has_value();
    case TitleRole:
        return item.title;
    case DescriptionRole:
        return item.description;
    case ShowsDividerRole:
        return item.showsDivider;
    case PositionRole:
        return item.position;
    default:
        break;
    }
    // Headers and end zones hold a default-made post; its values must not show up as if they were
    // real.
    if (item.kind != SidebarListItem::Kind::post)
        return {};
    return PostListModel::postData(item.post, role);
}

QHash<int, QByteArray> SidebarListModel::roleNames() const {
    // The post roles come along because data() passes roles it does not handle itself to
    // PostListModel. The two sets of role numbers must stay apart, as the sidebar's own roles are
    // matched first.
    QHash<int, QByteArray> names = PostListModel::postRoleNames();
    names.insert({{KindRole, "kind"},
                  {SectionIDRole, "sectionID"},
                  {PreviousSectionIDRole, "previousSectionID"},
                  {IsFirstSectionRole, "isFirstSection"},
                  {TitleRole, "title"},
                  {DescriptionRole, "description"},
                  {ShowsDividerRole, "showsDivider"},
                  {PositionRole, "position"}});
    return names;
}

void SidebarListModel::setModel(AppModel* model) {
    if (m_model == model)
        return;
    // Without this, the former model's changes would go on triggering updates here.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model) {
        // The rows the person's filter shows (all of them without one).
        connect(model, &AppModel::shownRowsChanged, this, [this] {
            if (m_model)
                setRows(m_model->shownRows());
        });
        // The signal reports later changes only, so the first fill is made here, before
        // modelChanged tells others of the new model.
        setRows(model->shownRows());
    } else {
        setRows({});
    }
    emit modelChanged();
}

namespace {

// Whether two lists hold the same rows with the very same lists of posts: then the entries made
// of them are the same too. Finding a post hands back the rows a keystroke did not change as
// they were, so typing on costs nothing here for them.
bool sameRows(const QList<PlotboardRow>& a, const QList<PlotboardRow>& b) {
    // The size check comes first because std::equal, given only the start of the second list,
    // would read past its end if it were shorter. Posts are compared by shared storage, not
    // content: equal posts in separate storage count as different, which costs a rebuild but gives
    // no wrong result.
    return a.size() == b.size() &&
           std::equal(a.cbegin(), a.cend(), b.cbegin(), [](const auto& x, const auto& y) {
               return x.posts.isSharedWith(y.posts) && x.id == y.id && x.title == y.title &&
                      x.description == y.description;
           });
}

} // namespace

void SidebarListModel::setRows(const QList<PlotboardRow>& rows) {
    if ((rows.isSharedWith(m_source) && !rows.isEmpty()) || sameRows(rows, m_source)) {
        // Stored even when nothing changed, so that the next call compares against the latest
        // storage and can take the quick path. Holding a copy also makes a later writer detach, so
        // shared storage does mean equal rows.
        m_source = rows;
        return;
    }
    m_source = rows;
    QList<SidebarListItem> next = items(rows);
    // Keys must be unique for the in-place update; a post listed twice keeps its first entry.
    QSet<QString> seen;
    // Positions are not renumbered: if the first of a section's two posts is dropped here, the
    // other stays at 1 and the end zone still says 2.
    next.removeIf([&seen](const SidebarListItem& item) {
        const QString key = item.key();
        if (seen.contains(key))
            return true;
        seen.insert(key);
        return false;
    });

    QStringList nextKeys;
    for (const SidebarListItem& item : next)
        nextKeys << item.key();
    QStringList keys;
    for (const SidebarListItem& item : m_items)
        keys << item.key();
    Edits edits;
    edits.remove = [this](int first, int last) {
        // Both ends are included: first 2 and last 4 remove three entries.
        m_items.remove(first, last - first + 1);
    };
    edits.move = [this](int from, int to) {
        m_items.move(from, to);
    };
    edits.insert = [&](int at, int nextIndex) {
        m_items.insert(at, next.at(nextIndex));
    };
    // Reports whether the entry was replaced; an equal entry is left alone.
    edits.update = [&](int at, int nextIndex) {
        if (m_items.at(at) == next.at(nextIndex))
            return false;
        m_items[at] = next.at(nextIndex);
        return true;
    };
    applyKeyed(keys, nextKeys, edits);
    Q_ASSERT(m_items.size() == next.size());

    // Relies on each header coming before its end zone: the title is remembered at the header and
    // used at the end zone, which knows the count.
    QVariantList sections;
    QString title;
    for (const SidebarListItem& item : m_items) {
        if (item.kind == SidebarListItem::Kind::header)
            title = item.title;
        else if (item.kind == SidebarListItem::Kind::endZone)
            sections.append(QVariantMap{{QStringLiteral("id"), item.sectionID},
                                        {QStringLiteral("title"), title},
                                        {QStringLiteral("count"), item.position}});
    }
    // Edits that touch neither a title, a count nor the order of sections do not disturb the row
    // picker.
    if (sections != m_sections) {
        m_sections = sections;
        emit sectionsChanged();
    }
}

int SidebarListModel::sectionScrollIndex(const QString& sectionID) const {
    for (int i = 0; i < m_items.size(); ++i) {
        const SidebarListItem& item = m_items.at(i);
        if (item.kind != SidebarListItem::Kind::header || item.sectionID != sectionID)
            continue;
        // In an empty section the end zone follows the header directly, so the scroll lands on the
        // header.
        const bool hasPost = i + 1 < m_items.size() &&
                             m_items.at(i + 1).kind == SidebarListItem::Kind::post &&
                             m_items.at(i + 1).sectionID == sectionID;
        return hasPost ? i + 1 : i;
    }
    return -1;
}

int SidebarListModel::postIndex(const QString& postID) const {
    bool ok = false;
    const qint64 id = postID.toLongLong(&ok);
    if (!ok)
        return -1;
    // The kind is tested before the ID because the other entries carry a default-made post too.
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items.at(i).kind == SidebarListItem::Kind::post && m_items.at(i).post.id == id)
            return i;
    return -1;
}

QList<int> SidebarListModel::headerIndexes() const {
    QList<int> indexes;
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items.at(i).kind == SidebarListItem::Kind::header)
            indexes.append(i);
    return indexes;
}

QList<SidebarSectionHeaderPosition>
SidebarListModel::headerPositions(const QHash<int, double>& builtBottoms, int topIndex) const {
    // Far enough beyond any list to be passed (or not reached), spaced by index so that the
    // later of two unbuilt headers above the top is the one that passed last.
    constexpr double farAway = 1e9;
    QList<SidebarSectionHeaderPosition> positions;
    for (int i = 0; i < m_items.size(); ++i) {
        const SidebarListItem& item = m_items.at(i);
        if (item.kind != SidebarListItem::Kind::header)
            continue;
        double transitionY = 0;
        if (const auto built = builtBottoms.constFind(i); built != builtBottoms.cend())
            transitionY = *built;
        else if (topIndex < 0)
            continue;
        else
            transitionY = i < topIndex ? -farAway + i : farAway + i;
        positions.append({item.sectionID, item.previousSectionID, transitionY});
    }
    return positions;
}

QVariantList SidebarListModel::headerPositions(const QVariantMap& builtBottoms,
                                               int topIndex) const {
    QHash<int, double> bottoms;
    for (auto it = builtBottoms.cbegin(); it != builtBottoms.cend(); ++it) {
        bool ok = false;
        const int index = it.key().toInt(&ok);
        // Keys that are not whole numbers are skipped; their headers are then treated as unbuilt.
        if (ok)
            bottoms.insert(index, it.value().toDouble());
    }
    QVariantList list;
    for (const SidebarSectionHeaderPosition& position : headerPositions(bottoms, topIndex))
        list << QVariantMap{
            {QStringLiteral("sectionID"), position.sectionID},
            {QStringLiteral("previousSectionID"), position.previousSectionID.value_or(QString())},
            {QStringLiteral("isFirstSection"), !position.previousSectionID},
            {QStringLiteral("transitionY"), position.transitionY}};
    return list;
}
