/*
 * Runs the application inside a test process and acts on it with synthetic mouse, wheel and key
 * events. start() prepares preferences and environment variables, starts the backend, may put a
 * forwarding server in front of it, and hands over to launch(), which creates the delegate that
 * the panels and the model are reached through. Lookups walk a window's item tree and keep what
 * visibleRect() finds visible; input methods turn an item into a window point and send events
 * there. Waiting spins the event loop, so items may move or be deleted during it. Settings paths
 * and environment variables are process-wide and have to be set before the delegate exists.
 */
#include "appdriver.h"

#include "appdelegate.h"
#include "appmodel.h"
#include "chromecontroller.h"
#include "chromiumprocess.h"
#include "clock.h"
#include "panelanimation.h"
#include "plotboardbrowser.h"
#include "rawhttp.h"
#include "remoteimagerepository.h"

#include <QAccessible>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

// Refers to the statically linked QML modules by name, since the linker could otherwise drop them
// and their imports would fail at run time.
Q_IMPORT_QML_PLUGIN(Plotboard_CorePlugin)
Q_IMPORT_QML_PLUGIN(PlotboardPlugin)

namespace {

// Depth first, a parent before its children. The walk goes on below items that match and below
// items that do not, so nested matches are found too.
void collect(QQuickItem* item, const std::function<bool(QQuickItem*)>& wanted,
             QList<QQuickItem*>& found) {
    if (wanted(item))
        found.append(item);
    for (QQuickItem* child : item->childItems())
        collect(child, wanted, found);
}

QList<QQuickItem*> itemsOf(QQuickWindow* window, const std::function<bool(QQuickItem*)>& wanted) {
    QList<QQuickItem*> found;
    // A null window gives an empty list.
    if (window)
        collect(window->contentItem(), wanted, found);
    return found;
}

// Popups put their content under the window's overlay item, so an ancestor of that type marks
// popup content. The type is private to Qt Quick Controls, hence the test by class name.
bool isInsidePopupLayer(QQuickItem* item) {
    for (QQuickItem* parent = item; parent; parent = parent->parentItem()) {
        if (parent->inherits("QQuickOverlay"))
            return true;
    }
    return false;
}

// Wheel events carry increasing times, as a real mouse's do; flickables judge speed by them.
ulong nextEventTime() {
    static QElapsedTimer clock;
    static ulong last = 0;
    if (!clock.isValid())
        clock.start();
    // Strictly increasing even when two events fall in the same millisecond: with 5 ms elapsed the
    // first gets 1005 and the second 1006. The statics are shared by the drivers in the process,
    // so a later driver goes on from there.
    last = std::max(last + 1, ulong(clock.elapsed()) + 1000);
    return last;
}

// The nearest flickable, which may be the item itself. With null, the wheel methods have no
// movement to wait for.
QQuickItem* flickableAround(QQuickItem* item) {
    for (QQuickItem* parent = item; parent; parent = parent->parentItem()) {
        if (parent->inherits("QQuickFlickable"))
            return parent;
    }
    return nullptr;
}

} // namespace

AppDriver::AppDriver()
    : AppDriver(Options()) {}

// m_options is declared before m_server, so it is already filled when the server's arguments are
// read from it. Swapping the two members would read them too early.
AppDriver::AppDriver(Options options)
    : m_options(std::move(options))
    , m_server(m_options.serverArguments) {}

// Both waits spin the event loop for at most 10 seconds and their results are ignored, so a stuck
// transfer delays the teardown but does not block it.
AppDriver::~AppDriver() {
    // Pictures still on their way would end the test with their transfers half done.
    waitFor([] { return RemoteImageRepository::shared().inFlightCount() == 0; }, 10000);
    // So would a reload the change feed asked for.
    waitFor([this] { return !m_delegate || !m_delegate->isReloadingAdReadCatalog(); }, 10000);
    // The application goes first, while the servers and the temporary folder still exist. Those
    // follow as members in reverse order of declaration: proxy, folder, backend.
    m_delegate.reset();
    // Started detached, it would outlive the test.
    ChromiumProcess::stopBrowsersUsing(browserProfile());
}

