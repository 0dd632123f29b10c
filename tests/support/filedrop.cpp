/*
 * Plays a drag into an item's window as enter, move and drop events, in that order, and reports
 * whether the drop was taken.
 */
#include "filedrop.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>

namespace FileDrop {

bool dropFiles(QQuickItem* item, const QList<QUrl>& files) {
    QQuickWindow* window = item ? item->window() : nullptr;
    if (!window)
        return false;
    QMimeData mime;
    mime.setUrls(files);
    // The events go to the window, so the middle of the item, (50, 20) for one of 100 by 40, is
    // mapped to scene coordinates.
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    // A refused move means that nothing there takes the files, so no drop follows.
    if (!move.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}

} // namespace FileDrop
