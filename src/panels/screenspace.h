#pragma once

#include "screendescription.h"

#include <QRect>

class QScreen;

// The one place where panel geometry (origin at the bottom-left of the primary screen, y up)
// meets Qt's (origin at the top-left, y down). `primary` is the primary screen's geometry in Qt's
// coordinates.
namespace ScreenSpace {

QRectF toQt(const QRectF& panelRect, const QRectF& primary);
QRectF fromQt(const QRectF& qtRect, const QRectF& primary);

// The system's screens, the primary one first, in panel coordinates.
ScreenList screens();
std::optional<ScreenDescription> describe(const QScreen* screen);
QRectF primaryGeometry();

} // namespace ScreenSpace
