/*
 * Pins down the placement rules of PanelGeometry with tables of worked frames: where the sidebar,
 * its grid and the settings, AdRead and sending panels go, and how requested moves and sizes are
 * corrected. The functions get plain rects and screen lists and are judged by what they return, so
 * no window is needed. y grows upwards: a rect's y is its bottom edge and y + height its top. Many
 * rows use one main screen whose visible frame spans x 0 to 1440 and y 60 to 875, with other
 * screens placed around it to switch the neighbour rules on and off.
 */
#include "exactrect.h"
#include "panelgeometry.h"

#include <QTest>

using OptionalScreen = std::optional<ScreenDescription>;
using OptionalRect = std::optional<QRectF>;
using Kind = PanelGeometry::FitDecision::Kind;

// addColumn and QFETCH handle only types known to Qt's metatype system. These macros must stay at
// global scope and above the first table that uses the types.
Q_DECLARE_METATYPE(ScreenDescription)
Q_DECLARE_METATYPE(OptionalScreen)
Q_DECLARE_METATYPE(OptionalRect)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(PanelGeometry::FitDecision::Kind)

namespace {

// Leaving out visible gives a screen without menu bar or dock: a default QRectF is null, so the
// full frame doubles as the visible one.
ScreenDescription screen(const QString& id, const QRectF& frame, const QRectF& visible = {}) {
    return {id, frame, visible.isNull() ? frame : visible};
}

// A 1440 × 900 main screen with a 25-point menu bar on top and a 60-point dock at the bottom.
const ScreenDescription mainScreen =
    screen("main", QRectF(0, 0, 1440, 900), QRectF(0, 60, 1440, 815));
// Has to stay below mainScreen. Objects at namespace scope are initialised in the order they are
// defined within a file, so further up this would copy a rect that is not built yet.
const QRectF mainVisible = mainScreen.visibleFrame;
// Screens around it.
const ScreenDescription leftScreen = screen("left", QRectF(-1920, 0, 1920, 1080));
// Shares the edge x = 1440 with the main screen, so a point on that edge lies on both, and reaches
// up to 1080 instead of 900.
const ScreenDescription rightScreen = screen("right", QRectF(1440, 0, 1920, 1080));
// Spans y −900 to 1 and so shares a single point of height with the main screen. The next two only
// touch it: leftAbove starts at 900 and rightBelow ends at 0.
const ScreenDescription leftLowered = screen("left lowered", QRectF(-1280, -900, 1280, 901));
const ScreenDescription leftAbove = screen("left above", QRectF(-1280, 900, 1280, 1024));
const ScreenDescription rightBelow = screen("right below", QRectF(1440, -1080, 1920, 1080));
// Leaves x 1440 to 2000 uncovered. It is also 100 points lower than the main screen, so equal
// widths of overlap are not equal areas.
const ScreenDescription farRight = screen("far right", QRectF(2000, 0, 1000, 800));

// The sidebar where launch puts it; on the fallback frame that is 390 × 800 at x 790, y 0.
QRectF launchSidebar(const QRectF& visible) {
    // For the main screen's visible frame this gives x = 1030, the sidebar position that many rows
    // below write out as a number.
    return {PanelRect::maxX(visible) - PanelConstants::sidebarWidth -
                PanelConstants::sidebarEdgeMargin,
            visible.y(), PanelConstants::sidebarWidth, visible.height()};
}

// Reduces a lookup result to its id, so rows can name the expected screen as text. No screen gives
// a null QString, which compares equal to "".
QString idOf(const OptionalScreen& screen) {
    return screen ? screen->id : QString();
}

} // namespace

