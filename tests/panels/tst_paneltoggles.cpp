/*
 * Checks the panel toggle rules as plain arithmetic: a made-up state goes in, and the returned
 * action is compared with the expected kind, frames and, for some actions, duration or stored
 * height. Each test slot has a data slot of the same name plus "_data", which Qt Test runs first,
 * and then the test runs once per row. The rows start from three base states (closed, expanded,
 * minimised) and change only the fields that matter to the case. Frames have their origin at the
 * bottom left, so a panel that folds keeps its low y and loses height from the top.
 */
#include "exactrect.h"
#include "paneltoggles.h"

#include <QTest>

using namespace PanelToggles;
using ExpansionKind = ExpansionAction::Kind;
using MinimizeKind = MinimizeAction::Kind;
using OptionalRect = std::optional<QRectF>;
using OptionalHeight = std::optional<double>;

// Test columns travel through QVariant, so these types must be registered before addColumn and
// QFETCH can use them. The macro has to stand at global scope, outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(PanelToggles::State)
Q_DECLARE_METATYPE(PanelToggles::ExpansionAction::Kind)
Q_DECLARE_METATYPE(PanelToggles::MinimizeAction::Kind)
Q_DECLARE_METATYPE(OptionalRect)
Q_DECLARE_METATYPE(OptionalHeight)

namespace {

// A 1440-wide screen with a dock at the bottom: the visible frame starts 60 up and is 815 high.
const QRectF visible(0, 60, 1440, 815);
// Ends at 1030 + 390 = 1420, which is 20 short of the screen's right edge.
const QRectF sidebar(1030, 60, 390, 815);
// Same x, y and width as the open sidebar; only the height drops, from 815 to 88.
const QRectF minimizedSidebar(1030, 60, 390, 88);
// Where the grid grows out of: one point wide under the sidebar's left edge, 20 in.
const QRectF sliver(1050, 60, 1, 815);
// Starts 12 from the left and ends at 12 + 1038 = 1050, the x of the sliver, so the grid reaches
// 20 under the sidebar's left edge.
const QRectF openGrid(12, 60, 1038, 815);
// In edit mode the grid ignores the sidebar and leaves 12 free on both sides: 1440 - 12 - 12 =
// 1416.
const QRectF editingGrid(12, 60, 1416, 815);

// The base the other two states build on. Fields not set here keep State's own defaults, so a
// changed default reaches every row.
State closed() {
    State s;
    s.sidebarFrame = sidebar;
    s.visibleFrame = visible;
    return s;
}

// The grid counts as open only with both flags set, the panel made and the mode expanded; rows
// below clear one at a time to show it.
State expanded() {
    State s = closed();
    s.hasGridPanel = true;
    s.isExpanded = true;
    s.gridFrame = openGrid;
    return s;
}

// The flag and the 88-high frame are set together, since the rules read both: the flag picks the
// action, the frame is where it starts.
State minimized() {
    State s = closed();
    s.isSidebarMinimized = true;
    s.sidebarFrame = minimizedSidebar;
    return s;
}

// Makes a variation of a base state for one row. The state is taken by value, so the change stays
// in that row, and the template parameter accepts any lambda that takes a State&.
template <typename Change>
State with(State s, Change change) {
    change(s);
    return s;
}

} // namespace