QString AppDriver::browserProfile() const {
    return PlotboardBrowser::profileFolder();
}

QList<qint64> AppDriver::browserProcesses() const {
    return ChromiumProcess::browsersUsing(browserProfile());
}

AppModel* AppDriver::model() const {
    // Null until launch() has created the delegate; the panel getters below follow the same rule.
    return m_delegate ? m_delegate->model() : nullptr;
}

QQuickWindow* AppDriver::sidebar() const {
    return m_delegate ? m_delegate->panel() : nullptr;
}

QQuickWindow* AppDriver::gridPanel() const {
    return m_delegate ? m_delegate->gridPanel() : nullptr;
}

QQuickWindow* AppDriver::settingsPanel() const {
    return m_delegate ? m_delegate->settingsPanel() : nullptr;
}

QQuickWindow* AppDriver::adReadPanel() const {
    return m_delegate ? m_delegate->adReadPanel() : nullptr;
}

void AppDriver::setUpdateFeedURL(const std::optional<QString>& address) {
    QList<QPair<QString, QString>> entries;
    if (address)
        entries.append({QStringLiteral("updateFeedURL"), *address});
    // Uses the address start() remembered, so a forwarding server stays in the path after the
    // rewrite.
    m_server.writeConfiguration(QStringLiteral("SupabaseConfig.plist"), m_backendURL, entries);
}

bool AppDriver::start() {
    // Organization and application name select the file a default QSettings opens, so they come
    // before the first value is stored.
    QCoreApplication::setOrganizationName(QStringLiteral("PlotboardTests"));
    QCoreApplication::setApplicationName(QStringLiteral("appdriver"));
    // Otherwise closing the last window could quit the application by itself, and quitsAfter()
    // could not tell that from a quit the app asked for.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // setPath() has no effect on QSettings objects that already exist, so it precedes the ones
    // below. Both formats are redirected to keep either kind out of the user's real settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_preferences.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_preferences.path());
    QSettings().setValue(AppModel::settingsPersonKey, m_options.person);
    // No browser to control: the browser bridge fails at once instead of waiting.
    QSettings().setValue(ChromeController::portKey, 1);
    // The app's own browser keeps its profile here, not in the user's data folder.
    qputenv("XDG_DATA_HOME", QDir(m_preferences.path()).filePath(QStringLiteral("data")).toUtf8());
    if (m_options.startableBrowser) {
        QSettings().setValue(PlotboardBrowser::executableKey, ChromiumProcess::executable());
        qputenv(PlotboardBrowser::argumentsVariable,
                ChromiumProcess::headlessArguments().join(u' ').toUtf8());
    } else {
        // Names a file in the temporary folder that is not created here, so there is no executable
        // to run.
        QSettings().setValue(PlotboardBrowser::executableKey,
                             QDir(m_preferences.path()).filePath(QStringLiteral("no-browser")));
    }

    // Has to come before the server starts, because the choice of database is part of how it
    // starts.
    if (m_options.sharesDatabaseWith)
        m_server.shareDatabaseWith(*m_options.sharesDatabaseWith);
    if (!m_server.start()) {
        m_error = QStringLiteral("the backend did not start: ") + m_server.error();
        return false;
    }
    QUrl backendURL;
    // The proxy needs the backend's address, so it is made after the backend is up. The driver's
    // own read() and write() use the backend's address directly, and so adjust does not see them.
    if (m_options.adjust) {
        m_proxy =
            std::make_unique<ScriptedServer>(Forwarding::to(m_server.url(), m_options.adjust));
        backendURL = m_proxy->url();
    }
    m_backendURL = backendURL;
    if (m_options.configured) {
        m_configuration =
            m_server.writeConfiguration(QStringLiteral("SupabaseConfig.plist"), backendURL);
    } else {
        // Just the path is set here; no configuration file is written, which is what makes this
        // look like a fresh install.
        m_configuration = QDir(m_preferences.path())
                              .filePath(QStringLiteral("config/plotboard/SupabaseConfig.plist"));
        // The app starts a server of its own for a board on this computer.
        qputenv("PLOTBOARD_SERVER", ServerProcess::executable().toUtf8());
    }
    // Set before launch(), so that the delegate created there finds it.
    qputenv("PLOTBOARD_CONFIG", m_configuration.toUtf8());

    return launch();
}

