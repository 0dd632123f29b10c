#pragma once

#include <QList>
#include <QUrl>

class QQuickItem;

namespace FileDrop {

// Drags files in from another application (a file manager) and drops them on the middle of the
// item: the enter, move and drop events its window gets from the window system. Whether the
// drop was accepted.
bool dropFiles(QQuickItem* item, const QList<QUrl>& files);

} // namespace FileDrop
