#pragma once

#include "forwarding.h"
#include "serverprocess.h"

#include <QJsonArray>
#include <QPointF>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AnimationClock;
class AppDelegate;
class QAccessibleInterface;
class Clock;
class AppModel;
class Clock;
class QQuickItem;
class QQuickWindow;

// The whole application in the test process, driven the way a person drives it: the real
// backend (`plotboard-server --demo` on a temporary database), the real application delegate
// with its panels and QML, and the mouse and keyboard. Tests find what is on screen by
// objectName or by its text, act on it, wait for what the person would see, and check what the
// backend stored. A test makes one driver for all its cases (the app lives as long as it).
class AppDriver {
public:
    struct Options {
        // Who this copy belongs to, as stored in its preferences ("Brix", "Calum", "Other").
        QString person = QStringLiteral("Brix");
        QStringList serverArguments{QStringLiteral("--demo")};
        // Animations read this clock when set (tests that step them); else real time.
        AnimationClock* animationClock = nullptr;
        // The models' clock (the wall clock and their waits) when set; else the real one.
        Clock* clock = nullptr;
        // When set, the app reaches the backend through a forwarding server that lets this see
        // (and delay or answer) every request first. It runs on the forwarding server's thread.
        Forwarding::Adjust adjust;
        // start() returns once the board and the stream settings are on screen; off for tests
        // that look at the app while it loads.
        bool waitForBoard = true;
        // Whether the app can start its own browser: then a headless Chromium, its profile in
        // the driver's temporary folder, stopped with the driver. Off, there is none to start.
        bool startableBrowser = false;
        // Off: the app starts with no configuration, as a fresh install does (its backend still
        // runs, as a colleague's board to join); the app saves what the person sets up at
        // configurationPath().
        bool configured = true;
        // Another driver's backend (started first): this copy's own server then serves that
        // board as a second server on the same database, as a crew running two servers has.
        const ServerProcess* sharesDatabaseWith = nullptr;
    };

    AppDriver();
    explicit AppDriver(Options options);
    AppDriver(const AppDriver&) = delete;
    AppDriver& operator=(const AppDriver&) = delete;
    ~AppDriver();

    // Starts the backend and the application; false with error() when either fails.
    bool start();
    QString error() const { return m_error; }

    AppDelegate* delegate() const { return m_delegate.get(); }
    AppModel* model() const;
    // The sidebar panel's window; the grid panel's, once the grid was opened.
    QQuickWindow* sidebar() const;
    QQuickWindow* gridPanel() const;
    // The settings and ad-read panels' windows, once made.
    QQuickWindow* settingsPanel() const;
    QQuickWindow* adReadPanel() const;
    ServerProcess& backend() { return m_server; }
    // The forwarding server, when the options asked for one.
    ScriptedServer* proxy() const { return m_proxy.get(); }

    // Where the app reads and saves its configuration.
    QString configurationPath() const { return m_configuration; }
    // The app's next start reads (and saves) its configuration at `path` instead.
    void setConfigurationPath(const QString& path);

    // The app quit and opened again on the same backend and preferences.
    bool restartApp();
    // Rewrites the app's configuration with the update feed entry "updateFeedURL" (or without).
    void setUpdateFeedURL(const std::optional<QString>& address);

    // The profile folder of the browser the app starts, and that browser's processes.
    QString browserProfile() const;
    QList<qint64> browserProcesses() const;

    // The backend going away and coming back on the same address, as a crashed server does.
    void killBackend();
    bool restartBackend();

    // --- What the person sees (in the sidebar unless a window is given) ---

    // Items of that objectName that are shown: visible, not transparent, and at least partly
    // inside the window and every clipping parent. In tree order.
    QList<QQuickItem*> shown(const QString& objectName, QQuickWindow* window = nullptr) const;
    QQuickItem* find(const QString& objectName, QQuickWindow* window = nullptr) const;
    // A shown text item (label, field, tooltip) whose text is exactly `text`.
    QQuickItem* findText(const QString& text, QQuickWindow* window = nullptr) const;
    bool isShown(QQuickItem* item) const;
    // The part of the item the person can see, in its window's coordinates (empty when hidden).
    QRectF visibleRect(QQuickItem* item) const;
    // Shown tooltips' texts.
    QStringList shownToolTips(QQuickWindow* window = nullptr) const;
    // Where the shown text items under `root` draw their text, in scene coordinates (their
    // paddings left out), with the text.
    QList<std::pair<QString, QRectF>> drawnTexts(QQuickItem* root) const;
    // The texts under `root` that the item `cover` lies over (a badge, a popup).
    QStringList coveredTexts(QQuickItem* cover, QQuickItem* root) const;
    // What assistive technology finds in a window: every element described under it, depth
    // first (tests marked ASSISTIVE run where a screen reader would find it).
    QList<QAccessibleInterface*> accessibleTree(QQuickWindow* window = nullptr) const;

    // --- What the person does ---

