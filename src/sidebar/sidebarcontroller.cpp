/*
 * Stands between the sidebar's list and the model. Header positions from the list become the
 * model's visible section, while scroll targets set in the model become scroll requests to the
 * list; a flag raised around those requests keeps the resulting header reports from feeding back.
 * Clicks, key steps and drops are checked here and then passed to the model. Work that outlasts a
 * call holds guarded pointers, since the controller or the model may be gone when it resumes.
 */
#include "sidebarcontroller.h"

#include "appmodel.h"
#include "droppedimageimport.h"

#include <QTimer>
#include <QVariantMap>

#include <algorithm>

SidebarController::SidebarController(QObject* parent)
    : QObject(parent) {}

SidebarController::~SidebarController() {
    m_guards.cancel();
}

void SidebarController::setModel(AppModel* model) {
    if (m_model == model)
        return;
    // Otherwise the former model's scroll targets would go on driving this list.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model) {
        connect(model, &AppModel::sidebarScrollTargetSectionIDChanged, this,
                &SidebarController::scrollTargetSectionChanged);
        connect(model, &AppModel::sidebarScrollTargetPostIDChanged, this,
                &SidebarController::scrollTargetPostChanged);
    }
    emit modelChanged();
}

QString SidebarController::dropSectionID() const {
    return m_imageDropTarget ? m_imageDropTarget->sectionID : QString();
}

int SidebarController::dropPosition() const {
    return m_imageDropTarget ? m_imageDropTarget->insertionPosition : -1;
}

void SidebarController::reportHeaderPositions(const QVariantList& positions) {
    QList<SidebarSectionHeaderPosition> list;
    list.reserve(positions.size());
    for (const QVariant& value : positions) {
        const QVariantMap map = value.toMap();
        SidebarSectionHeaderPosition position;
        position.sectionID = map.value(QStringLiteral("sectionID")).toString();
        // For the first section the field keeps its default, so the placeholder "" is not stored
        // as a section's ID.
        if (!map.value(QStringLiteral("isFirstSection")).toBool())
            position.previousSectionID = map.value(QStringLiteral("previousSectionID")).toString();
        position.transitionY = map.value(QStringLiteral("transitionY")).toDouble();
        list.append(position);
    }
    reportHeaderPositions(list);
}

void SidebarController::reportHeaderPositions(
    const QList<SidebarSectionHeaderPosition>& positions) {
    // The scroll the model asked for must not overwrite the selection it made.
    if (m_isProgrammaticSidebarScroll || !m_model)
        return;
    if (const auto section = SidebarSectionHeaderPosition::visibleSection(positions))
        m_model->reflectVisibleSection(*section);
}

void SidebarController::listAppeared() {
    // Without a model or a selected section the flag stays unset, so a later call can still make
    // the first scroll.
    if (m_didPerformInitialSidebarScroll || !m_model || !m_model->selectedSectionID())
        return;
    m_didPerformInitialSidebarScroll = true;
    emit didPerformInitialSidebarScrollChanged();
    const QString section = *m_model->selectedSectionID();
    const QPointer<SidebarController> self(this);
    QTimer::singleShot(0, this, [self, section] {
        if (self)
            emit self->scrollToSectionRequested(section);
    });
}

void SidebarController::scrollTargetSectionChanged() {
    if (!m_model || !m_model->sidebarScrollTargetSectionID())
        return;
    const QString section = *m_model->sidebarScrollTargetSectionID();
    // Raised before the request, because the list may report moved headers while the signal is
    // being handled.
    setProgrammaticScroll(true);
    emit scrollToSectionRequested(section);
    // A slot may have set a newer target meanwhile, and that one must stay. If clearing brings
    // this method up again, the check at the top ends it.
    if (m_model && m_model->sidebarScrollTargetSectionID() == section)
        m_model->setSidebarScrollTargetSectionID(std::nullopt);
    finishProgrammaticSidebarScroll(sectionScrollGuardMs);
}