void AppDriver::setConfigurationPath(const QString& path) {
    m_configuration = path;
    qputenv("PLOTBOARD_CONFIG", m_configuration.toUtf8());
}

bool AppDriver::restartApp() {
    // Destroyed before launch() builds the next one; assigning over it would have two applications
    // alive at once. Pointers to the old model, windows and items are invalid from here on.
    m_delegate.reset();
    return launch();
}

// Used by start() and restartApp(). It waits for the sidebar to be exposed, then active, then for
// the board to load within 20 seconds; the last wait is skipped without a configuration, as there
// is no board to load yet. A failure leaves its reason in m_error and keeps the delegate.
bool AppDriver::launch() {
    AnimationClock* animationClock = m_options.animationClock;
    if (!animationClock)
        animationClock = AnimationClock::system();
    m_delegate = std::make_unique<AppDelegate>(m_options.clock ? m_options.clock : Clock::system(),
                                               animationClock);
    m_delegate->applicationDidFinishLaunching();
    if (!QTest::qWaitForWindowExposed(sidebar())) {
        m_error = QStringLiteral("the sidebar was not shown");
        return false;
    }
    // Key events go to the focus window, so typing depends on the sidebar really having become
    // active.
    sidebar()->requestActivate();
    if (!QTest::qWaitForWindowActive(sidebar())) {
        m_error = QStringLiteral("the sidebar did not become the active window");
        return false;
    }
    // The person starts once the board and the stream settings are there.
    if (m_options.waitForBoard && m_options.configured &&
        !waitFor([this] { return !model()->rows().isEmpty() && model()->streamSettingsLoaded(); },
                 20000)) {
        m_error = QStringLiteral("the board did not load: ") + model()->status();
        return false;
    }
    return true;
}

void AppDriver::killBackend() {
    m_server.kill();
}

bool AppDriver::restartBackend() {
    return m_server.restart();
}

// --- What the person sees ---

QQuickWindow* AppDriver::windowOr(QQuickWindow* window) const {
    // Null means the sidebar. A panel getter that returns null because its panel was not made yet
    // therefore leads a search to the sidebar too.
    return window ? window : sidebar();
}

// Starts from the item's full rectangle in the scene, then cuts it by the window and by each
// clipping ancestor. Items lying on top are not considered, so a covered item still counts as
// shown.
QRectF AppDriver::visibleRect(QQuickItem* item) const {
    if (!item || !item->window() || !item->window()->isVisible() || !item->isVisible())
        return {};
    QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    rect &= QRectF(QPointF(0, 0), item->window()->size());
    qreal opacity = 1;
    for (QQuickItem* parent = item; parent; parent = parent->parentItem()) {
        // Opacity multiplies down the tree: 0.5 inside a parent at 0.01 gives 0.005, which is
        // below the limit and counts as hidden.
        opacity *= parent->opacity();
        // An item's own clip cuts its children, not itself, so just the ancestors' clips apply.
        if (parent != item && parent->clip())
            rect &= parent->mapRectToScene(QRectF(0, 0, parent->width(), parent->height()));
    }
    // A rectangle cut away entirely has no width or height and ends here, as does a sliver under
    // half a pixel.
    if (opacity < 0.01 || rect.width() < 0.5 || rect.height() < 0.5)
        return {};
    return rect;
}

