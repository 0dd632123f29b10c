#pragma once

#include <QRectF>
#include <QTest>

// Frames must land exactly, not within QCOMPARE's fuzzy tolerance for doubles.
inline void compareExactly(const QRectF& actual, const QRectF& expected) {
    QCOMPARE(actual.x(), expected.x());
    QCOMPARE(actual.y(), expected.y());
    QCOMPARE(actual.width(), expected.width());
    QCOMPARE(actual.height(), expected.height());
}