// The slots keep nothing in the object: each test builds its input from its row and the constants
// above, so tests can be run alone or reordered.
class TestPanelGeometry : public QObject {
    Q_OBJECT

private slots:
    // At least 64 points of the panel must stay on the screen: x may run from the left edge + 64 −
    // width to the right edge − 64. Another screen beside it that shares some height lifts the
    // stop on that side only, so the panel can cross over.
    void constrainedSidebarX_data() {
        QTest::addColumn<ScreenList>("screens");
        QTest::addColumn<OptionalScreen>("on");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("expected");

        // A table cell takes its type from the value streamed in, so the numbers need their
        // decimal point: a plain 390 would be an int and not fit a double column.
        const ScreenList alone{mainScreen};
        // The left stop is 0 + 64 − 390 = −326; the right one in the next row is 1440 − 64 = 1376.
        QTest::newRow("far left keeps 64 points on")
            << alone << OptionalScreen(mainScreen) << -5000.0 << 390.0 << -326.0;
        QTest::newRow("far right keeps 64 points on")
            << alone << OptionalScreen(mainScreen) << 5000.0 << 390.0 << 1376.0;
        QTest::newRow("exactly at the left stop")
            << alone << OptionalScreen(mainScreen) << -326.0 << 390.0 << -326.0;
        QTest::newRow("on screen unchanged")
            << alone << OptionalScreen(mainScreen) << 500.0 << 390.0 << 500.0;
        // 64 − 600 = −536: a wider panel may hang out further, because the limit concerns the
        // strip that stays visible.
        QTest::newRow("left stop depends on the width")
            << alone << OptionalScreen(mainScreen) << -5000.0 << 600.0 << -536.0;
        // Without a screen there is no edge to measure from, so x passes through unchanged.
        QTest::newRow("no screen leaves x alone")
            << alone << OptionalScreen() << -5000.0 << 390.0 << -5000.0;

        const ScreenList withLeft{mainScreen, leftScreen};
        // From −1500 to −1110 the panel is wholly on the left screen. The same x with no neighbour
        // would be pulled back to −326.
        QTest::newRow("left neighbour frees the left edge")
            << withLeft << OptionalScreen(mainScreen) << -1500.0 << 390.0 << -1500.0;
        QTest::newRow("left neighbour leaves the right edge")
            << withLeft << OptionalScreen(mainScreen) << 5000.0 << 390.0 << 1376.0;
        // Seen from the left screen, the main one is the neighbour on the right, so 200 is
        // accepted although this screen ends at 0.
        QTest::newRow("on the neighbour itself its right edge is free")
            << withLeft << OptionalScreen(leftScreen) << 200.0 << 390.0 << 200.0;
        // Nothing lies further left, so the stop is −1920 + 64 − 390 = −2246.
        QTest::newRow("on the neighbour its left edge holds")
            << withLeft << OptionalScreen(leftScreen) << -5000.0 << 390.0 << -2246.0;
        QTest::newRow("one point of vertical overlap is enough")
            << ScreenList{mainScreen, leftLowered} << OptionalScreen(mainScreen) << -1000.0 << 390.0
            << -1000.0;
        // This screen begins at 900, exactly where the main one ends. Touching is not overlapping,
        // so the height comparison has to be strict.
        QTest::newRow("a screen entirely above is no neighbour")
            << ScreenList{mainScreen, leftAbove} << OptionalScreen(mainScreen) << -1000.0 << 390.0
            << -326.0;
        QTest::newRow("a screen entirely below is no neighbour")
            << ScreenList{mainScreen, rightBelow} << OptionalScreen(mainScreen) << 5000.0 << 390.0
            << 1376.0;
        QTest::newRow("right neighbour frees the right edge")
            << ScreenList{mainScreen, rightScreen} << OptionalScreen(mainScreen) << 3000.0 << 390.0
            << 3000.0;
        // A neighbour removes the stop instead of moving it to the neighbour's far edge: −3000 is
        // beyond the left screen's own edge at −1920 and still comes back unchanged.
        QTest::newRow("neighbours on both sides")
            << ScreenList{leftScreen, mainScreen, rightScreen} << OptionalScreen(mainScreen)
            << -3000.0 << 390.0 << -3000.0;
        // Screens are told apart by id: a stale copy of the same screen is not a neighbour.
        QTest::newRow("same screen under another frame")
            << ScreenList{screen("main", QRectF(-100, 0, 1640, 900))} << OptionalScreen(mainScreen)
            << -5000.0 << 390.0 << -326.0;
    }

    void constrainedSidebarX() {
        QFETCH(ScreenList, screens);
        QFETCH(OptionalScreen, on);
        QFETCH(double, x);
        QFETCH(double, width);
        QFETCH(double, expected);
        QCOMPARE(PanelGeometry::constrainedSidebarX(x, width, on, screens), expected);
    }

    // The rules in order: the screen under the mouse if the mouse is over the panel, the screen
    // holding the panel's middle, the screen with the widest overlap, and the panel's own screen
    // when the list is empty. Ties go to the screen that comes first in the list.
    void intendedScreenForSidebar_data() {
        QTest::addColumn<ScreenList>("screens");
        QTest::addColumn<QRectF>("sidebar");
        QTest::addColumn<QPointF>("mouse");
        QTest::addColumn<OptionalScreen>("own");
        QTest::addColumn<QString>("expected");

        const ScreenList pair{mainScreen, rightScreen};
        // Its middle (1495) is on the right screen.
        const QRectF straddling(1300, 0, 390, 900);
        QTest::newRow("screen under the mouse over the panel")
            << pair << straddling << QPointF(1400, 500) << OptionalScreen() << "main";
        QTest::newRow("mouse on the panel's left edge counts as over it")
            << pair << straddling << QPointF(1300, 500) << OptionalScreen() << "main";
        QTest::newRow("mouse off the panel: its middle decides")
            << pair << straddling << QPointF(100, 500) << OptionalScreen() << "right";
        // y 5000 is on neither screen, so the mouse gives no answer and the middle at x 1495 picks
        // the right screen.
        QTest::newRow("mouse over the panel but on no screen: its middle decides")
            << pair << straddling << QPointF(1400, 5000) << OptionalScreen() << "right";
        // 1245 + 195 = 1440, the edge that both screens contain. List order decides, which the
        // next row shows by swapping the two.
        QTest::newRow("middle on a shared edge: first screen in order")
            << pair << QRectF(1245, 0, 390, 900) << QPointF(0, 0) << OptionalScreen() << "main";
        QTest::newRow("middle on a shared edge, other order")
            << ScreenList{rightScreen, mainScreen} << QRectF(1245, 0, 390, 900) << QPointF(0, 0)
            << OptionalScreen() << "right";

        // A gap from 1440 to 2000 between the two screens.
        const ScreenList gap{mainScreen, farRight};
        // The middle is at 1500, in the gap. The main screen holds 140 points of the panel's
        // width, from 1300 to 1440, and the far right one none.
        QTest::newRow("middle in a gap: most overlap, left")
            << gap << QRectF(1300, 0, 400, 900) << QPointF(0, 0) << OptionalScreen() << "main";
        QTest::newRow("middle in a gap: most overlap, right")
            << gap << QRectF(1600, 0, 500, 900) << QPointF(0, 0) << OptionalScreen() << "far right";
        // 1340 to 2100 covers 100 points of width on each screen. The heights differ, so this is a
        // tie only when overlap is measured as width; by area the main screen would win in both
        // orders.
        QTest::newRow("equal overlap: earlier screen")
            << gap << QRectF(1340, 0, 760, 900) << QPointF(0, 0) << OptionalScreen() << "main";
        QTest::newRow("equal overlap, other order")
            << ScreenList{farRight, mainScreen} << QRectF(1340, 0, 760, 900) << QPointF(0, 0)
            << OptionalScreen() << "far right";
        // The overlap is zero everywhere. A non-empty list must still yield a screen, so zero
        // overlap cannot be taken to mean that none was found.
        QTest::newRow("off every screen: still the first")
            << gap << QRectF(5000, 0, 390, 900) << QPointF(5100, 10) << OptionalScreen() << "main";
        // The panel's own screen is the last resort: here the mouse position and the middle have
        // no list to be looked up in.
        QTest::newRow("no screens: own screen") << ScreenList() << straddling << QPointF(1400, 500)
                                                << OptionalScreen(rightScreen) << "right";
        QTest::newRow("no screens and no own screen")
            << ScreenList() << straddling << QPointF(1400, 500) << OptionalScreen() << "";
    }