bool AppDriver::isShown(QQuickItem* item) const {
    return !visibleRect(item).isEmpty();
}

QList<QQuickItem*> AppDriver::shown(const QString& objectName, QQuickWindow* window) const {
    return itemsOf(windowOr(window), [&](QQuickItem* item) {
        return item->objectName() == objectName && isShown(item);
    });
}

QQuickItem* AppDriver::find(const QString& objectName, QQuickWindow* window) const {
    const QList<QQuickItem*> items = shown(objectName, window);
    // With several matches the first in tree order wins, so an outer item comes before the ones
    // inside it.
    return items.isEmpty() ? nullptr : items.first();
}

QQuickItem* AppDriver::findText(const QString& text, QQuickWindow* window) const {
    // Only items that draw text: a component's `text` input may not be on screen yet.
    const QList<QQuickItem*> items = itemsOf(windowOr(window), [&](QQuickItem* item) {
        // inherits() also accepts derived types, such as the labels and text fields of Qt Quick
        // Controls. The comparison is exact, including case and spaces.
        return (item->inherits("QQuickText") || item->inherits("QQuickTextEdit") ||
                item->inherits("QQuickTextInput")) &&
               item->property("text").toString() == text && isShown(item);
    });
    return items.isEmpty() ? nullptr : items.first();
}

QStringList AppDriver::shownToolTips(QQuickWindow* window) const {
    QStringList texts;
    for (QQuickItem* item : itemsOf(windowOr(window), [&](QQuickItem* item) {
             // Accepts any shown text in the popup layer, so the text of another open popup is
             // returned as well.
             return item->inherits("QQuickText") && isInsidePopupLayer(item) && isShown(item);
         }))
        texts << item->property("text").toString();
    return texts;
}

// --- What the person does ---

QPoint AppDriver::windowPoint(QQuickItem* item, std::optional<QPointF> at) const {
    // A given point is mapped as it is, without a check that it is visible.
    if (at)
        return item->mapToScene(*at).toPoint();
    const QRectF rect = visibleRect(item);
    // Aims at the middle of what can be seen: if a list shows just the top 40 of a 100 pixel high
    // row, y is 20 into the row, not 50. With nothing visible the middle of the whole item is
    // used.
    return (rect.isEmpty() ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))
                           : rect)
        .center()
        .toPoint();
}

namespace {

// What the person sees is laid out: an item that has just appeared sits where its layout puts it
// only after the window's next polish, and a click aimed before that lands elsewhere.
void laidOut(QQuickWindow* window) {
    // Waits at most 2 seconds and goes on either way.
    if (window && QQuickTest::qIsPolishScheduled(window))
        (void)QQuickTest::qWaitForPolish(window, 2000);
}

// A click in a window makes it the active one, as the window system does.
void activate(QWindow* window) {
    // A click on a panel that takes no focus (a sending panel) leaves the active window as it is.
    if (window->isActive() || window->flags().testFlag(Qt::WindowDoesNotAcceptFocus))
        return;
    window->requestActivate();
    (void)QTest::qWaitForWindowActive(window, 2000);
}

// Keys go to the window that has the keyboard.
QWindow* keyboardWindow(QWindow* fallback) {
    // Looked up for each key, so when a key moves the focus to another window, the next one
    // follows it there.
    QWindow* focused = QGuiApplication::focusWindow();
    return focused ? focused : fallback;
}

} // namespace

QPoint AppDriver::restingPoint(QQuickItem* item, std::optional<QPointF> at) const {
    // A person aims where an item stays: while it glides (a list scrolling to a row, a card
    // settling into place) the click waits until it has held still for a few frames.
    const QPointer<QQuickItem> guard(item);
    QPoint point = windowPoint(item, at);
    // Ends after three comparisons in a row without movement, or after 100 tries, about 2 seconds.
    // An item that holds still costs three rounds, about 60 ms; one that moves during the first
    // round and then stops costs four.
    for (int still = 0, tries = 0; still < 3 && tries < 100; ++tries) {
        QTest::qWait(20);
        // The item can be deleted while the event loop runs; the last known point is then
        // returned.
        if (!guard)
            break;
        laidOut(item->window());
        const QPoint next = windowPoint(item, at);
        still = next == point ? still + 1 : 0;
        point = next;
    }
    return point;
}

