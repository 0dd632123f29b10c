#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

// Picture cards the server draws itself when a link brings no image of its own (or cannot be
// fetched): a title on a coloured card with a smaller line below. Needs a QGuiApplication (fonts).
namespace CardImage {

// PNG bytes. The colour is chosen from `seed`, so the same link always gets the same card.
QByteArray render(const QString& title, const QString& subtitle, const QString& seed,
                  QSize size = QSize(1200, 630));

// A picture of a post on X, as a screenshot would show it: the author's initial in a coloured
// circle, the name and handle, and the text, dark on white. PNG bytes, 1080 wide and as tall as
// the text needs (540 to 1350).
QByteArray renderPost(const QString& handle, const QString& text, const QString& seed);

} // namespace CardImage
