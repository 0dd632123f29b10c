#pragma once

#include "appmodel.h"
#include "griddropslot.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class GridDropTarget;

// The expanded grid's own state and the decisions its QML leaves to C++: the persisted card
// size and the columns it gives, the drop slots the cells report (measured in the grid's
// coordinate space only when a drag needs them, so reporting costs nothing while nobody drags),
// the drag of a card through the model's rules, and the moving preview.
class GridController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppModel* model READ model WRITE setModel NOTIFY modelChanged)
    // The grid's coordinate space: slot frames and drag locations are measured in it.
    Q_PROPERTY(QQuickItem* gridItem READ gridItem WRITE setGridItem NOTIFY gridItemChanged)
    Q_PROPERTY(double postSize READ postSize WRITE setPostSize NOTIFY postSizeChanged)
    Q_PROPERTY(bool showsDragPreview READ showsDragPreview NOTIFY dragPreviewChanged)
    Q_PROPERTY(QRectF dragPreviewFrame READ dragPreviewFrame NOTIFY dragPreviewChanged)
    Q_PROPERTY(QVariantMap dragPreviewPost READ dragPreviewPost NOTIFY dragPreviewChanged)

public:
    static inline const QString postSizeKey = QStringLiteral("expandedGridPostSize");
    static constexpr double defaultPostSize = 320;
    static constexpr double smallestPostSize = 180;
    static constexpr double largestPostSize = 420;
    static constexpr double cardSpacing = 10;

    explicit GridController(QObject* parent = nullptr);

    AppModel* model() const { return m_model; }
    void setModel(AppModel* model);
    QQuickItem* gridItem() const { return m_gridItem; }
    void setGridItem(QQuickItem* item);
    double postSize() const { return m_postSize; }
    void setPostSize(double size);

    // As many columns of exactly `postSize` as fit, 10 apart; at least one.
    Q_INVOKABLE static int columns(double availableWidth, double postSize);

    void registerSlot(GridDropTarget* target);
    void unregisterSlot(GridDropTarget* target);
    // Every reported slot in the grid's order (band by band, cell by cell), measured now.
    QList<GridDropSlot> dropSlots() const;

    // A card's drag in edit mode, in the grid's coordinates; the end runs the move.
    void dragChanged(qint64 postID, QPointF location, QSizeF translation);
    void dragEnded(qint64 postID, QPointF location, QSizeF translation);

    bool showsDragPreview() const { return m_showsDragPreview; }
    QRectF dragPreviewFrame() const { return m_dragPreviewFrame; }
    QVariantMap dragPreviewPost() const { return m_dragPreviewPost; }

    // A card was activated (clicked, or double-clicked in edit mode).
    Q_INVOKABLE void activatePost(const QString& postID, const QString& sectionID);

    // Finding a post: Up and Down move the selection through the cards shown in reading order
    // (band by band, left to right), from the first or the last when the selection is not among
    // them, and the grid follows it; Return opens the selected post as a click on its card
    // does. False when there is none to go to.
    Q_INVOKABLE bool selectShownPost(int step);
    Q_INVOKABLE bool openSelectedPost();

signals:
    void modelChanged();
    void gridItemChanged();
    void postSizeChanged();
    void dragPreviewChanged();
    void selectPost(const QString& postID, const QString& sectionID);
    // The grid brings the post's card into sight.
    void scrollToPostRequested(const QString& postID);

private:
    void updateDragPreview();
    // The cards shown, in reading order: each post's id with its band's.
    QList<std::pair<qint64, QString>> shownPosts() const;

    QPointer<AppModel> m_model;
    QPointer<QQuickItem> m_gridItem;
    double m_postSize = defaultPostSize;
    QList<QPointer<GridDropTarget>> m_targets;
    bool m_showsDragPreview = false;
    QRectF m_dragPreviewFrame;
    QVariantMap m_dragPreviewPost;
};