void AppDriver::click(QQuickItem* item, std::optional<QPointF> at, Qt::MouseButton button) {
    // Taken before the waits, as the item may be gone after restingPoint(); the events then still
    // go to this window.
    QQuickWindow* window = item->window();
    laidOut(window);
    const QPoint point = restingPoint(item, at);
    activate(window);
    // The pointer arrives before the button goes down, so hover handlers see it first, as with a
    // real mouse.
    QTest::mouseMove(window, point);
    QTest::mouseClick(window, button, Qt::NoModifier, point);
}

bool AppDriver::click(const QString& objectName) {
    // Searches the sidebar; an item in another panel has to be found with its window and passed to
    // the other click().
    QQuickItem* item = find(objectName);
    if (!item)
        return false;
    click(item);
    return true;
}

void AppDriver::doubleClick(QQuickItem* item) {
    QQuickWindow* window = item->window();
    laidOut(window);
    const QPoint point = restingPoint(item, std::nullopt);
    activate(window);
    QTest::mouseMove(window, point);
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, point);
}

// Unlike click(), this neither activates the window nor waits for a moving item to stop.
void AppDriver::hover(QQuickItem* item) {
    laidOut(item->window());
    QTest::mouseMove(item->window(), windowPoint(item, std::nullopt));
}

void AppDriver::moveMouse(QQuickWindow* window, QPointF to) {
    QTest::mouseMove(window, to.toPoint());
}

void AppDriver::typeText(const QString& text) {
    // One key per character, carrying the character, as a keyboard (or an input method) sends it.
    for (const QChar character : text) {
        const QString typed(character);
        // Qt's key codes for A to Z and 0 to 9 equal the ASCII codes of the capitals and digits,
        // so 'a' becomes 0x41, Key_A, with the text "a". Other characters, such as a space or an
        // accented letter, go as an unknown key and count through their text alone.
        const Qt::Key key = character.isLetterOrNumber() && character.unicode() < 128
                                ? Qt::Key(character.toUpper().unicode())
                                : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, keyboardWindow(sidebar()), key, typed, Qt::NoModifier);
    }
}

void AppDriver::pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(keyboardWindow(sidebar()), key, modifiers);
}

void AppDriver::selectAll() {
    pressKey(Qt::Key_A, Qt::ControlModifier);
}

bool AppDriver::replaceText(QQuickItem* field, const QString& text) {
    if (!field->hasActiveFocus())
        click(field);
    // Keys sent before the field has focus and accepts input would be lost or land elsewhere.
    if (!waitFor([field] {
            return field->hasActiveFocus() && field->isEnabled() &&
                   !field->property("readOnly").toBool();
        }))
        return false;
    // Typing over a selection replaces it, so no separate clearing step is needed.
    selectAll();
    typeText(text);
    // A field that refuses or rewrites characters, for instance through a validator or a maximum
    // length, ends with other text and gives false.
    return field->property("text").toString() == text;
}