// The slots share no members, and each row builds its own state, so tests and rows can run alone
// or in any order.
class TestPanelToggles : public QObject {
    Q_OBJECT

private slots:
    // Rows for opening and folding the grid. Opening runs from the sliver to the open frame;
    // folding runs from the grid's current frame back to the sliver.
    void toggleExpandedMode_data() {
        QTest::addColumn<State>("state");
        QTest::addColumn<ExpansionKind>("kind");
        QTest::addColumn<QRectF>("from");
        QTest::addColumn<QRectF>("to");

        QTest::newRow("expand out of the sliver")
            << closed() << ExpansionKind::expand << sliver << openGrid;
        // The offset moves only the left edge: 12 + 100 = 112, and the width shrinks to 1050 - 112
        // = 938 so that the right edge stays at 1050.
        QTest::newRow("expand keeps the user's offset")
            << with(closed(), [](State& s) { s.gridHorizontalOffset = 100; })
            << ExpansionKind::expand << sliver << QRectF(112, 60, 938, 815);
        // The target must be the 1038-wide frame, not the 1416-wide editing one, even though the
        // edit flag is still set.
        QTest::newRow("expand from edit mode opens at normal width")
            << with(closed(), [](State& s) { s.isEditingGrid = true; }) << ExpansionKind::expand
            << sliver << openGrid;
        QTest::newRow("expand when the grid panel is already made") << with(closed(), [](State& s) {
            s.hasGridPanel = true;
            s.gridFrame = sliver;
        }) << ExpansionKind::expand << sliver << openGrid;
        // The expanded flag alone does not make the toggle fold: with no panel there is nothing to
        // collapse, so the answer is to expand.
        QTest::newRow("expanded without a grid panel: expand again")
            << with(expanded(), [](State& s) { s.hasGridPanel = false; }) << ExpansionKind::expand
            << sliver << openGrid;
        // The start is the frame in the state, here 1416 wide, not a recomputed open frame;
        // otherwise the fold would begin with a jump.
        QTest::newRow("collapse from where the grid is into the sliver")
            << with(expanded(), [](State& s) { s.gridFrame = editingGrid; })
            << ExpansionKind::collapse << editingGrid << sliver;
        // The sidebar is only 88 high here, yet the sliver is still 815 high: its height comes
        // from the visible frame, its x from the sidebar (1030 + 20).
        QTest::newRow("collapse while minimised: sliver on the visible frame")
            << with(expanded(),
                    [](State& s) {
                        s.isSidebarMinimized = true;
                        s.sidebarFrame = minimizedSidebar;
                    })
            << ExpansionKind::collapse << openGrid << sliver;

        // Filler for rows without an action; the test returns before it compares frames.
        const QRectF none;
        QTest::newRow("expand while minimised: none")
            << minimized() << ExpansionKind::none << none << none;
        // A running expansion blocks the toggle in both directions, as this row and the next show.
        QTest::newRow("expand during an expansion: none")
            << with(closed(), [](State& s) { s.expansionRunning = true; }) << ExpansionKind::none
            << none << none;
        QTest::newRow("collapse during an expansion: none")
            << with(expanded(), [](State& s) { s.expansionRunning = true; }) << ExpansionKind::none
            << none << none;
        QTest::newRow("no sidebar: none") << with(closed(), [](State& s) { s.hasSidebar = false; })
                                          << ExpansionKind::none << none << none;
        // Expansion has no fallback frame, unlike minimising the sidebar, which still works
        // without a screen.
        QTest::newRow("no screen: none") << with(expanded(), [](State& s) { s.hasScreen = false; })
                                         << ExpansionKind::none << none << none;
    }

    void toggleExpandedMode() {
        QFETCH(State, state);
        QFETCH(ExpansionKind, kind);
        QFETCH(QRectF, from);
        QFETCH(QRectF, to);
        // The namespace is spelled out because this slot has the same name and would hide the
        // function, despite the using directive above.
        const ExpansionAction action = PanelToggles::toggleExpandedMode(state);
        QCOMPARE(action.kind, kind);
        if (kind == ExpansionKind::none)
            return;
        compareExactly(action.from, from);
        compareExactly(action.to, to);
    }