void SidebarController::scrollTargetPostChanged() {
    if (!m_model || !m_model->sidebarScrollTargetPostID())
        return;
    const qint64 post = *m_model->sidebarScrollTargetPostID();
    // Raised now rather than in the timer, so header reports that arrive before the deferred
    // scroll are ignored too.
    setProgrammaticScroll(true);
    const QPointer<SidebarController> self(this);
    // After the list has taken up the change that asked for it.
    QTimer::singleShot(0, this, [self, post] {
        if (!self)
            return;
        emit self->scrollToPostRequested(QString::number(post));
        if (self && self->m_model && self->m_model->sidebarScrollTargetPostID() == post)
            self->m_model->setSidebarScrollTargetPostID(std::nullopt);
        if (self)
            self->finishProgrammaticSidebarScroll(postScrollGuardMs);
    });
}

QCoro::Task<> SidebarController::finishProgrammaticSidebarScroll(qint64 delayMs) {
    const QPointer<SidebarController> self(this);
    // Each guard takes a new number, and only the latest may lower the flag. Say a section scroll
    // starts guard 1 for 50 ms and a post scroll starts guard 2 for 80 ms at 30 ms: guard 1 wakes
    // at 50, sees number 2 and leaves the flag up; guard 2 lowers it at 110.
    const quint64 generation = ++m_scrollGeneration;
    Clock* clock = m_model ? m_model->clock() : Clock::system();
    // The wait uses this local copy, which lives in the coroutine's own frame; after it, members
    // are reached only through `self`.
    const CancellationToken token = m_guards;
    try {
        co_await clock->sleep(delayMs, token);
    } catch (const CancelledError&) {
        co_return;
    }
    if (self && self->m_scrollGeneration == generation)
        self->setProgrammaticScroll(false);
}

void SidebarController::setProgrammaticScroll(bool on) {
    if (m_isProgrammaticSidebarScroll == on)
        return;
    m_isProgrammaticSidebarScroll = on;
    emit isProgrammaticSidebarScrollChanged();
}

void SidebarController::openPost(const QString& postID) {
    bool ok = false;
    const qint64 id = postID.toLongLong(&ok);
    // Text that is not a number, an unknown post and a missing model all end up empty here, so the
    // rest can use the model freely.
    const auto post = ok && m_model ? m_model->post(id) : std::nullopt;
    if (!post)
        return;
    m_model->setSelectedPostID(id);
    m_model->assignSelectedPerson(*post);
    m_model->openURL(post->destinationURL);
    // The signal only toggles, so sending it while collapsed would open the grid instead of
    // closing it.
    if (m_model->isExpanded())
        emit toggleExpansion();
}

bool SidebarController::selectShownPost(int step) {
    if (!m_model || step == 0)
        return false;
    QList<qint64> shown;
    for (const PlotboardRow& row : m_model->shownRows())
        for (const PlotboardPost& post : row.posts)
            shown.append(post.id);
    if (shown.isEmpty())
        return false;
    const auto& selected = m_model->selectedPostID();
    // With three posts shown and the last selected, a step of 1 gives 3, clamped to 2, so the
    // selection stays put and the result is still true. With no shown post selected, a step of -1
    // starts at index 2.
    const qsizetype at = selected ? shown.indexOf(*selected) : -1;
    const qsizetype next = at < 0 ? (step > 0 ? 0 : shown.size() - 1)
                                  : std::clamp<qsizetype>(at + step, 0, shown.size() - 1);
    m_model->setSelectedPostID(shown.at(next));
    // The model's change signal for this target leads to scrollTargetPostChanged(), which makes
    // the list follow.
    m_model->setSidebarScrollTargetPostID(shown.at(next));
    return true;
}

bool SidebarController::openSelectedPost() {
    const auto& selected = m_model ? m_model->selectedPostID() : std::nullopt;
    if (!selected)
        return false;
    // The selected post may not be among those shown; then nothing opens and the result is false.
    for (const PlotboardRow& row : m_model->shownRows())
        for (const PlotboardPost& post : row.posts)
            if (post.id == *selected) {
                openPost(QString::number(post.id));
                return true;
            }
    return false;
}

