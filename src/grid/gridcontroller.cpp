/*
 * Connects the grid's view to the model for card size, dragging and keyboard selection. Drop
 * targets register themselves, and during a drag their current frames are handed to the model,
 * which works out the insertion point that is acted on at the end. The drag preview is derived
 * from the model's drag state and recomputed when that state signals a change. Selection steps and
 * opening by keyboard both walk the same flat list of shown posts, so they follow the order of the
 * bands.
 */
#include "gridcontroller.h"

#include "appmodel.h"
#include "griddroptarget.h"
#include "gridlinemodel.h"
#include "postlistmodel.h"

#include <QSettings>

#include <algorithm>
#include <cmath>

GridController::GridController(QObject* parent)
    : QObject(parent) {
    bool ok = false;
    const double stored = QSettings().value(postSizeKey).toDouble(&ok);
    // A stored size beyond the slider's range (an edited preference file) is brought back into it.
    if (ok && std::isfinite(stored))
        m_postSize = std::clamp(stored, smallestPostSize, largestPostSize);
}

void GridController::setModel(AppModel* model) {
    if (m_model == model)
        return;
    // Without this, a replaced model would go on triggering preview updates here.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model) {
        connect(model, &AppModel::gridDraggingPostIDChanged, this,
                &GridController::updateDragPreview);
        connect(model, &AppModel::gridDragTranslationChanged, this,
                &GridController::updateDragPreview);
    }
    emit modelChanged();
}

void GridController::setGridItem(QQuickItem* item) {
    if (m_gridItem == item)
        return;
    m_gridItem = item;
    emit gridItemChanged();
}

void GridController::setPostSize(double size) {
    // NaN must be stopped before the clamp, which would let it through to the saved setting.
    if (!std::isfinite(size))
        return;
    size = std::clamp(size, smallestPostSize, largestPostSize);
    if (m_postSize == size)
        return;
    m_postSize = size;
    QSettings().setValue(postSizeKey, size);
    emit postSizeChanged();
}

// A row of n cards has n - 1 gaps, so n cards fit when n * (size + gap) is at most width + gap.
// With a size of 100, a gap of 10 and a width of 430, that is 440 / 110, or 4 columns. The result
// is at least 1, even for a narrow or invalid width; the negated test also catches a NaN size.
int GridController::columns(double availableWidth, double postSize) {
    if (!(postSize > 0) || !std::isfinite(availableWidth))
        return 1;
    return std::max(1, int(std::floor((availableWidth + cardSpacing) / (postSize + cardSpacing))));
}

void GridController::registerSlot(GridDropTarget* target) {
    if (!m_targets.contains(target))
        m_targets.append(target);
}

void GridController::unregisterSlot(GridDropTarget* target) {
    m_targets.removeAll(target);
}

// Collects the frames anew on each call, because scrolling and layout move the targets. Destroyed,
// hidden or windowless targets are skipped.
QList<GridDropSlot> GridController::dropSlots() const {
    QList<GridDropTarget*> targets;
    for (const QPointer<GridDropTarget>& target : m_targets)
        if (target && target->isVisible() && target->window())
            targets.append(target);
    // Targets register in no guaranteed order, so they are put in reading order: by band, then by
    // cell within it.
    std::stable_sort(targets.begin(), targets.end(), [](GridDropTarget* a, GridDropTarget* b) {
        return std::pair(a->bandIndex(), a->cellIndex()) <
               std::pair(b->bandIndex(), b->cellIndex());
    });
    QList<GridDropSlot> result;
    result.reserve(targets.size());
    for (GridDropTarget* target : targets) {
        const QRectF frame = QRectF(0, 0, target->width(), target->height());
        // The frames must be in the same coordinates as the pointer location; the gesture area
        // falls back to the scene in the same way when there is no grid item.
        result.append(GridDropSlot{target->sectionID(), target->beforePost(),
                                   m_gridItem ? target->mapRectToItem(m_gridItem, frame)
                                              : target->mapRectToScene(frame)});
    }
    return result;
}

void GridController::dragChanged(qint64 postID, QPointF location, QSizeF translation) {
    if (!m_model)
        return;
    // The slots go in first, so that the model places this pointer location against current
    // frames.
    m_model->setGridDropSlots(dropSlots());
    m_model->updateGridDrag(postID, location, translation);
    updateDragPreview();
}