    // Clicks the middle of the item's visible part, or `at` in the item's coordinates (with the
    // right button for a context menu).
    void click(QQuickItem* item, std::optional<QPointF> at = std::nullopt,
               Qt::MouseButton button = Qt::LeftButton);
    // Finds and clicks a shown item; false when there is none.
    bool click(const QString& objectName);
    void doubleClick(QQuickItem* item);
    void hover(QQuickItem* item);
    // Moves the pointer to a point of the window (window coordinates).
    void moveMouse(QQuickWindow* window, QPointF to);
    void typeText(const QString& text);
    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void selectAll();
    // Puts the caret in a text field (clicking it unless it has it), waits until the field takes
    // typing (enabled, not read-only), selects everything and types `text` over it. False when
    // the field never took the text.
    bool replaceText(QQuickItem* field, const QString& text);
    // Turns the mouse wheel over the item, `notches` clicks (positive scrolls down), and waits
    // for the content to come to rest after each.
    void scrollWheel(QQuickItem* item, int notches);
    // Spins the wheel over the item as a person flinging through a long list does: a notch every
    // `intervalMs` without waiting, then waits for the content to come to rest.
    void spinWheel(QQuickItem* item, int notches, int intervalMs = 10);
    // Presses at `from`, moves in steps and releases at `to` (window coordinates at the start;
    // the pointer keeps to the screen when the window moves meanwhile).
    void drag(QQuickWindow* window, QPointF from, QPointF to, int steps = 12);

    // --- Where panels meet: points of the screen (Qt's global coordinates) ---

    // The app's window the person sees at a point of the screen, by the window system's real
    // stacking order; none where no panel is. Needs a real window system (tests marked XVFB):
    // the offscreen platform keeps no order.
    QQuickWindow* windowAt(QPoint screenPoint) const;
    // The screen point of the middle of an item's visible part, or of `at` in its coordinates.
    QPoint screenPoint(QQuickItem* item, std::optional<QPointF> at = std::nullopt) const;
    // A click, double click or hover at a point of the screen: it goes to whichever window is on
    // top there, as the person's does. The window it went to; none when no panel is there.
    QQuickWindow* clickAt(QPoint screenPoint);
    QQuickWindow* doubleClickAt(QPoint screenPoint);
    QQuickWindow* hoverAt(QPoint screenPoint);
    // Wheel notches at a point of the screen (positive scrolls down).
    QQuickWindow* wheelAt(QPoint screenPoint, int notches);
    // Presses at `from`, moves in steps and releases at `to`, all on the window on top at `from`.
    QQuickWindow* dragAt(QPoint from, QPoint to, int steps = 12);

    // --- Waiting ---

    // Spins the event loop until the condition holds; false when time ran out.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000);
    bool waitForText(const QString& text, int timeoutMs = 10000, QQuickWindow* window = nullptr);
    bool waitUntilGone(const QString& text, int timeoutMs = 10000, QQuickWindow* window = nullptr);

    // --- What the backend stored (read with the service key) ---

    QJsonArray read(const QByteArray& target);
    // The hosts a post is assigned to on the backend ("" for none or no such post).
    QString usersOf(const QString& postID);
    // A settings value; none when the row or its value is missing.
    std::optional<QString> setting(const QString& key);
    // Writes with the service key, as another tool would; the HTTP status.
    int write(const QByteArray& method, const QByteArray& target, const QByteArray& body);

    // Another crew member's copy of the model on the same backend (no window).
    std::unique_ptr<AppModel> secondCopy();

    // Runs the event loop as the application does, does `action` inside it, and reports whether
    // the application quit within the time.
    bool quitsAfter(const std::function<void()>& action, int timeoutMs = 5000);

    // Saves what the window shows under build/test/screenshots/<name>.png.
    bool screenshot(const QString& name, QQuickWindow* window = nullptr);
    // The same for the part of the screen `area` (screen coordinates) with every window shown on
    // it, drawn in their order on the screen's grey, as the person sees several panels at once.
    bool screenshot(const QString& name, QRect area, const QList<QQuickWindow*>& windows);

private:
    bool launch();
    QQuickWindow* windowOr(QQuickWindow* window) const;
    QPoint windowPoint(QQuickItem* item, std::optional<QPointF> at) const;
    QPoint restingPoint(QQuickItem* item, std::optional<QPointF> at) const;
    // A click, or a double click, at a point of the screen on the window on top there.
    QQuickWindow* pressAt(QPoint screenPoint, bool twice);
    // One notch of the wheel at `point`, towards the end of the list when `down`.
    static void wheelNotch(QQuickWindow* window, QPoint point, bool down);

    Options m_options;
    ServerProcess m_server;
    QTemporaryDir m_preferences;
    QString m_configuration;
    QUrl m_backendURL;
    std::unique_ptr<ScriptedServer> m_proxy;
    std::unique_ptr<AppDelegate> m_delegate;
    QString m_error;
};