void SidebarController::readSummary(const QString& postID) {
    bool ok = false;
    const qint64 id = postID.toLongLong(&ok);
    if (!ok || !m_model)
        return;
    const auto& reading = m_model->readingArticle();
    // The button for the article already open closes the grid. For another article the grid stays
    // open, or opens if it was collapsed and the reader could be prepared.
    if (m_model->isExpanded() && reading && reading->id == id) {
        emit toggleExpansion();
        return;
    }
    const auto post = m_model->post(id);
    if (post && m_model->prepareArticleReader(*post) && !m_model->isExpanded())
        emit toggleExpansion();
}

void SidebarController::saveStreamTitle() {
    if (m_model)
        runSaveStreamTitle(false);
}

void SidebarController::saveStreamTitleAndToggleReady() {
    if (m_model)
        runSaveStreamTitle(true);
}

QCoro::Task<> SidebarController::runSaveStreamTitle(bool toggleReady) {
    // A pointer of the coroutine's own, so nothing after the wait needs the controller. The ready
    // switch follows only once the save has finished, and an exception from the save skips it.
    const QPointer<AppModel> model(m_model);
    co_await model->saveStreamTitle();
    if (toggleReady && model)
        co_await model->toggleStreamReady();
}

bool SidebarController::offersImages(const QStringList& formats, const QList<QUrl>& urls) const {
    return DroppedImageImport::offersImages(formats, urls);
}

QString SidebarController::imageDataFormat(const QStringList& formats) const {
    return DroppedImageImport::imageDataFormat(formats);
}

void SidebarController::setImageDropTarget(const std::optional<SidebarImageDropTarget>& target) {
    if (m_imageDropTarget == target)
        return;
    m_imageDropTarget = target;
    emit imageDropTargetChanged();
}

void SidebarController::dragEntered(const QString& sectionID, int position) {
    setImageDropTarget(SidebarImageDropTarget{sectionID, position});
}

void SidebarController::dragExited(const QString& sectionID, int position) {
    // Entering the next zone before leaving this one keeps the newer target.
    if (m_imageDropTarget == SidebarImageDropTarget{sectionID, position})
        setImageDropTarget(std::nullopt);
}

bool SidebarController::dropImages(const QString& sectionID, int position,
                                   const QByteArray& imageData, const QList<QUrl>& urls) {
    // Cleared first, so the drop marker goes even when nothing could be imported.
    setImageDropTarget(std::nullopt);
    const QList<DroppedPlotboardImage> images =
        DroppedImageImport::images(imageData, urls, AppModel::largestImage);
    // The position counts only the posts shown, so it is converted to the board's before the
    // upload.
    if (m_model)
        m_model->uploadDroppedImages(images, sectionID, boardPosition(sectionID, position));
    return !images.isEmpty();
}

// Needs a model. If the board's row holds posts 10, 20, 30, 40 and the list shows 20 and 40,
// position 1 means in front of 40 and gives 3, while position 2 is the shown end and gives 4.
int SidebarController::boardPosition(const QString& sectionID, int position) const {
    // While finding a post the list shows only some of a row's posts: a place in front of one of
    // them is in front of it on the board too, and the end of the row is its end.
    const auto rowIn = [&](const QList<PlotboardRow>& rows) -> const PlotboardRow* {
        for (const PlotboardRow& row : rows)
            if (row.id == sectionID)
                return &row;
        return nullptr;
    };
    const PlotboardRow* shown = rowIn(m_model->shownRows());
    const PlotboardRow* whole = rowIn(m_model->rows());
    // If both lookups find the same row object, or either finds none, there is nothing to
    // translate.
    if (!shown || !whole || shown == whole)
        return position;
    if (position < 0 || position >= shown->posts.size())
        return int(whole->posts.size());
    const qint64 before = shown->posts.at(position).id;
    for (qsizetype i = 0; i < whole->posts.size(); ++i)
        if (whole->posts.at(i).id == before)
            return int(i);
    // Reached when the shown post is not in the board's row; the image then goes to the end.
    return int(whole->posts.size());
}