    // Rows for folding and restoring the sidebar. Where several conditions hold at once, they also
    // fix which one wins: edit mode before a running animation, and restoring before folding the
    // grid.
    void toggleSidebarMinimized_data() {
        QTest::addColumn<State>("state");
        QTest::addColumn<MinimizeKind>("kind");
        QTest::addColumn<QRectF>("to");

        QTest::newRow("minimise to an 88-point tab")
            << closed() << MinimizeKind::minimize << minimizedSidebar;
        QTest::newRow("minimise keeps x and the user's width")
            << with(closed(), [](State& s) { s.sidebarFrame = QRectF(600, 60, 450, 815); })
            << MinimizeKind::minimize << QRectF(600, 60, 450, 88);
        QTest::newRow("restore to the visible height")
            << minimized() << MinimizeKind::restore << sidebar;
        // The y of 300 is dropped: the restored sidebar starts at 60 and is 815 high, so it fills
        // the visible frame instead of sticking out above it.
        QTest::newRow("restore onto the bottom of the visible frame")
            << with(minimized(), [](State& s) { s.sidebarFrame = QRectF(1030, 300, 390, 88); })
            << MinimizeKind::restore << sidebar;
        // With the grid open the answer is only that the grid must fold first, so no target frame
        // is compared.
        QTest::newRow("expanded: the grid folds first")
            << expanded() << MinimizeKind::collapseGridFirst << QRectF();
        // A sidebar that is already folded is restored even with the grid open; the grid does not
        // have to fold for that.
        QTest::newRow("minimised and expanded: restore") << with(expanded(), [](State& s) {
            s.isSidebarMinimized = true;
            s.sidebarFrame = minimizedSidebar;
        }) << MinimizeKind::restore << sidebar;
        QTest::newRow("editing: only leaves edit mode")
            << with(expanded(), [](State& s) { s.isEditingGrid = true; })
            << MinimizeKind::leaveEditMode << QRectF();
        // Leaving edit mode is checked before the animation flag, so the same flag that gives none
        // in the next row has no effect here.
        QTest::newRow("editing during an animation: still leaves edit mode")
            << with(expanded(),
                    [](State& s) {
                        s.isEditingGrid = true;
                        s.sidebarAnimationRunning = true;
                    })
            << MinimizeKind::leaveEditMode << QRectF();
        QTest::newRow("during a sidebar animation: none")
            << with(closed(), [](State& s) { s.sidebarAnimationRunning = true; })
            << MinimizeKind::none << QRectF();
        QTest::newRow("restore during a sidebar animation: none")
            << with(minimized(), [](State& s) { s.sidebarAnimationRunning = true; })
            << MinimizeKind::none << QRectF();
        QTest::newRow("during an expansion: none")
            << with(expanded(), [](State& s) { s.expansionRunning = true; }) << MinimizeKind::none
            << QRectF();
        QTest::newRow("no sidebar: none") << with(closed(), [](State& s) { s.hasSidebar = false; })
                                          << MinimizeKind::none << QRectF();
        // Without a screen the 1200 × 800 fallback frame stands in for the visible frame.
        QTest::newRow("no screen: minimise on the fallback frame") << with(closed(), [](State& s) {
            s.hasScreen = false;
            s.sidebarFrame = QRectF(790, 0, 390, 800);
        }) << MinimizeKind::minimize << QRectF(790, 0, 390, 88);
        // The fallback frame starts at y 0, so the sidebar moves from 60 down to 0 and grows to
        // 800.
        QTest::newRow("no screen: restore to the fallback frame")
            << with(minimized(),
                    [](State& s) {
                        s.hasScreen = false;
                        s.sidebarFrame = QRectF(790, 60, 390, 88);
                    })
            << MinimizeKind::restore << QRectF(790, 0, 390, 800);
    }

    void toggleSidebarMinimized() {
        QFETCH(State, state);
        QFETCH(MinimizeKind, kind);
        QFETCH(QRectF, to);
        const MinimizeAction action = PanelToggles::toggleSidebarMinimized(state);
        QCOMPARE(action.kind, kind);
        // The other kinds carry no sidebar move, so their frames and duration are left unchecked.
        if (kind != MinimizeKind::minimize && kind != MinimizeKind::restore)
            return;
        compareExactly(action.from, state.sidebarFrame);
        compareExactly(action.to, to);
        QCOMPARE(action.duration, 0.18);
    }

