/*
 * Turns hexadecimal text into an opaque colour: "#" signs are stripped from both ends, the rest is
 * parsed as one number, and its low 24 bits become red, green and blue.
 */
#include "color.h"

#include <limits>

namespace Color {

namespace {

int hexDigit(QChar c) {
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Black stands for anything that is not a 64-bit hexadecimal number.
quint64 parseHex(QStringView hex) {
    if (hex.isEmpty())
        return 0;
    quint64 number = 0;
    for (QChar c : hex) {
        const int digit = hexDigit(c);
        // Tested before the shift, which would push the top four bits out: sixteen F digits fit, a
        // seventeenth gives 0.
        if (digit < 0 || number > std::numeric_limits<quint64>::max() >> 4)
            return 0;
        number = number << 4 | quint64(digit);
    }
    return number;
}

} // namespace

QColor fromHex(QStringView hex) {
    while (hex.startsWith(u'#'))
        hex = hex.mid(1);
    while (hex.endsWith(u'#'))
        hex.chop(1);
    const quint64 number = parseHex(hex);
    // "#2563EB" gives 37, 99, 235. Digits above the last six are ignored, and short text is not
    // expanded: "fff" gives 0, 15, 255.
    return QColor::fromRgb(int(number >> 16 & 0xff), int(number >> 8 & 0xff), int(number & 0xff));
}

} // namespace Color