void GridController::dragEnded(qint64 postID, QPointF location, QSizeF translation) {
    if (!m_model)
        return;
    // The final location is applied first, so the insertion reflects where the pointer was
    // released. Both results are then copied, because they are needed after the drag state is
    // cancelled.
    dragChanged(postID, location, translation);
    const std::optional<qint64> dragged = m_model->gridDraggingPostID();
    const std::optional<GridInsertion> insertion = m_model->gridInsertion();
    // The drag state goes first, so that a move that fails leaves no card hidden.
    m_model->cancelGridDrag();
    if (dragged && insertion)
        m_model->moveGridPost(*dragged, insertion->sectionID, insertion->beforePostID);
}

void GridController::updateDragPreview() {
    bool shows = false;
    QRectF frame;
    QVariantMap post;
    const std::optional<qint64> dragged = m_model ? m_model->gridDraggingPostID() : std::nullopt;
    if (dragged) {
        const auto card = m_model->post(*dragged);
        for (const GridDropSlot& slot : m_model->gridDropSlots()) {
            // The dragged card's own slot gives its resting frame. A frame at (100, 50) with a
            // translation of (20, -10) puts the preview at (120, 40). If the post or its slot is
            // gone, no preview shows.
            if (card && slot.postID == dragged) {
                const QSizeF moved = m_model->gridDragTranslation();
                frame = slot.frame.translated(moved.width(), moved.height());
                shows = true;
                break;
            }
        }
        if (shows) {
            // The preview carries the same role names and values as the list model, so it can be
            // drawn from the same data as a card.
            const QHash<int, QByteArray> roles = PostListModel::postRoleNames();
            for (auto it = roles.cbegin(); it != roles.cend(); ++it)
                post.insert(QString::fromLatin1(it.value()),
                            PostListModel::postData(*card, it.key()));
        }
    }
    // Both a direct call and the model's signals can lead here for one move, so an unchanged
    // preview is not announced again.
    if (shows == m_showsDragPreview && frame == m_dragPreviewFrame && post == m_dragPreviewPost)
        return;
    m_showsDragPreview = shows;
    m_dragPreviewFrame = frame;
    m_dragPreviewPost = post;
    emit dragPreviewChanged();
}

void GridController::activatePost(const QString& postID, const QString& sectionID) {
    emit selectPost(postID, sectionID);
}

QList<std::pair<qint64, QString>> GridController::shownPosts() const {
    QList<std::pair<qint64, QString>> shown;
    if (!m_model)
        return shown;
    // Built from the same bands as the grid's lines, including the effect of edit mode.
    for (const GridBand& band :
         GridLineModel::bands(m_model->shownRows(), m_model->rows(), m_model->isEditingGrid()))
        for (const PlotboardPost& post : band.posts)
            shown.append({post.id, band.sectionID});
    return shown;
}

// Moves the selection by step and stops at the ends without wrapping. With 5 posts and the one at
// index 3 selected, a step of 4 gives 7, which is clamped to 4. With nothing selected, or a
// selected post that is not shown, a forward step takes the first post and a backward step the
// last. A true result means the step was handled, even if the selection stayed at an end.
bool GridController::selectShownPost(int step) {
    const QList<std::pair<qint64, QString>> shown = shownPosts();
    if (shown.isEmpty() || step == 0)
        return false;
    const std::optional<qint64> selected = m_model->selectedPostID();
    const auto at = std::find_if(shown.cbegin(), shown.cend(),
                                 [&](const auto& post) { return post.first == selected; });
    const qsizetype next =
        at == shown.cend() ? (step > 0 ? 0 : shown.size() - 1)
                           : std::clamp<qsizetype>(at - shown.cbegin() + step, 0, shown.size() - 1);
    const qint64 id = shown.at(next).first;
    m_model->setSelectedPostID(id);
    emit scrollToPostRequested(QString::number(id));
    return true;
}

bool GridController::openSelectedPost() {
    const std::optional<qint64> selected = m_model ? m_model->selectedPostID() : std::nullopt;
    if (!selected)
        return false;
    // The selected post may be filtered out of view; then nothing opens and the caller gets false.
    // A post shown in several bands opens with the section of the first.
    for (const auto& [id, sectionID] : shownPosts())
        if (id == *selected) {
            emit selectPost(QString::number(id), sectionID);
            return true;
        }
    return false;
}
