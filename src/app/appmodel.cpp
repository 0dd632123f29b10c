/*
 * Holds the board's state for the views and loads it from the backend. `loadPosts()` fetches a
 * snapshot and passes it to `setRows()`, from which the selected row, the counts and the row model
 * follow. Most setters compare first and signal only a real change, so views can write back what
 * they read without a loop. A drag, a move and the placement revision are shared with loading:
 * they decide whether a fetched board may still replace the present one. The text forms near the
 * end give QML ids as strings, with an empty one for none.
 */
#include "appmodel.h"

#include "plotboarderror.h"
#include "supabaseconfiguration.h"

#include <QPointer>
#include <QSettings>

AppModel::AppModel(Clock* clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_rowModel(new RowListModel(this)) {
    const QString stored = QSettings().value(settingsPersonKey).toString();
    // A missing or unknown stored value falls back to `other`, so a first start needs no setting.
    m_selectedSettingsPerson = SettingsPerson::fromRawValue(stored).value_or(SettingsPerson::other);
    try {
        // When the configuration cannot be loaded, the model is still built but has no service,
        // and `loadPosts()` then returns at once.
        m_service.emplace(SupabaseConfiguration::load());
        m_assignmentCoordinator.emplace(*m_service);
    } catch (const std::exception& error) {
        // Written directly and not through `setStatus()`: nobody can be connected yet.
        m_status = localizedDescription(error);
        m_isError = true;
        const auto* plotboardError = dynamic_cast<const PlotboardError*>(&error);
        // A configuration that is merely missing is told in the status alone. Any other failure is
        // also kept as a configuration problem.
        if (!plotboardError || plotboardError->kind() != PlotboardError::Kind::configurationMissing)
            m_configurationProblem = m_status;
    }
}

AppModel::~AppModel() = default;

// --- Setters that notify only on a real change ---

void AppModel::setRows(QList<PlotboardRow> rows) {
    // Taken before the rows are replaced, because the selected row is looked up in `m_rows` each
    // time. Whole rows are compared, so new content under the same id is signalled as well.
    const std::optional<PlotboardRow> selectedBefore = selectedRow();
    m_rows = std::move(rows);
    // The row model is brought up to date before any signal goes out, so a listener to
    // `rowsChanged` finds both in step.
    m_rowModel->setRows(m_rows);
    updateShownRows();
    // Assigned on every load, equal or not, so observers hear of every load.
    emit rowsChanged();
    emit shownRowsChanged();
    if (selectedRow() != selectedBefore)
        emit selectedRowChanged();
}

void AppModel::setSelectedSectionID(const std::optional<QString>& id) {
    if (m_selectedSectionID == id)
        return;
    m_selectedSectionID = id;
    emit selectedSectionIDChanged();
    // The selected row is derived from this id and has no setter of its own, so its signal has to
    // be given here.
    emit selectedRowChanged();
}

void AppModel::setReadingArticle(const std::optional<PlotboardPost>& post) {
    if (m_readingArticle == post)
        return;
    m_readingArticle = post;
    emit readingArticleChanged();
}

void AppModel::setLoadingArticleID(const std::optional<QUuid>& id) {
    if (m_loadingArticleID == id)
        return;
    m_loadingArticleID = id;
    emit loadingArticleIDChanged();
}

// While an id is set, `loadPosts()` neither starts nor applies a result, so the board does not
// change under the pointer.
void AppModel::setGridDraggingPostID(const std::optional<qint64>& id) {
    if (m_gridDraggingPostID == id)
        return;
    m_gridDraggingPostID = id;
    emit gridDraggingPostIDChanged();
}

void AppModel::setGridDragTranslation(QSizeF translation) {
    // `QSizeF` compares with a small tolerance, so a difference that is mere rounding sends no
    // signal.
    if (m_gridDragTranslation == translation)
        return;
    m_gridDragTranslation = translation;
    emit gridDragTranslationChanged();
}

void AppModel::setGridInsertion(const std::optional<GridInsertion>& insertion) {
    if (m_gridInsertion == insertion)
        return;
    m_gridInsertion = insertion;
    emit gridInsertionChanged();
}

void AppModel::setIsExpanded(bool expanded) {
    if (m_isExpanded == expanded)
        return;
    m_isExpanded = expanded;
    emit isExpandedChanged();
    // The grid opens on today's board again.
    if (!expanded)
        viewToday();
}

void AppModel::setSidebarMinimized(bool minimized) {
    if (m_isSidebarMinimized == minimized)
        return;
    m_isSidebarMinimized = minimized;
    emit isSidebarMinimizedChanged();
}

void AppModel::setSidebarScrollTargetSectionID(const std::optional<QString>& id) {
    if (m_scrollTargetSectionID == id)
        return;
    m_scrollTargetSectionID = id;
    emit sidebarScrollTargetSectionIDChanged();
}

void AppModel::setSidebarScrollTargetPostID(const std::optional<qint64>& id) {
    if (m_scrollTargetPostID == id)
        return;
    m_scrollTargetPostID = id;
    emit sidebarScrollTargetPostIDChanged();
}

void AppModel::setSelectedPostID(const std::optional<qint64>& id) {
    if (m_selectedPostID == id)
        return;
    m_selectedPostID = id;
    emit selectedPostIDChanged();
}

void AppModel::setLoading(bool loading) {
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

// While this is true, loads are turned away unless they are called with `duringMove`, as the
// move's own reload must be.
void AppModel::setMovingPost(bool moving) {
    if (m_isMovingPost == moving)
        return;
    m_isMovingPost = moving;
    emit isMovingPostChanged();
}

void AppModel::setUploadingImages(bool uploading) {
    if (m_isUploadingImages == uploading)
        return;
    m_isUploadingImages = uploading;
    emit isUploadingImagesChanged();
}

void AppModel::setPageLinkText(const QString& text) {
    if (m_pageLinkText == text)
        return;
    m_pageLinkText = text;
    emit pageLinkTextChanged();
}

void AppModel::setStreamTitle(const QString& title) {
    if (m_streamTitle == title)
        return;
    m_streamTitle = title;
    emit streamTitleChanged();
}

void AppModel::setStreamReady(bool ready) {
    if (m_isStreamReady == ready)
        return;
    m_isStreamReady = ready;
    emit isStreamReadyChanged();
}

void AppModel::setStreamSettingsLoaded(bool loaded) {
    if (m_streamSettingsLoaded == loaded)
        return;
    m_streamSettingsLoaded = loaded;
    emit streamSettingsLoadedChanged();
}

void AppModel::setSavingStreamSettings(bool saving) {
    if (m_isSavingStreamSettings == saving)
        return;
    m_isSavingStreamSettings = saving;
    emit isSavingStreamSettingsChanged();
}

void AppModel::setStreamSettingsNotice(const QString& notice) {
    if (m_streamSettingsNotice == notice)
        return;
    m_streamSettingsNotice = notice;
    emit streamSettingsNoticeChanged();
}

void AppModel::setBrowserTrackingNotice(const QString& notice) {
    if (m_browserTrackingNotice == notice)
        return;
    m_browserTrackingNotice = notice;
    emit browserTrackingNoticeChanged();
}

void AppModel::setPageSubmissions(QList<PageSubmission> submissions) {
    // Published on every change the operations make, then the delegate's callback.
    m_pageSubmissions = std::move(submissions);
    emit pageSubmissionsChanged();
    // The callback is optional; calling an empty `std::function` would throw.
    if (pageSubmissionsDidChange)
        pageSubmissionsDidChange();
}

void AppModel::setStatus(const QString& text, bool isError) {
    // Cleared for every new status, even one with the same text: whoever sets a status takes it
    // over. `loadPosts()` therefore has to set the flag after its error, not before.
    m_statusIsBoardLoadError = false;
    if (m_status != text) {
        m_status = text;
        emit statusChanged();
    }
    // Text and error flag are signalled apart, the text first, so a listener to `statusChanged`
    // can still read the previous `isError`.
    if (m_isError != isError) {
        m_isError = isError;
        emit isErrorChanged();
    }
}

void AppModel::setErrorStatus(std::exception_ptr error) {
    setStatus(localizedDescription(error), true);
}

// --- Derived values ---

std::optional<PlotboardRow> AppModel::selectedRow() const {
    // An id may be selected while no row has it, for instance between two boards. Callers get
    // nothing in both cases, and otherwise a copy that later loads do not change.
    if (!m_selectedSectionID)
        return std::nullopt;
    for (const PlotboardRow& row : m_rows) {
        if (row.id == *m_selectedSectionID)
            return row;
    }
    return std::nullopt;
}

// Counts over all rows held, not just the shown ones; a post that stands in two rows counts twice.
int AppModel::totalPostCount() const {
    int count = 0;
    for (const PlotboardRow& row : m_rows)
        count += int(row.posts.size());
    return count;
}

std::optional<PlotboardPost> AppModel::post(qint64 id) const {
    for (const PlotboardRow& row : m_rows) {
        for (const PlotboardPost& post : row.posts) {
            if (post.id == id)
                return post;
        }
    }
    return std::nullopt;
}

// --- Board loading ---

QCoro::Task<> AppModel::loadPosts(bool showLoading, bool duringMove, CancellationToken token) {
    // Loading needs a service and a board nobody is rearranging. `duringMove` lets a move reload
    // while its own flag is up, but a drag turns away even that.
    if (!m_service || m_gridDraggingPostID || (m_isMovingPost && !duringMove))
        co_return;
    const QPointer<AppModel> self(this);
    // A copy, kept in the coroutine for the whole wait, so the request does not lean on a model
    // that may be destroyed meanwhile.
    const SupabaseService service = *m_service;
    // Noted before the wait and compared after it. The drag and move flags alone would miss a
    // placement that both began and ended in between.
    const qint64 revision = m_gridPlacementRevision;
    if (showLoading) {
        setLoading(true);
        setStatus(QStringLiteral("Loading plotboard…"), false);
    }

    PlotboardSnapshot snapshot;
    std::exception_ptr failure;
    try {
        snapshot = co_await service.fetchPlotboard(token);
    } catch (...) {
        // Only stored here; it is dealt with after the check that the model still exists.
        failure = std::current_exception();
    }
    if (!self || token.isCancelled())
        co_return;
    if (failure) {
        // The rows are left as they were, so a failed load still shows the last board beside the
        // error.
        setLoading(false);
        setErrorStatus(failure);
        // Must follow `setErrorStatus()`, which clears this flag on its way through `setStatus()`.
        m_statusIsBoardLoadError = true;
        co_return;
    }
    // A drag or move that began meanwhile owns the board: this result is stale.
    if (m_gridPlacementRevision != revision || m_gridDraggingPostID ||
        (m_isMovingPost && !duringMove))
        co_return;

    // Compared before `setRows()` replaces the old rows; afterwards the two would always be equal.
    const bool unchanged = snapshot.rows == m_rows;
    setRows(snapshot.rows);
    const bool selectionExists =
        m_selectedSectionID &&
        std::any_of(m_rows.cbegin(), m_rows.cend(),
                    [&](const PlotboardRow& r) { return r.id == *m_selectedSectionID; });
    // A section that is gone, or none chosen yet, gives way to the first row, and an empty board
    // to no selection. A selection that still exists is kept.
    if (!selectionExists)
        setSelectedSectionID(m_rows.isEmpty() ? std::nullopt
                                              : std::optional<QString>(m_rows.first().id));
    setLoading(false);
    // A load that works again also takes back the error an earlier load put up, even when the
    // board itself did not change meanwhile. An error from something the person did stays until
    // they act again: a reload in the background (the one after an assignment among them) does
    // not cover it.
    const bool keepsPersonsError = m_isError && !m_statusIsBoardLoadError && !showLoading;
    // After a failed load, a background load that finds the same board has the flag set, so the
    // count replaces the error. After an error of the person's own the flag is false and the error
    // stays. With `showLoading` the loading text has already replaced it.
    if ((showLoading || !unchanged || m_statusIsBoardLoadError) && !keepsPersonsError)
        setStatus(QStringLiteral("%1 posts").arg(totalPostCount()), false);
}

// --- Selection ---

void AppModel::selectSection(const QString& sectionID) {
    // The post target is cleared first, so the sidebar is not asked to go to a post and to a
    // section at once.
    setSidebarScrollTargetPostID(std::nullopt);
    setSelectedSectionID(sectionID);
    setSidebarScrollTargetSectionID(sectionID);
}

// For a section that scrolling brought into view. It changes the selection but sets no scroll
// target, unlike `selectSection()`, or the list would be pulled back while the person scrolls. Ids
// no row has are ignored.
void AppModel::reflectVisibleSection(const QString& sectionID) {
    const bool exists = std::any_of(m_rows.cbegin(), m_rows.cend(),
                                    [&](const PlotboardRow& row) { return row.id == sectionID; });
    if (!exists || m_selectedSectionID == sectionID)
        return;
    setSelectedSectionID(sectionID);
}

void AppModel::setExpanded(bool expanded) {
    if (expanded)
        return; // opening the grid is the application delegate's own work
    // Editing and dragging are ended before the grid is marked closed, since that signals the
    // views and goes back to today's board.
    setEditingGrid(false);
    cancelGridDrag();
    setIsExpanded(false);
    setReadingArticle(std::nullopt);
}

// --- QML-facing forms ---

void AppModel::setSelectedSectionIDText(const QString& id) {
    setSelectedSectionID(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
}

QString AppModel::selectedRowTitle() const {
    const auto row = selectedRow();
    return row ? row->title : QString();
}

QString AppModel::selectedRowDescription() const {
    const auto row = selectedRow();
    return row ? row->description : QString();
}

QString AppModel::readingArticlePostID() const {
    return m_readingArticle ? QString::number(m_readingArticle->id) : QString();
}

QString AppModel::readingArticleKey() const {
    if (!m_readingArticle)
        return QString();
    // Tells two cases apart: an empty key means nothing is being read, "-" means a post without an
    // article id is.
    return m_readingArticle->articleID ? m_readingArticle->articleID->toString(QUuid::WithoutBraces)
                                       : QStringLiteral("-");
}

QString AppModel::loadingArticleIDText() const {
    return m_loadingArticleID ? m_loadingArticleID->toString(QUuid::WithoutBraces) : QString();
}

QString AppModel::gridDraggingPostIDText() const {
    return m_gridDraggingPostID ? QString::number(*m_gridDraggingPostID) : QString();
}

QVariant AppModel::gridInsertionVariant() const {
    // An invalid `QVariant` reaches QML as undefined, so a view can test for it. `beforePostID`
    // uses the same form when the insertion has no post to stand before.
    if (!m_gridInsertion)
        return {};
    return QVariantMap{{QStringLiteral("sectionID"), m_gridInsertion->sectionID},
                       {QStringLiteral("beforePostID"),
                        m_gridInsertion->beforePostID
                            ? QVariant(QString::number(*m_gridInsertion->beforePostID))
                            : QVariant()}};
}

void AppModel::setSidebarScrollTargetSectionIDText(const QString& id) {
    setSidebarScrollTargetSectionID(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
}

namespace {

// "42" gives 42, while "" and "12a" give none. Going through `ok` keeps an id of 0 apart from text
// that is no number.
std::optional<qint64> idFromText(const QString& text) {
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// The reverse of `idFromText()`: none becomes "", which reads back as none.
QString idText(const std::optional<qint64>& id) {
    return id ? QString::number(*id) : QString();
}

} // namespace

QString AppModel::sidebarScrollTargetPostIDText() const {
    return idText(m_scrollTargetPostID);
}

void AppModel::setSidebarScrollTargetPostIDText(const QString& id) {
    // Text that is no number clears the target, so a view can write "" once it has scrolled.
    setSidebarScrollTargetPostID(idFromText(id));
}

QString AppModel::selectedPostIDText() const {
    return idText(m_selectedPostID);
}

void AppModel::setSelectedPostIDText(const QString& id) {
    setSelectedPostID(idFromText(id));
}

QVariantList AppModel::pageSubmissionsVariant() const {
    QVariantList list;
    for (const PageSubmission& submission : m_pageSubmissions) {
        // Any kind other than sending or sent goes out as "failed", so a new kind added to the
        // state would need its own branch here.
        const char* state =
            submission.state.kind() == PageSubmission::State::Kind::sending ? "sending"
            : submission.state.kind() == PageSubmission::State::Kind::sent  ? "sent"
                                                                            : "failed";
        list << QVariantMap{{QStringLiteral("id"), submission.id.toString(QUuid::WithoutBraces)},
                            {QStringLiteral("link"), submission.link},
                            {QStringLiteral("state"), QString::fromLatin1(state)},
                            {QStringLiteral("message"), submission.state.message()}};
    }
    return list;
}
