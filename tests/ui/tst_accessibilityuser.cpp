/*
 * Drives the running app through AppDriver and compares what its accessibility tree reports with
 * the state of the items behind it. checkControls() makes the general check on a window, while
 * described() fetches a single control whose state a test follows through a change. The tests
 * share one app and run in the order declared, so what one leaves open carries over: the grid is
 * expanded by the add-post test and not closed there. Changes are awaited through the model, and
 * through settled() where a panel animates.
 */
#include "appdelegate.h"
#include "appdriver.h"
#include "appmodel.h"
#include "gridpanelhandler.h"
#include "sidebarpanelhandler.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// What a screen reader is told about the controls: each has a name, and each says whether it can
// be used now ("Add Post" with an empty field, Expand on a minimised sidebar).
class TestAccessibilityUser : public QObject {
    Q_OBJECT

    AppDriver m_app;

    // Decides what checkControls() looks at. A role not listed here is skipped silently, so a new
    // kind of control needs its own case.
    static bool isControl(QAccessible::Role role) {
        switch (role) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::EditableText:
        case QAccessible::ComboBox:
        case QAccessible::PageTab:
        case QAccessible::Slider:
        case QAccessible::SpinBox:
        case QAccessible::Link:
        case QAccessible::MenuItem:
        case QAccessible::ButtonMenu:
            return true;
        default:
            return false;
        }
    }

    QAccessibleInterface* described(const QString& objectName, QQuickWindow* window) {
        // An accessible node need not have an object behind it, hence the null test before its
        // name is read.
        for (QAccessibleInterface* node : m_app.accessibleTree(window))
            if (node->object() && node->object()->objectName() == objectName)
                return node;
        return nullptr;
    }

    // Every control of the window: a name, and the state of the item it describes.
    void checkControls(QQuickWindow* window) {
        int controls = 0;
        for (QAccessibleInterface* node : m_app.accessibleTree(window)) {
            auto* item = qobject_cast<QQuickItem*>(node->object());
            // What is hidden (a closed field, a list entry on its way out) is not read out.
            if (!item || !isControl(node->role()) || node->state().invisible)
                continue;
            ++controls;
            // Shown when a check fails, to tell which control it was. The texts go in with a
            // single arg() call, so a "%1" inside a control's name is not taken for a placeholder.
            const QString what = QStringLiteral("%1 %2 \"%3\"")
                                     .arg(item->objectName(), item->metaObject()->className(),
                                          node->text(QAccessible::Name));
            // A name made of blanks counts as none. A failing QVERIFY2 returns from this function
            // only, not from the test that called it.
            QVERIFY2(!node->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(what));
            QVERIFY2(node->state().disabled == !item->isEnabled(), qPrintable(what));
        }
        // An empty or nearly empty tree would pass the loop without proving anything, so at least
        // four controls must have been checked.
        QVERIFY(controls > 3);
    }

    // The waits combine this with the model's flag, which alone does not tell that the movement on
    // screen is over.
    bool settled() {
        return !m_app.delegate()->grid()->isAnimatingExpansion() &&
               !m_app.delegate()->sidebar()->isAnimating();
    }

