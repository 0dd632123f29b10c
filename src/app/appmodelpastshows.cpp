// Past shows: the shows that ended, one of them shown read-only in the grid, and a post of it
// brought back to today's board.
#include "appmodel.h"
#include "plotboarderror.h"

#include <QLocale>
#include <QPointer>

void AppModel::loadPastShows() {
    if (!m_service || m_isLoadingPastShows)
        return;
    runLoadPastShows();
}

QCoro::Task<> AppModel::runLoadPastShows() {
    const QPointer<AppModel> self(this);
    // Set before the first await, so a second call to loadPastShows during the fetch is ignored.
    m_isLoadingPastShows = true;
    m_pastShowsProblem.clear();
    emit pastShowsChanged();
    QList<PastShowRecord> shows;
    QString problem;
    try {
        shows = co_await m_service->fetchPastShows();
    } catch (...) {
        problem = QStringLiteral("Couldn’t load past shows: %1")
                      .arg(localizedDescription(std::current_exception()));
    }
    if (!self)
        co_return;
    m_isLoadingPastShows = false;
    // A failed fetch keeps the list from the last successful one and only adds the problem text
    // beside it.
    m_pastShowsProblem = problem;
    if (problem.isEmpty())
        m_pastShows = std::move(shows);
    emit pastShowsChanged();
}

// The C locale keeps month names in English like the rest of the sentence, while the time is shown
// in the local zone. A count of 1 gives "1 post"; 0 and 2 give "0 posts" and "2 posts".
QString AppModel::showDetail(const PastShowRecord& show) {
    const QString when =
        QLocale::c().toString(show.ended.toLocalTime(), QStringLiteral("d MMM yyyy 'at' HH:mm"));
    const QString posts = show.postCount == 1 ? QStringLiteral("1 post")
                                              : QStringLiteral("%1 posts").arg(show.postCount);
    return QStringLiteral("Ended %1 · %2").arg(when, posts);
}

QVariantList AppModel::pastShows() const {
    QVariantList shows;
    for (const PastShowRecord& show : m_pastShows)
        shows.append(QVariantMap{{QStringLiteral("name"), show.name},
                                 {QStringLiteral("detail"), showDetail(show)}});
    return shows;
}

QString AppModel::viewedShowDetail() const {
    return m_viewedShow ? showDetail(*m_viewedShow) : QString();
}

// Shows are looked up by name, and the first match is used. The record is handed on as a copy, so
// a refreshed list cannot invalidate it during the fetch.
void AppModel::viewShow(const QString& name) {
    if (!m_service)
        return;
    const auto show = std::find_if(m_pastShows.cbegin(), m_pastShows.cend(),
                                   [&](const PastShowRecord& s) { return s.name == name; });
    if (show == m_pastShows.cend())
        return;
    runViewShow(*show);
}

QCoro::Task<> AppModel::runViewShow(PastShowRecord show) {
    const QPointer<AppModel> self(this);
    // Numbers the requests so that only the latest takes effect. If show A takes 1 and show B then
    // takes 2, A's reply finds 1 against 2 and is dropped, leaving m_openingShow to B.
    const quint64 request = ++m_latestShowRequest;
    // Announced before the fetch, so the interface can tell which show is being opened.
    m_openingShow = show.name;
    emit viewedShowChanged();
    std::optional<PlotboardSnapshot> snapshot;
    std::exception_ptr failure;
    try {
        snapshot = co_await m_service->fetchPastShow(show);
    } catch (...) {
        failure = std::current_exception();
    }
    // Gone, or another show (or today) was chosen meanwhile.
    if (!self || request != m_latestShowRequest)
        co_return;
    m_openingShow.clear();
    // A show that was already open stays on view, because its rows are not touched until the new
    // snapshot has arrived.
    if (failure) {
        emit viewedShowChanged();
        setStatus(
            QStringLiteral("Couldn’t open “%1”: %2").arg(show.name, localizedDescription(failure)),
            true);
        co_return;
    }
    // History is not edited: the grid leaves edit mode, and shows only rows that had posts.
    setEditingGrid(false);
    // Replaced only now, with the snapshot in hand. No await follows, so the show and its rows
    // change together before the signal.
    m_viewedShowRows.clear();
    for (const PlotboardRow& row : std::as_const(snapshot->rows))
        if (!row.posts.isEmpty())
            m_viewedShowRows.append(row);
    m_viewedShow = std::move(show);
    emit viewedShowChanged();
}

// Raising the number makes a show still being fetched stale, so it cannot open after today was
// chosen. Nothing is announced if no show was open or opening.
void AppModel::viewToday() {
    ++m_latestShowRequest;
    if (!m_viewedShow && m_openingShow.isEmpty())
        return;
    m_viewedShow.reset();
    m_viewedShowRows.clear();
    m_openingShow.clear();
    emit viewedShowChanged();
}

// Searches only the past show on view, not today's rows.
std::optional<PlotboardPost> AppModel::viewedShowPost(qint64 id) const {
    for (const PlotboardRow& row : m_viewedShowRows)
        for (const PlotboardPost& post : row.posts)
            if (post.id == id)
                return post;
    return std::nullopt;
}

// The id arrives as text. Text that is not a number, or an id outside the past show on view, is
// ignored without a message.
void AppModel::bringPostBack(const QString& postID) {
    bool ok = false;
    const qint64 id = postID.toLongLong(&ok);
    const auto post = ok ? viewedShowPost(id) : std::nullopt;
    if (!m_service || !post)
        return;
    runBringPostBack(id, post->destinationURL);
}

// Compares against m_rows, which is today's board even while a past show fills the grid. Posts
// with an empty link are never treated as duplicates of each other.
QCoro::Task<> AppModel::runBringPostBack(qint64 postID, QUrl link) {
    const QPointer<AppModel> self(this);
    // One copy of a link on today's board is enough.
    for (const PlotboardRow& row : std::as_const(m_rows))
        for (const PlotboardPost& post : row.posts)
            if (!link.isEmpty() && post.destinationURL == link) {
                setStatus(QStringLiteral("That post is already on today’s board, in “%1”.")
                              .arg(row.title),
                          true);
                co_return;
            }
    setStatus(QStringLiteral("Bringing the post back…"), false);
    // The exception is kept, not handled in the catch block, so that the guard is checked before
    // the model's status is set.
    std::exception_ptr failure;
    try {
        co_await m_service->copyShowPost(postID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setStatus(
            QStringLiteral("Couldn’t bring the post back: %1").arg(localizedDescription(failure)),
            true);
        co_return;
    }
    // Today's rows are reloaded before success is reported, which also lets the duplicate check
    // above find this post next time if the load brings it in.
    co_await loadPosts(false, false);
    if (!self)
        co_return;
    // Said over the grid too: it shows the past show, not where the post went.
    const QString done = QStringLiteral("Brought back to today’s board, at the end of Unsorted.");
    setStatus(done, false);
    showNotice(done, false);
}