    // Rows for entering and leaving edit mode, where the sidebar and an open grid move together.
    // An empty gridTo means the sidebar moves alone.
    void editModeResize_data() {
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("happens");
        QTest::addColumn<QRectF>("sidebarTo");
        QTest::addColumn<OptionalRect>("gridTo");

        QTest::newRow("entering with the grid closed: the sidebar folds")
            << closed() << true << true << minimizedSidebar << OptionalRect();
        QTest::newRow("leaving with the grid closed: the sidebar grows back")
            << minimized() << false << true << sidebar << OptionalRect();
        QTest::newRow("entering with the grid open: it widens to 12 from the right")
            << expanded() << true << true << minimizedSidebar << OptionalRect(editingGrid);
        QTest::newRow("leaving with the grid open: back under the sidebar")
            << with(expanded(),
                    [](State& s) {
                        s.sidebarFrame = minimizedSidebar;
                        s.gridFrame = editingGrid;
                    })
            << false << true << sidebar << OptionalRect(openGrid);
        // The left edge stays at 12 + 100 = 112 and the right edge goes to 1428, which gives a
        // width of 1316.
        QTest::newRow("the grid keeps the user's offset")
            << with(expanded(), [](State& s) { s.gridHorizontalOffset = 100; }) << true << true
            << minimizedSidebar << OptionalRect(QRectF(112, 60, 1316, 815));
        QTest::newRow("expanded without a grid panel: the sidebar alone")
            << with(expanded(), [](State& s) { s.hasGridPanel = false; }) << true << true
            << minimizedSidebar << OptionalRect();
        QTest::newRow("grid panel but collapsed: the sidebar alone")
            << with(expanded(), [](State& s) { s.isExpanded = false; }) << true << true
            << minimizedSidebar << OptionalRect();
        // Unlike the two toggles above, this resize goes ahead while animations run, and its start
        // frames are the ones in the state.
        QTest::newRow("replaces running animations") << with(expanded(), [](State& s) {
            s.sidebarAnimationRunning = true;
            s.expansionRunning = true;
        }) << true << true << minimizedSidebar << OptionalRect(editingGrid);
        QTest::newRow("sidebar off the bottom lands on it")
            << with(closed(), [](State& s) { s.sidebarFrame = QRectF(700, 200, 420, 500); })
            << false << true << QRectF(700, 60, 420, 815) << OptionalRect();
        QTest::newRow("no sidebar: nothing")
            << with(closed(), [](State& s) { s.hasSidebar = false; }) << true << false << QRectF()
            << OptionalRect();
        QTest::newRow("no screen: nothing")
            << with(expanded(), [](State& s) { s.hasScreen = false; }) << true << false << QRectF()
            << OptionalRect();
    }

    void editModeResize() {
        QFETCH(State, state);
        QFETCH(bool, editing);
        QFETCH(bool, happens);
        QFETCH(QRectF, sidebarTo);
        QFETCH(OptionalRect, gridTo);
        const EditModeResize resize = PanelToggles::editModeResize(state, editing);
        QCOMPARE(resize.happens, happens);
        if (!happens)
            return;
        compareExactly(resize.sidebarFrom, state.sidebarFrame);
        compareExactly(resize.sidebarTo, sidebarTo);
        QCOMPARE(resize.restoring, !editing);
        QCOMPARE(resize.duration, 0.32);
        QCOMPARE(resize.gridTo.has_value(), gridTo.has_value());
        // Both grid frames must be present or both absent. QCOMPARE leaves the slot on a mismatch,
        // so the dereferences below are reached only when the values exist.
        QCOMPARE(resize.gridFrom.has_value(), gridTo.has_value());
        if (gridTo) {
            compareExactly(*resize.gridFrom, state.gridFrame);
            compareExactly(*resize.gridTo, *gridTo);
        }
    }