    void intendedScreenForSidebar() {
        QFETCH(ScreenList, screens);
        QFETCH(QRectF, sidebar);
        QFETCH(QPointF, mouse);
        QFETCH(OptionalScreen, own);
        QFETCH(QString, expected);
        QCOMPARE(idOf(PanelGeometry::intendedScreenForSidebar(sidebar, mouse, screens, own)),
                 expected);
    }

    // The target takes y and height from the visible frame, or height 88 when minimised. A height
    // more than half a point away from it asks for a spring, even if y is off too. With the height
    // in place, a y more than half a point off asks for a plain set, and with both in place just
    // the grid is refitted.
    void fitSidebarToScreen_data() {
        QTest::addColumn<QRectF>("sidebar");
        QTest::addColumn<double>("minimumWidth");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<ScreenDescription>("on");
        QTest::addColumn<ScreenList>("screens");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QRectF>("target");

        const ScreenList alone{mainScreen};
        QTest::newRow("already fitted: the grid only")
            << QRectF(500, 60, 390, 815) << 320.0 << false << mainScreen << alone
            << Kind::refitGridOnly << QRectF(500, 60, 390, 815);
        // Both values are off by exactly 0.5, which still counts as fitted; the next row's 0.6
        // does not. The comparison therefore has to be "more than" half a point.
        QTest::newRow("within half a point: the grid only")
            << QRectF(500, 60.5, 390, 814.5) << 320.0 << false << mainScreen << alone
            << Kind::refitGridOnly << QRectF(500, 60.5, 390, 814.5);
        QTest::newRow("y off by more than half a point: set")
            << QRectF(500, 60.6, 390, 815) << 320.0 << false << mainScreen << alone
            << Kind::setFrame << QRectF(500, 60, 390, 815);
        QTest::newRow("height off by more than half a point: spring")
            << QRectF(500, 60, 390, 815.6) << 320.0 << false << mainScreen << alone << Kind::spring
            << QRectF(500, 60, 390, 815);
        // y changes from 0 to 60 as well, but the height change from 1080 to 815 takes precedence.
        QTest::newRow("from a taller screen: spring")
            << QRectF(500, 0, 390, 1080) << 320.0 << false << mainScreen << alone << Kind::spring
            << QRectF(500, 60, 390, 815);
        QTest::newRow("minimised and fitted")
            << QRectF(500, 60, 390, 88) << 320.0 << true << mainScreen << alone
            << Kind::refitGridOnly << QRectF(500, 60, 390, 88);
        // The height is already 88, so moving to the other screen changes only y and needs no
        // spring.
        QTest::newRow("minimised on another screen: set")
            << QRectF(500, 0, 390, 88) << 320.0 << true << mainScreen << alone << Kind::setFrame
            << QRectF(500, 60, 390, 88);
        QTest::newRow("minimised but full height: spring to 88")
            << QRectF(500, 60, 390, 815) << 320.0 << true << mainScreen << alone << Kind::spring
            << QRectF(500, 60, 390, 88);
        QTest::newRow("narrower than the minimum")
            << QRectF(500, 0, 200, 815) << 320.0 << false << mainScreen << alone << Kind::setFrame
            << QRectF(500, 60, 320, 815);
        // The visible width of 300 beats the minimum of 320, so the screen limit has to be applied
        // after the minimum. The other way round, the sidebar would end up wider than the screen.
        QTest::newRow("wider than the visible frame")
            << QRectF(0, 100, 390, 500) << 320.0 << false << screen("small", QRectF(0, 0, 300, 500))
            << ScreenList{} << Kind::setFrame << QRectF(0, 0, 300, 500);
        QTest::newRow("kept on screen at the right")
            << QRectF(1400, 0, 390, 815) << 320.0 << false << mainScreen << alone << Kind::setFrame
            << QRectF(1376, 60, 390, 815);
        // The width is settled before x: 64 − 320 = −256. The old width of 200 would have put the
        // stop at −136.
        QTest::newRow("left stop uses the fitted width")
            << QRectF(-300, 0, 200, 815) << 320.0 << false << mainScreen << alone << Kind::setFrame
            << QRectF(-256, 60, 320, 815);
        QTest::newRow("free over a neighbour")
            << QRectF(-200, 0, 390, 815) << 320.0 << false << mainScreen
            << ScreenList{mainScreen, leftScreen} << Kind::setFrame << QRectF(-200, 60, 390, 815);
        // The list holds this screen with its full height of 1080, while the one passed in has a
        // visible height of 1055. The target follows the one passed in.
        QTest::newRow("onto a right screen with its own visible frame")
            << QRectF(1500, 60, 390, 815) << 320.0 << false
            << screen("right", QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1055))
            << ScreenList{mainScreen, rightScreen} << Kind::spring << QRectF(1500, 0, 390, 1055);
    }

    void fitSidebarToScreen() {
        QFETCH(QRectF, sidebar);
        QFETCH(double, minimumWidth);
        QFETCH(bool, minimized);
        QFETCH(ScreenDescription, on);
        QFETCH(ScreenList, screens);
        QFETCH(Kind, kind);
        QFETCH(QRectF, target);
        const auto decision =
            PanelGeometry::fitSidebarToScreen(sidebar, minimumWidth, minimized, on, screens);
        QCOMPARE(decision.kind, kind);
        // With refitGridOnly the sidebar is left where it is, so the target column of those rows
        // is not compared.
        if (kind != Kind::refitGridOnly)
            compareExactly(decision.target, target);
    }

    // The user can change only the width; the height is the visible one, or 88 when minimised.
    // Sizes from the panel's own fits and animations pass untouched, and that test comes first:
    // corrected, a spring could not go through the heights between start and target.
    void sidebarWillResize_data() {
        QTest::addColumn<QSizeF>("proposed");
        QTest::addColumn<bool>("fittingOrAnimating");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<QSizeF>("expected");
        QTest::newRow("only the width is the user's")
            << QSizeF(450, 300) << false << false << QSizeF(450, 815);
        QTest::newRow("taller than the screen")
            << QSizeF(450, 2000) << false << false << QSizeF(450, 815);
        QTest::newRow("minimised stays 88") << QSizeF(450, 300) << false << true << QSizeF(450, 88);
        QTest::newRow("own fits and animations pass")
            << QSizeF(450, 300) << true << false << QSizeF(450, 300);
        QTest::newRow("own fits pass when minimised")
            << QSizeF(450, 300) << true << true << QSizeF(450, 300);
    }

    void sidebarWillResize() {
        QFETCH(QSizeF, proposed);
        QFETCH(bool, fittingOrAnimating);
        QFETCH(bool, minimized);
        QFETCH(QSizeF, expected);
        QCOMPARE(PanelGeometry::sidebarWillResize(proposed, fittingOrAnimating, minimized, 815),
                 expected);
    }

    // The height is held between 360 and the visible height. The width passes through even at 900,
    // unlike in fitAdReadFrame, which limits it to 680.
    void adReadWillResize_data() {
        QTest::addColumn<QSizeF>("proposed");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<double>("visibleHeight");
        QTest::addColumn<QSizeF>("expected");
        QTest::newRow("below 360 snaps to 360")
            << QSizeF(400, 200) << false << 815.0 << QSizeF(400, 360);
        QTest::newRow("in range as proposed")
            << QSizeF(400, 500) << false << 815.0 << QSizeF(400, 500);
        QTest::newRow("above the visible height snaps to it")
            << QSizeF(400, 1000) << false << 815.0 << QSizeF(400, 815);
        QTest::newRow("width as proposed")
            << QSizeF(900, 500) << false << 815.0 << QSizeF(900, 500);
        // 88 lies below the minimum of 360, so the minimised case has to be settled before the
        // limits apply.
        QTest::newRow("minimised stays 88") << QSizeF(400, 500) << true << 815.0 << QSizeF(400, 88);
        // 200 is first raised to 360 and then cut to 300. In the opposite order the result would
        // be 360, higher than the screen.
        QTest::newRow("screen lower than 360: the screen wins")
            << QSizeF(400, 200) << false << 300.0 << QSizeF(400, 300);
    }

    void adReadWillResize() {
        QFETCH(QSizeF, proposed);
        QFETCH(bool, minimized);
        QFETCH(double, visibleHeight);
        QFETCH(QSizeF, expected);
        QCOMPARE(PanelGeometry::adReadWillResize(proposed, minimized, visibleHeight), expected);
    }

    // The panel is put on the bottom of the visible frame with its remembered height, or its own
    // if there is none, cut to the visible height. The width is held between 320 and 680 before x
    // is checked against the screen edges.
    void fitAdReadFrame_data() {
        QTest::addColumn<QRectF>("panel");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<std::optional<double>>("expandedHeight");
        QTest::addColumn<ScreenDescription>("on");
        QTest::addColumn<ScreenList>("screens");
        QTest::addColumn<QRectF>("expected");

        const ScreenList alone{mainScreen};
        // Typed, because a bare std::nullopt is not the column's type. Likewise
        // std::optional(600.0) fits only thanks to its decimal point; with 600 it would be an
        // optional int.
        const std::optional<double> none;
        QTest::newRow("stands on the bottom at its remembered height")
            << QRectF(900, 300, 390, 500) << false << std::optional(600.0) << mainScreen << alone
            << QRectF(900, 60, 390, 600);
        QTest::newRow("remembered height limited to the visible height")
            << QRectF(900, 300, 390, 500) << false << std::optional(2000.0) << mainScreen << alone
            << QRectF(900, 60, 390, 815);
        QTest::newRow("nothing remembered: its own height")
            << QRectF(900, 300, 390, 500) << false << none << mainScreen << alone
            << QRectF(900, 60, 390, 500);
        QTest::newRow("from a taller screen: limited to this one")
            << QRectF(900, 0, 390, 1080) << false << none << mainScreen << alone
            << QRectF(900, 60, 390, 815);
        // The remembered 600 is ignored while minimised.
        QTest::newRow("minimised: 88") << QRectF(900, 300, 390, 88) << true << std::optional(600.0)
                                       << mainScreen << alone << QRectF(900, 60, 390, 88);
        QTest::newRow("too narrow: 320") << QRectF(900, 60, 200, 500) << false << none << mainScreen
                                         << alone << QRectF(900, 60, 320, 500);
        QTest::newRow("too wide: 680") << QRectF(500, 60, 900, 500) << false << none << mainScreen
                                       << alone << QRectF(500, 60, 680, 500);
        // The stop is 64 − 320 = −256, worked out after the width has been raised from 200 to 320.
        QTest::newRow("left stop uses the clamped width")
            << QRectF(-1000, 60, 200, 500) << false << none << mainScreen << alone
            << QRectF(-256, 60, 320, 500);
        QTest::newRow("right stop") << QRectF(1420, 60, 390, 500) << false << none << mainScreen
                                    << alone << QRectF(1376, 60, 390, 500);
        // The same panel as in the row above. There x was pulled back to 1376; here the right
        // screen lifts that stop and 1420 stays.
        QTest::newRow("free over a neighbour")
            << QRectF(1420, 60, 390, 500) << false << none << mainScreen
            << ScreenList{mainScreen, rightScreen} << QRectF(1420, 60, 390, 500);
    }

    void fitAdReadFrame() {
        QFETCH(QRectF, panel);
        QFETCH(bool, minimized);
        QFETCH(std::optional<double>, expandedHeight);
        QFETCH(ScreenDescription, on);
        QFETCH(ScreenList, screens);
        QFETCH(QRectF, expected);
        compareExactly(PanelGeometry::fitAdReadFrame(panel, minimized, expandedHeight, on, screens),
                       expected);
    }

    // The grid starts 12 points inside the visible frame, plus the offset, and ends 20 points past
    // the sidebar's left edge, tucked under it. Its right edge is the fixed one: when the width
    // would fall below 64, the left edge gives way.
    void expandedGridFrame_data() {
        QTest::addColumn<QRectF>("sidebar");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<double>("offset");
        QTest::addColumn<QRectF>("expected");

        const QRectF sidebar(1030, 60, 390, 815);
        // The right edge is 1030 + 20 = 1050, so the width is 1050 − 12 = 1038.
        QTest::newRow("near the left edge to under the sidebar")
            << sidebar << false << 0.0 << QRectF(12, 60, 1038, 815);
        QTest::newRow("moved by its offset")
            << sidebar << false << 100.0 << QRectF(112, 60, 938, 815);
        // In edit mode the sidebar no longer sets the right edge, which becomes 1440 − 12 = 1428.
        // The sidebar is only 88 high here, yet the grid takes the full 815 from the visible
        // frame.
        QTest::newRow("edit mode: to 12 from the right edge")
            << QRectF(1030, 60, 390, 88) << true << 0.0 << QRectF(12, 60, 1416, 815);
        // 1050 − 64 = 986, far short of the 5012 the offset asks for.
        QTest::newRow("offset pushed too far: 64 wide")
            << sidebar << false << 5000.0 << QRectF(986, 60, 64, 815);
        QTest::newRow("offset pushed too far in edit mode: 64 wide")
            << sidebar << true << 5000.0 << QRectF(1364, 60, 64, 815);
        // The right edge is at 50, only 38 points from the normal start at 12. To stay 64 wide the
        // grid begins at −14, outside the visible frame.
        QTest::newRow("sidebar at the left edge: still 64 wide")
            << QRectF(30, 60, 390, 815) << false << 0.0 << QRectF(-14, 60, 64, 815);
    }

    void expandedGridFrame() {
        QFETCH(QRectF, sidebar);
        QFETCH(bool, editing);
        QFETCH(double, offset);
        QFETCH(QRectF, expected);
        compareExactly(PanelGeometry::expandedGridFrame(sidebar, mainVisible, editing, offset),
                       expected);
    }

    // A drag of the grid's left edge, then the refit that follows it.
    void gridDrag_data() {
        // The new offset is the old one plus the distance the left edge really moved, after its
        // limits. gridMinX is where the refit must then put that edge.
        QTest::addColumn<double>("offsetBefore");
        QTest::addColumn<double>("dragTo");
        QTest::addColumn<OptionalScreen>("on");
        QTest::addColumn<ScreenList>("screens");
        QTest::addColumn<double>("offsetAfter");
        QTest::addColumn<double>("gridMinX");

        const ScreenList alone{mainScreen};
        const OptionalScreen on(mainScreen);
        QTest::newRow("right by 100") << 0.0 << 112.0 << on << alone << 100.0 << 112.0;
        // With offset 100 the grid stands at 112, so the result is 100 + (212 − 112) = 200. The
        // distance alone would lose the earlier 100.
        QTest::newRow("offsets add up") << 100.0 << 212.0 << on << alone << 200.0 << 212.0;
        QTest::newRow("back left") << 100.0 << 12.0 << on << alone << 0.0 << 12.0;
        // The right edge stays at 1050 under the sidebar.
        QTest::newRow("far right: 64 wide") << 0.0 << 5000.0 << on << alone << 974.0 << 986.0;
        // The grid starts at 512 and stops at 986, a move of 474; 500 + 474 gives the same 974 as
        // a drag from offset 0.
        QTest::newRow("far right from an offset: 64 wide")
            << 500.0 << 5000.0 << on << alone << 974.0 << 986.0;
        // Before the drag the grid is 1038 wide, so the stop is 64 − 1038 = −974 and the offset
        // −974 − 12 = −986. The old width counts, although the grid grows as its left edge moves
        // out.
        QTest::newRow("far left: 64 of its old width stay on")
            << 0.0 << -5000.0 << on << alone << -986.0 << -974.0;
        QTest::newRow("far left over a neighbour")
            << 0.0 << -5000.0 << on << ScreenList{mainScreen, leftScreen} << -5012.0 << -5000.0;
        QTest::newRow("no screen")
            << 0.0 << -5000.0 << OptionalScreen() << alone << -5012.0 << -5000.0;
    }

    void gridDrag() {
        QFETCH(double, offsetBefore);
        QFETCH(double, dragTo);
        QFETCH(OptionalScreen, on);
        QFETCH(ScreenList, screens);
        QFETCH(double, offsetAfter);
        QFETCH(double, gridMinX);

        const QRectF sidebar(1030, 60, 390, 815);
        const QRectF grid =
            PanelGeometry::expandedGridFrame(sidebar, mainVisible, false, offsetBefore);
        const double offset =
            PanelGeometry::gridOffsetAfterDrag(dragTo, grid, offsetBefore, on, screens);
        QCOMPARE(offset, offsetAfter);

        // Feeding the offset back in checks that drag and refit agree. If they limited the left
        // edge differently, the grid would jump when the refit follows the drag.
        const QRectF refitted =
            PanelGeometry::expandedGridFrame(sidebar, mainVisible, false, offset);
        QCOMPARE(refitted.x(), gridMinX);
        QCOMPARE(PanelRect::maxX(refitted), 1050.0);
        QVERIFY(refitted.width() >= PanelConstants::minimumVisibleSidebarWidth);
    }

    // The numbers follow from a panel 290 wide and 280 high, a gap of 10 to the sidebar and a
    // margin of 12 to the visible frame. Left of the sidebar is tried first, then right of it, and
    // the result is clamped into the frame last.
    void settingsPanelOrigin_data() {
        QTest::addColumn<OptionalRect>("sidebar");
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<QPointF>("expected");

        // Aligned tops would give y = 875 − 280 = 595; the margin allows at most 875 − 12 − 280 =
        // 583.
        QTest::newRow("left of the sidebar, top clamped 12 below the top")
            << OptionalRect(QRectF(1030, 60, 390, 815)) << mainVisible << QPointF(730, 583);
        QTest::newRow("tops aligned when there is room")
            << OptionalRect(QRectF(1030, 60, 390, 500)) << mainVisible << QPointF(730, 280);
        // Aligning with the low top at 148 would give y = −132, so the lower limit 60 + 12 = 72
        // applies.
        QTest::newRow("minimised sidebar: clamped 12 above the bottom")
            << OptionalRect(QRectF(1030, 60, 390, 88)) << mainVisible << QPointF(730, 72);
        QTest::newRow("near the left edge: right of the sidebar")
            << OptionalRect(QRectF(200, 60, 390, 400)) << mainVisible << QPointF(600, 180);
        // 312 − 300 = 12 just meets the margin. In the next row 11.5 does not, and the panel goes
        // to 311.5 + 390 + 10 = 711.5.
        QTest::newRow("exactly 12 in: stays left")
            << OptionalRect(QRectF(312, 60, 390, 400)) << mainVisible << QPointF(12, 180);
        QTest::newRow("just under 12 in: flips right")
            << OptionalRect(QRectF(311.5, 60, 390, 400)) << mainVisible << QPointF(711.5, 180);
        // Flipping gives x = 550, but the panel would end at 840 on a frame 700 wide. Clamping
        // moves it back to 700 − 12 − 290 = 398, over the sidebar: staying in the frame takes
        // precedence.
        QTest::newRow("flipped and clamped to the right edge")
            << OptionalRect(QRectF(150, 0, 390, 800)) << QRectF(0, 0, 700, 800)
            << QPointF(398, 508);
        QTest::newRow("no sidebar: beside the visible frame, clamped into it")
            << OptionalRect() << mainVisible << QPointF(1138, 583);
        // 1600 − 300 = 1300 is less than 1440 + 12, so the panel flips. Measured from x = 0 it
        // would wrongly seem to fit on the left.
        QTest::newRow("second screen: margins from its own edges")
            << OptionalRect(QRectF(1600, 0, 390, 500)) << QRectF(1440, 0, 1920, 1040)
            << QPointF(2000, 220);
        const QRectF fallback = PanelConstants::fallbackVisibleFrame;
        QTest::newRow("no screen at launch")
            << OptionalRect(launchSidebar(fallback)) << fallback << QPointF(490, 508);
    }

    void settingsPanelOrigin() {
        QFETCH(OptionalRect, sidebar);
        QFETCH(QRectF, visible);
        QFETCH(QPointF, expected);
        QCOMPARE(PanelGeometry::settingsPanelOrigin(sidebar, visible), expected);
    }

    // The panel starts 14 points in from the right at full visible height: 1440 − 390 − 14 = 1036.
    // If it would overlap the sidebar it moves to 10 points left of it, provided it stays at least
    // 14 from the left edge.
    void adReadInitialFrame_data() {
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<OptionalRect>("sidebar");
        QTest::addColumn<QRectF>("expected");

        QTest::newRow("bottom right without a sidebar")
            << mainVisible << OptionalRect() << QRectF(1036, 60, 390, 815);
        QTest::newRow("bottom right beside a sidebar elsewhere")
            << mainVisible << OptionalRect(QRectF(100, 60, 390, 815)) << QRectF(1036, 60, 390, 815);
        // 1036 to 1426 overlaps the sidebar's 1030 to 1420, so x becomes 1030 − 10 − 390 = 630.
        QTest::newRow("left of an overlapping sidebar")
            << mainVisible << OptionalRect(launchSidebar(mainVisible)) << QRectF(630, 60, 390, 815);
        QTest::newRow("left of a minimised sidebar too")
            << mainVisible << OptionalRect(QRectF(1030, 60, 390, 88)) << QRectF(630, 60, 390, 815);
        // Left of the sidebar x would be 300 − 400 = −100, so the panel keeps its default place
        // and overlaps.
        QTest::newRow("no room left of the sidebar: stays")
            << QRectF(0, 0, 800, 800) << OptionalRect(QRectF(300, 0, 390, 800))
            << QRectF(396, 0, 390, 800);
        QTest::newRow("exactly 14 points of room")
            << QRectF(0, 0, 800, 800) << OptionalRect(QRectF(414, 0, 390, 800))
            << QRectF(14, 0, 390, 800);
        const QRectF fallback = PanelConstants::fallbackVisibleFrame;
        QTest::newRow("no screen at launch")
            << fallback << OptionalRect(launchSidebar(fallback)) << QRectF(390, 0, 390, 800);
    }

    void adReadInitialFrame() {
        QFETCH(QRectF, visible);
        QFETCH(OptionalRect, sidebar);
        QFETCH(QRectF, expected);
        compareExactly(PanelGeometry::adReadInitialFrame(visible, 390, sidebar), expected);
    }

    // A panel is 68 high with 10 between two and 16 free at top and bottom. Ten of them need 680 +
    // 90 + 32 = 802 points, which is why 801 still gives 9.
    void sendingRowsPerColumn_data() {
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("rows");
        QTest::newRow("800 high: 9") << 800.0 << 9;
        QTest::newRow("801 high: still 9") << 801.0 << 9;
        QTest::newRow("802 high: 10") << 802.0 << 10;
        // The count stays at 1 even where no panel fits, so that an index can still be split into
        // column and row.
        QTest::newRow("too low for one: 1") << 50.0 << 1;
        QTest::newRow("empty: 1") << 0.0 << 1;
    }

    void sendingRowsPerColumn() {
        QFETCH(double, height);
        QFETCH(int, rows);
        QCOMPARE(PanelGeometry::sendingRowsPerColumn(QRectF(0, 0, 1440, height)), rows);
    }

    // Panels fill a column from the top down, then the next one 370 to the right. A column that
    // would leave the frame or meet the sidebar is not used; the index then lands in the first
    // column again, on top of an earlier panel.
    void sendingPanelFrame_data() {
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<OptionalRect>("sidebar");
        QTest::addColumn<int>("index");
        QTest::addColumn<QRectF>("expected");
        const QRectF visible(0, 0, 1440, 800);
        const OptionalRect none;
        QTest::newRow("first: 16 in from the top left")
            << visible << none << 0 << QRectF(16, 716, 360, 68);
        QTest::newRow("second: 78 lower") << visible << none << 1 << QRectF(16, 638, 360, 68);
        // 716 − 8 × 78 = 92. An 800-point frame holds nine rows, so index 9 opens the second
        // column.
        QTest::newRow("ninth: last of the column")
            << visible << none << 8 << QRectF(16, 92, 360, 68);
        QTest::newRow("tenth: next column, 370 right")
            << visible << none << 9 << QRectF(386, 716, 360, 68);
        QTest::newRow("eleventh") << visible << none << 10 << QRectF(386, 638, 360, 68);
        // x is 1440 + 16 + 370 = 1826 and y is 850 − 16 − 68 = 766; both are measured from the
        // frame's own edges.
        QTest::newRow("frame away from the origin")
            << QRectF(1440, 50, 1920, 800) << none << 9 << QRectF(1826, 766, 360, 68);
        QTest::newRow("one row per column")
            << QRectF(0, 0, 1440, 50) << none << 2 << QRectF(756, -34, 360, 68);
        // A fourth column would run from 1126 to 1486, past the frame's right edge at 1440.
        QTest::newRow("past the last column that fits: the first again")
            << QRectF(0, 0, 1440, 50) << none << 3 << QRectF(16, -34, 360, 68);
        // The sidebar at the right of an 800-point screen leaves room for one column.
        QTest::newRow("800 wide: no second column over the sidebar")
            << QRectF(0, 0, 800, 800) << OptionalRect(QRectF(390, 0, 390, 800)) << 9
            << QRectF(16, 716, 360, 68);
        // Index 18 is the third column, 756 to 1116, and the sidebar begins at 1030.
        QTest::newRow("1440 wide: the third column would meet the sidebar")
            << visible << OptionalRect(QRectF(1030, 0, 390, 800)) << 18 << QRectF(16, 716, 360, 68);
        // The first column would lie under the sidebar, so the columns start 10 points past its
        // right edge: 410 + 10 = 420.
        QTest::newRow("a sidebar at the left edge: right of it")
            << visible << OptionalRect(QRectF(20, 0, 390, 800)) << 0 << QRectF(420, 716, 360, 68);
        QTest::newRow("a sidebar at the left edge: next column")
            << visible << OptionalRect(QRectF(20, 0, 390, 800)) << 9 << QRectF(790, 716, 360, 68);
        QTest::newRow("a minimised sidebar is in the way all the same")
            << QRectF(0, 0, 800, 800) << OptionalRect(QRectF(390, 712, 390, 88)) << 9
            << QRectF(16, 716, 360, 68);
        // Columns beside this sidebar would start at 400, the frame's right edge. With no place
        // left, the first column is used although the sidebar covers it.
        QTest::newRow("no room beside the sidebar: the first column")
            << QRectF(0, 0, 400, 800) << OptionalRect(QRectF(0, 0, 390, 800)) << 9
            << QRectF(16, 716, 360, 68);
    }

    void sendingPanelFrame() {
        QFETCH(QRectF, visible);
        QFETCH(OptionalRect, sidebar);
        QFETCH(int, index);
        QFETCH(QRectF, expected);
        compareExactly(PanelGeometry::sendingPanelFrame(index, visible, sidebar), expected);
    }

    // y is always the current frame's. x gets the same 64-point stops as the sidebar, and without
    // a screen it is taken as asked.
    void lockedOrigin_data() {
        QTest::addColumn<QPointF>("requested");
        QTest::addColumn<OptionalScreen>("on");
        QTest::addColumn<QPointF>("expected");
        const OptionalScreen on(mainScreen);
        QTest::newRow("y stays") << QPointF(500, 300) << on << QPointF(500, 60);
        QTest::newRow("x keeps 64 points of the current width on")
            << QPointF(-1000, 300) << on << QPointF(-356, 60);
        QTest::newRow("right edge") << QPointF(5000, 0) << on << QPointF(1376, 60);
        QTest::newRow("no screen: x as asked")
            << QPointF(-1000, 300) << OptionalScreen() << QPointF(-1000, 60);
    }

    void lockedOrigin() {
        QFETCH(QPointF, requested);
        QFETCH(OptionalScreen, on);
        QFETCH(QPointF, expected);
        // The stop uses this width: 64 − 420 = −356. At 390 it would be −326, so a fixed width in
        // the calculation would show.
        const QRectF current(100, 60, 420, 815);
        QCOMPARE(PanelGeometry::lockedOrigin(requested, current, on, {mainScreen}), expected);
    }

    // Both functions take x and width from the request and y from the current frame. They differ
    // in the height: the sidebar keeps its current one, while AdRead accepts the requested one.
    void lockedFrames_data() {
        QTest::addColumn<QRectF>("requested");
        QTest::addColumn<QRectF>("sidebar");
        QTest::addColumn<QRectF>("adRead");
        QTest::newRow("moved and resized by the system")
            << QRectF(500, 0, 450, 300) << QRectF(500, 60, 450, 815) << QRectF(500, 60, 450, 300);
        // Its bottom edge dragged down: the bottom stays, so the top edge moves up.
        QTest::newRow("bottom edge dragged")
            << QRectF(100, 0, 390, 875) << QRectF(100, 60, 390, 815) << QRectF(100, 60, 390, 875);
        QTest::newRow("same y: width and x only")
            << QRectF(80, 60, 500, 815) << QRectF(80, 60, 500, 815) << QRectF(80, 60, 500, 815);
    }

    void lockedFrames() {
        QFETCH(QRectF, requested);
        QFETCH(QRectF, sidebar);
        QFETCH(QRectF, adRead);
        const QRectF current(100, 60, 390, 815);
        compareExactly(PanelGeometry::lockedSidebarFrame(requested, current), sidebar);
        compareExactly(PanelGeometry::lockedAdReadFrame(requested, current), adRead);
    }

    // A point on a screen's edge counts as contained, but a rect must share some area to
    // intersect. With several matches the first screen in the list is returned.
    void screenLookup_data() {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QString>("containing");
        QTest::addColumn<QString>("intersecting");
        QTest::newRow("on the main screen")
            << QPointF(100, 100) << QRectF(100, 100, 390, 500) << "main"
            << "main";
        QTest::newRow("on the right screen")
            << QPointF(2000, 1000) << QRectF(2000, 100, 390, 500) << "right"
            << "right";
        QTest::newRow("across both: the first")
            << QPointF(1440, 500) << QRectF(1300, 0, 390, 900) << "main"
            << "main";
        QTest::newRow("above the main screen, left of the right one")
            << QPointF(100, 950) << QRectF(100, 950, 390, 100) << ""
            << "";
        // The rect ends at x = 0, where the main screen begins, so the shared width is zero.
        QTest::newRow("touching an outer edge only")
            << QPointF(5000, 0) << QRectF(-390, 0, 390, 900) << ""
            << "";
        // The point is the right screen's far corner, which is inside on both axes. The rect
        // starts at y 900, where the main screen ends, and overlaps only the right screen, from x
        // 1440 to 1690.
        QTest::newRow("right screen's corner; touching the main screen's top")
            << QPointF(3360, 1080) << QRectF(1300, 900, 390, 100) << "right"
            << "right";
    }

    void screenLookup() {
        QFETCH(QPointF, point);
        QFETCH(QRectF, rect);
        QFETCH(QString, containing);
        QFETCH(QString, intersecting);
        const ScreenList screens{mainScreen, rightScreen};
        QCOMPARE(idOf(PanelGeometry::screenContaining(point, screens)), containing);
        QCOMPARE(idOf(PanelGeometry::screenIntersecting(rect, screens)), intersecting);
    }
};

// The class has Q_OBJECT and is defined in this .cpp, so its moc output must be included below it,
// after the full definition.
QTEST_GUILESS_MAIN(TestPanelGeometry)
#include "tst_panelgeometry.moc"
