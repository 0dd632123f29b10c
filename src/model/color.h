#pragma once

#include <QColor>
#include <QStringView>

namespace Color {

// An opaque sRGB colour from hex text such as "1E90FF" or "#1E90FF": the low 24 bits give red,
// green and blue. Text that is empty, not hexadecimal or beyond 64 bits gives black.
QColor fromHex(QStringView hex);

} // namespace Color