void AppDriver::wheelNotch(QQuickWindow* window, QPoint point, bool down) {
    // The angle is in eighths of a degree, so 120 is 15 degrees, one notch of a common mouse
    // wheel. A negative y moves towards the end of the content.
    QWheelEvent event(point, window->mapToGlobal(point), QPoint(), QPoint(0, down ? -120 : 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // A newly built event has timestamp 0, which would leave a flickable no time difference to
    // work out a speed from.
    event.setTimestamp(nextEventTime());
    QGuiApplication::sendEvent(window, &event);
}

void AppDriver::scrollWheel(QQuickItem* item, int notches) {
    QQuickWindow* window = item->window();
    const QPoint point = windowPoint(item, std::nullopt);
    QTest::mouseMove(window, point);
    QQuickItem* flickable = flickableAround(item);
    // The sign gives the direction and the size the count: -3 turns three notches up.
    for (int i = 0; i < std::abs(notches); ++i) {
        wheelNotch(window, point, notches > 0);
        // Without this wait, the next notch would add to the speed left from the one before, and
        // the distance would depend on timing.
        if (flickable)
            waitFor([flickable] { return !flickable->property("moving").toBool(); }, 5000);
        // Gives the event loop a turn even where there is no flickable to wait for.
        QTest::qWait(1);
    }
}

void AppDriver::spinWheel(QQuickItem* item, int notches, int intervalMs) {
    QQuickWindow* window = item->window();
    const QPoint point = windowPoint(item, std::nullopt);
    QTest::mouseMove(window, point);
    for (int i = 0; i < std::abs(notches); ++i) {
        wheelNotch(window, point, notches > 0);
        QTest::qWait(intervalMs);
    }
    if (QQuickItem* flickable = flickableAround(item))
        waitFor([flickable] { return !flickable->property("moving").toBool(); }, 10000);
}

void AppDriver::drag(QQuickWindow* window, QPointF from, QPointF to, int steps) {
    activate(window);
    // The pointer moves across the screen; a window that moves with the drag (a panel dragged by
    // its strip) sees it at a point of its own.
    const QPointF origin = window->position();
    const auto local = [window, origin](QPointF point) {
        // Keeps the pointer fixed on the screen. If the window started at x 100 and has since
        // moved to 110, a point at x 40 becomes 40 + 100 - 110 = 30 in the window.
        return (point + origin - QPointF(window->position())).toPoint();
    };
    QTest::mouseMove(window, from.toPoint());
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    // Intermediate moves let drag handlers pass their start threshold. With 12 steps over 120
    // pixels each move is 10 pixels, and the last one lands exactly on the target.
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(window, local(from + (to - from) * (double(i) / steps)), 10);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, local(to));
}

QList<std::pair<QString, QRectF>> AppDriver::drawnTexts(QQuickItem* root) const {
    QList<std::pair<QString, QRectF>> texts;
    // Follows QObject ownership, not the visual child items that itemsOf() walks. findChildren()
    // leaves out the root, so it is added by hand.
    QList<QQuickItem*> items = root->findChildren<QQuickItem*>();
    items.prepend(root);
    for (QQuickItem* item : items) {
        // Compares the exact class name, so types derived from it, which inherits() would accept,
        // are left out.
        if (qstrcmp(item->metaObject()->className(), "QQuickText") != 0 || !isShown(item))
            continue;
        const QString text = item->property("text").toString();
        if (text.isEmpty())
            continue;
        const double top = item->property("topPadding").toDouble();
        const double bottom = item->property("bottomPadding").toDouble();
        const double height = item->property("contentHeight").toDouble();
        double y = top;
        // Centred text starts below the top padding plus half the free space: height 40, paddings
        // of 4 and content of 16 give 4 + (40 - 8 - 16) / 2 = 12.
        if (item->property("verticalAlignment").toInt() == Qt::AlignVCenter)
            y = top + (item->height() - top - bottom - height) / 2;
        const QRectF area(item->property("leftPadding").toDouble(), y,
                          item->property("contentWidth").toDouble(), height);
        texts.append({text, item->mapRectToScene(area)});
    }
    return texts;
}

QStringList AppDriver::coveredTexts(QQuickItem* cover, QQuickItem* root) const {
    const QRectF covered = cover->mapRectToScene(QRectF(0, 0, cover->width(), cover->height()));
    QStringList texts;
    for (const auto& [text, area] : drawnTexts(root))
        if (covered.intersects(area))
            texts.append(text);
    return texts;
}

QString AppDriver::usersOf(const QString& postID) {
    const QJsonArray rows = read("/rest/v1/sms?select=users&id=eq." + postID.toUtf8());
    // No such post and a post whose users value is null both come out as an empty string.
    return rows.isEmpty() ? QString()
                          : rows.first().toObject().value(QStringLiteral("users")).toString();
}

QList<QAccessibleInterface*> AppDriver::accessibleTree(QQuickWindow* window) const {
    QList<QAccessibleInterface*> found;
    // A std::function, so that the lambda can call itself by name. The window's own interface is
    // not in the result, and a null one gives an empty list. The interfaces belong to Qt's
    // accessibility cache, so callers must not delete them.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; node && i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (!child)
                continue;
            found.append(child);
            walk(child);
        }
    };
    walk(QAccessible::queryAccessibleInterface(windowOr(window)));
    return found;
}