    // Rows for the ad read panel, whose frames and remembered height are passed as separate
    // arguments instead of a State. Folding stores the current height; restoring uses the
    // remembered one and stores nothing.
    void toggleAdReadMinimized_data() {
        QTest::addColumn<bool>("animationRunning");
        QTest::addColumn<bool>("hasPanel");
        QTest::addColumn<QRectF>("panel");
        QTest::addColumn<OptionalRect>("visibleFrame");
        QTest::addColumn<bool>("trackerMinimized");
        QTest::addColumn<OptionalHeight>("expandedHeight");
        QTest::addColumn<bool>("happens");
        QTest::addColumn<QRectF>("to");
        QTest::addColumn<OptionalHeight>("stored");

        const OptionalRect onScreen(visible);
        const QRectF open(1036, 60, 390, 600);
        const QRectF folded(1036, 60, 390, 88);
        // The panel's present height of 600 is stored, not the 700 remembered from before.
        QTest::newRow("fold to 88, remembering the height")
            << false << true << open << onScreen << false << OptionalHeight(700.0) << true << folded
            << OptionalHeight(600.0);
        QTest::newRow("fold a panel lifted off the bottom")
            << false << true << QRectF(1036, 200, 390, 600) << onScreen << false << OptionalHeight()
            << true << folded << OptionalHeight(600.0);
        QTest::newRow("restore to the remembered height")
            << false << true << folded << onScreen << true << OptionalHeight(600.0) << true << open
            << OptionalHeight();
        // The remembered 2000 is cut to the 815 that fit, so the restored panel does not run past
        // the visible frame.
        QTest::newRow("remembered height limited to the visible height")
            << false << true << folded << onScreen << true << OptionalHeight(2000.0) << true
            << QRectF(1036, 60, 390, 815) << OptionalHeight();
        QTest::newRow("nothing remembered: the visible height")
            << false << true << folded << onScreen << true << OptionalHeight() << true
            << QRectF(1036, 60, 390, 815) << OptionalHeight();
        QTest::newRow("during an animation: nothing")
            << true << true << open << onScreen << false << OptionalHeight() << false << QRectF()
            << OptionalHeight();
        QTest::newRow("no panel: nothing")
            << false << false << open << onScreen << false << OptionalHeight() << false << QRectF()
            << OptionalHeight();
        // An empty visible frame stops the toggle even with a height remembered; no fallback frame
        // is used here.
        QTest::newRow("no screen: nothing")
            << false << true << open << OptionalRect() << true << OptionalHeight(600.0) << false
            << QRectF() << OptionalHeight();
    }

    void toggleAdReadMinimized() {
        QFETCH(bool, animationRunning);
        QFETCH(bool, hasPanel);
        QFETCH(QRectF, panel);
        QFETCH(OptionalRect, visibleFrame);
        QFETCH(bool, trackerMinimized);
        QFETCH(OptionalHeight, expandedHeight);
        QFETCH(bool, happens);
        QFETCH(QRectF, to);
        QFETCH(OptionalHeight, stored);
        const AdReadMinimizeAction action = PanelToggles::toggleAdReadMinimized(
            animationRunning, hasPanel, panel, visibleFrame, trackerMinimized, expandedHeight);
        QCOMPARE(action.happens, happens);
        if (!happens)
            return;
        compareExactly(action.from, panel);
        compareExactly(action.to, to);
        QCOMPARE(action.restoring, trackerMinimized);
        // Compares the optionals themselves, so a height stored while restoring fails as surely as
        // a wrong one stored while folding.
        QCOMPARE(action.storeExpandedHeight, stored);
    }
};

// Runs with a QCoreApplication only, so these tests need no display or window system.
QTEST_GUILESS_MAIN(TestPanelToggles)
#include "tst_paneltoggles.moc"