private slots:
    // If this fails, Qt Test skips the test functions, so they can rely on a started app.
    void initTestCase() { QVERIFY2(m_app.start(), qPrintable(m_app.error())); }

    void everySidebarControlHasANameAndItsState() { checkControls(m_app.sidebar()); }

    // Minimised, the sidebar cannot open the grid: Expand says so until it is restored.
    void expandIsDimmedWhileMinimised() {
        QAccessibleInterface* expand = described(QStringLiteral("expandButton"), m_app.sidebar());
        QVERIFY(expand);
        // Checked first, so that the disabled state found later is known to come from minimising.
        QVERIFY(!expand->state().disabled);
        QCOMPARE(expand->text(QAccessible::Name), QStringLiteral("Expand plotboard"));

        QVERIFY(m_app.click(QStringLiteral("minimizeButton")));
        QVERIFY(
            AppDriver::waitFor([&] { return m_app.model()->isSidebarMinimized() && settled(); }));
        // Fetched again, so the check does not rest on a node found before the sidebar changed.
        expand = described(QStringLiteral("expandButton"), m_app.sidebar());
        QVERIFY(expand);
        QVERIFY(expand->state().disabled);
        // A control that cannot be used should not be offered as a stop for the keyboard either.
        QVERIFY(!expand->state().focusable);
        checkControls(m_app.sidebar());

        // The same button restores the sidebar. The next test needs that, as it begins by clicking
        // Expand.
        QVERIFY(m_app.click(QStringLiteral("minimizeButton")));
        QVERIFY(
            AppDriver::waitFor([&] { return !m_app.model()->isSidebarMinimized() && settled(); }));
        QVERIFY(!described(QStringLiteral("expandButton"), m_app.sidebar())->state().disabled);
    }

    // The add popover: "Add Post" is dimmed until a link is typed.
    void addPostIsDimmedUntilALinkIsTyped() {
        QVERIFY(m_app.click(QStringLiteral("expandButton")));
        QQuickWindow* grid = m_app.gridPanel();
        QVERIFY(AppDriver::waitFor(
            [&] { return grid && grid->isVisible() && m_app.model()->isExpanded() && settled(); }));
        checkControls(grid);
        // checkControls() cannot end this test by itself, so its failure is looked up here before
        // going on.
        if (QTest::currentTestFailed())
            return;
        QQuickItem* plus = nullptr;
        // The card may not be there at once, so the search is repeated. The last round leaves the
        // button in `plus` for the click below.
        QVERIFY(AppDriver::waitFor([&] {
            const auto cards = m_app.shown(QStringLiteral("addPostCard"), grid);
            plus = cards.isEmpty()
                       ? nullptr
                       : cards.first()->findChild<QQuickItem*>(QStringLiteral("addPostButton"));
            return plus != nullptr;
        }));
        m_app.click(plus);
        // typeText() is given no target, so the editor must have the focus before anything is
        // typed.
        QVERIFY(AppDriver::waitFor([&] {
            QQuickItem* editor = m_app.find(QStringLiteral("addPostEditor"), grid);
            return editor && editor->hasActiveFocus();
        }));
        QAccessibleInterface* add = described(QStringLiteral("addPostSubmit"), grid);
        QVERIFY(add);
        QCOMPARE(add->text(QAccessible::Name), QStringLiteral("Add Post"));
        // Nothing has been typed yet, so the button must start out disabled; the same node is then
        // watched for the change.
        QVERIFY(add->state().disabled);
        checkControls(grid);
        if (QTest::currentTestFailed())
            return;

        m_app.typeText(QStringLiteral("https://x.com/plotboard/status/1868000000000000777"));
        // The state is read anew in each round, as it follows the typed text with some delay.
        QVERIFY(AppDriver::waitFor([&] { return !add->state().disabled; }));
        QVERIFY(add->state().focusable);
        // The link is not submitted: Escape closes the editor, and the wait makes sure that it is
        // gone before the next test.
        m_app.pressKey(Qt::Key_Escape);
        QVERIFY(
            AppDriver::waitFor([&] { return !m_app.find(QStringLiteral("addPostEditor"), grid); }));
    }

    // The reader, settings and the ad reads: every control named, in its real state.
    void theOtherPanelsControlsHaveNamesAndStates() {
        QQuickWindow* grid = m_app.gridPanel();
        QQuickItem* read = nullptr;
        // No window is named in this search, and the first article button found will do. The
        // pointer is set inside the wait and used once it succeeds.
        QVERIFY(AppDriver::waitFor([&] {
            const auto shown = m_app.shown(QStringLiteral("articleButton"));
            read = shown.isEmpty() ? nullptr : shown.first();
            return read != nullptr;
        }));
        m_app.click(read);
        // Waits for the model and for the close button, so that the reader's controls are part of
        // the tree when it is checked.
        QVERIFY(AppDriver::waitFor([&] {
            return m_app.model()->readingArticle() &&
                   m_app.find(QStringLiteral("readerCloseButton"), grid);
        }));
        checkControls(grid);

        QVERIFY(m_app.click(QStringLiteral("settingsButton")));
        QVERIFY(AppDriver::waitFor(
            [&] { return m_app.settingsPanel() && m_app.settingsPanel()->isVisible(); }));
        checkControls(m_app.settingsPanel());
        // No further click comes before this wait: the ad read panel is expected to show after the
        // settings button was pressed.
        QVERIFY(AppDriver::waitFor(
            [&] { return m_app.adReadPanel() && m_app.adReadPanel()->isVisible(); }));
        checkControls(m_app.adReadPanel());
    }
};

QTEST_MAIN(TestAccessibilityUser)
#include "tst_accessibilityuser.moc"