// --- Where panels meet ---

QQuickWindow* AppDriver::windowAt(QPoint screenPoint) const {
    // On a real window system this asks the server which window is on top at the point.
    return qobject_cast<QQuickWindow*>(QGuiApplication::topLevelAt(screenPoint));
}

// Waits for layout but not for movement to stop, so for a gliding item the point can be out of
// date when used.
QPoint AppDriver::screenPoint(QQuickItem* item, std::optional<QPointF> at) const {
    laidOut(item->window());
    return item->window()->mapToGlobal(windowPoint(item, at));
}

QQuickWindow* AppDriver::pressAt(QPoint screenPoint, bool twice) {
    // The window is picked before activation, which may change the stacking order.
    QQuickWindow* window = windowAt(screenPoint);
    if (!window)
        return nullptr;
    laidOut(window);
    const QPoint point = window->mapFromGlobal(screenPoint);
    activate(window);
    QTest::mouseMove(window, point);
    if (twice)
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, point);
    else
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, point);
    return window;
}

QQuickWindow* AppDriver::clickAt(QPoint screenPoint) {
    return pressAt(screenPoint, false);
}

QQuickWindow* AppDriver::doubleClickAt(QPoint screenPoint) {
    return pressAt(screenPoint, true);
}

QQuickWindow* AppDriver::hoverAt(QPoint screenPoint) {
    QQuickWindow* window = windowAt(screenPoint);
    if (window)
        QTest::mouseMove(window, window->mapFromGlobal(screenPoint));
    return window;
}

QQuickWindow* AppDriver::wheelAt(QPoint screenPoint, int notches) {
    QQuickWindow* window = windowAt(screenPoint);
    if (!window)
        return nullptr;
    const QPoint point = window->mapFromGlobal(screenPoint);
    QTest::mouseMove(window, point);
    for (int i = 0; i < std::abs(notches); ++i) {
        wheelNotch(window, point, notches > 0);
        // A fixed pause of about one frame at 60 Hz. It does not wait for the content to come to
        // rest, so a caller that needs this has to wait itself.
        QTest::qWait(16);
    }
    return window;
}

QQuickWindow* AppDriver::dragAt(QPoint from, QPoint to, int steps) {
    QQuickWindow* window = windowAt(from);
    // Both points are mapped while the window is at its starting place; drag() corrects for later
    // movement.
    if (window)
        drag(window, window->mapFromGlobal(from), window->mapFromGlobal(to), steps);
    return window;
}

// --- Waiting ---

bool AppDriver::waitFor(const std::function<bool()>& condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0, and it gets a last test after the final wait. It runs many times and should
    // have no side effects.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

bool AppDriver::waitForText(const QString& text, int timeoutMs, QQuickWindow* window) {
    return waitFor([&] { return findText(text, window) != nullptr; }, timeoutMs);
}

bool AppDriver::waitUntilGone(const QString& text, int timeoutMs, QQuickWindow* window) {
    // A text that has not appeared yet also counts as gone, so wait for it to show first if its
    // disappearance is the point.
    return waitFor([&] { return findText(text, window) == nullptr; }, timeoutMs);
}

// --- The backend ---

QJsonArray AppDriver::read(const QByteArray& target) {
    // A reply that is not a JSON array, such as an error object, gives an empty array, so a failed
    // request looks the same as no rows.
    return QJsonDocument::fromJson(
               RawHttp::send(m_server.url(), "GET", target, {{"apikey", m_server.serviceKey()}})
                   .body)
        .array();
}

std::optional<QString> AppDriver::setting(const QString& key) {
    const QJsonArray rows =
        read("/rest/v1/plotboard-settings?select=key,value&key=eq." + QUrl::toPercentEncoding(key));
    if (rows.isEmpty() || rows.first().toObject().value(QStringLiteral("value")).isNull())
        return std::nullopt;
    // An empty string is a value here, distinct from none. A value that is not a JSON string would
    // also come out empty.
    return rows.first().toObject().value(QStringLiteral("value")).toString();
}

int AppDriver::write(const QByteArray& method, const QByteArray& target, const QByteArray& body) {
    return RawHttp::send(m_server.url(), method, target,
                         {{"apikey", m_server.serviceKey()}, {"Content-Type", "application/json"}},
                         body)
        .status;
}

std::unique_ptr<AppModel> AppDriver::secondCopy() {
    // Runs on the system clock even when the options gave the driver's own app another one.
    return std::make_unique<AppModel>(Clock::system());
}

bool AppDriver::quitsAfter(const std::function<void()>& action, int timeoutMs) {
    // The exit code the watchdog uses to mark its own exit; any other code counts as the
    // application quitting.
    constexpr int timedOut = 99;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(timedOut); });
    watchdog.start(timeoutMs);
    // Queued so that it runs inside exec(): a quit requested before the loop starts would have no
    // effect, and the call would run into the timeout.
    QTimer::singleShot(0, action);
    const int code = QCoreApplication::exec();
    return code != timedOut;
}

namespace {

QString screenshotPath(const QString& name) {
    const QString folder = QDir(qEnvironmentVariable("PLOTBOARD_BINARY_DIR", QDir::tempPath()))
                               .filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(name + QStringLiteral(".png"));
}

} // namespace

bool AppDriver::screenshot(const QString& name, QQuickWindow* window) {
    const QImage image = windowOr(window)->grabWindow();
    // False when nothing could be grabbed or the file could not be written.
    return !image.isNull() && image.save(screenshotPath(name));
}

bool AppDriver::screenshot(const QString& name, QRect area, const QList<QQuickWindow*>& windows) {
    QImage screen(area.size(), QImage::Format_ARGB32_Premultiplied);
    screen.fill(QColor(0x8e, 0x96, 0xa3));
    QPainter painter(&screen);
    // List order is painting order, so the last window ends up on top. Null and hidden windows are
    // skipped, while a failed grab gives up without saving a file.
    for (QQuickWindow* window : windows) {
        if (!window || !window->isVisible())
            continue;
        QImage image = window->grabWindow();
        if (image.isNull())
            return false;
        // The offscreen platform hands back a transparent window's pixels, alpha included, in a
        // format that claims to have none.
        if (image.format() == QImage::Format_RGB32)
            image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
        else if (image.format() == QImage::Format_RGBX8888)
            image.reinterpretAsFormat(QImage::Format_RGBA8888_Premultiplied);
        // Screen position becomes picture position: a window at (120, 80) with the area starting
        // at (100, 50) is drawn at (20, 30). The target has the window's logical size, so a grab
        // at a higher pixel ratio is scaled down to fit.
        painter.drawImage(QRect(window->geometry().topLeft() - area.topLeft(), window->size()),
                          image);
    }
    // The painter lets go of the picture before it is saved.
    painter.end();
    return screen.save(screenshotPath(name));
}
