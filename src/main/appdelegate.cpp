/*
 * Builds the two models, the QML engine and the panel handlers, then passes calls between them.
 * The constructor makes the sidebar handler first because the others take it or its anchor.
 * applicationDidFinishLaunching then makes the sidebar panel and installs the model's callbacks,
 * through which model changes reach the handlers. The button methods and panel getters forward to
 * the handler that owns the feature. The handlers hold raw pointers to the engine, the models and
 * each other, so the destructor takes them down in a fixed order.
 */
#include "appdelegate.h"

#include "accessibleitem.h"
#include "adreadpanelhandler.h"
#include "adreadtrackermodel.h"
#include "appmodel.h"
#include "connectionsetup.h"
#include "gridpanelhandler.h"
#include "panelstack.h"
#include "sendingpanels.h"
#include "settingspanelhandler.h"
#include "sidebarpanelhandler.h"
#include "updatechecker.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <qcoro/qcorotask.h>

// Members are initialised in the order the header declares them, so moving one there changes what
// is ready for the next. Both models are children of this object: ~QObject deletes them after the
// handlers that point to them have gone.
AppDelegate::AppDelegate(Clock* clock, AnimationClock* animationClock, QObject* parent)
    : QObject(parent)
    , m_engine(std::make_unique<QQmlEngine>())
    , m_stack(std::make_unique<PanelStack>())
    , m_model(new AppModel(clock, this))
    , m_adReadTracker(new AdReadTrackerModel(clock, this))
    , m_sidebar(std::make_unique<SidebarPanelHandler>(m_engine.get(), m_model, animationClock))
    , m_grid(std::make_unique<GridPanelHandler>(m_engine.get(), m_model, animationClock,
                                                m_sidebar.get(), m_stack.get()))
    , m_settings(std::make_unique<SettingsPanelHandler>(m_engine.get(), m_model,
                                                        m_sidebar->anchor(), m_stack.get()))
    , m_adReads(std::make_unique<AdReadPanelHandler>(
          m_engine.get(), m_adReadTracker, animationClock, m_sidebar->anchor(), m_stack.get()))
    , m_sendingPanels(std::make_unique<SendingPanels>(m_engine.get(), m_model, animationClock,
                                                      m_sidebar->anchor())) {
    AccessibleItem::install();
    // The grid handler takes the sidebar in its constructor, so the link back can only be set once
    // both exist.
    m_sidebar->setGrid(m_grid.get());
    connect(m_sidebar.get(), &SidebarPanelHandler::draggedSideways, m_adReads.get(),
            &AdReadPanelHandler::followSidebar);
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    // The sidebar's close button quits through the engine (Qt.quit()); that ends the program.
    connect(m_engine.get(), &QQmlEngine::quit, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

AppDelegate::~AppDelegate() {
    // The panels go before the engine their views run in, the sidebar last.
    m_sendingPanels.reset();
    m_settings.reset();
    m_adReads.reset();
    // The grid handler points to the sidebar handler and the stack, so it goes before both.
    m_grid.reset();
    m_sidebar.reset();
    m_stack.reset();
}

UpdateChecker* AppDelegate::updateChecker() const {
    return m_settings->updateChecker();
}

HorizontalOnlyPanel* AppDelegate::panel() const {
    return m_sidebar->panel();
}

ExpandedPlotboardPanel* AppDelegate::gridPanel() const {
    return m_grid->panel();
}

SettingsPanel* AppDelegate::settingsPanel() const {
    return m_settings->panel();
}

AdReadPanel* AppDelegate::adReadPanel() const {
    return m_adReads->panel();
}

void AppDelegate::applicationDidFinishLaunching() {
    // A board served from this computer may have stopped since the last start (a reboot).
    ConnectionSetup::resumeLocalServer();
    HorizontalOnlyPanel* panel = m_sidebar->makePanel(this);
    // The callbacks are kept by the model, which lives until ~QObject deletes it. The QPointer is
    // null by then, so a late call does nothing.
    const QPointer<AppDelegate> self(this);
    m_model->gridEditModeDidChange = [self](bool editing) {
        if (self)
            self->m_grid->editModeDidChange(editing);
    };
    m_model->pageSubmissionsDidChange = [self] {
        if (self)
            self->m_sendingPanels->update();
    };
    panel->show();
    m_stack->raise(panel);
    panel->requestActivate();
    m_model->selectedSettingsPersonDidChange = [self](SettingsPerson person) {
        if (self)
            self->m_adReads->update(person);
    };
    // The callback only tells of later changes, so the person already selected is passed on once
    // here.
    m_adReads->update(m_model->selectedSettingsPerson());
    // Coming back to the app leaves the panels as the person left them; only the order of
    // the windows is put right again, in case the window system raised one meanwhile.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    m_stack->restack();
            });
    // Focus moving between the app's own windows leaves the application state active, so it needs
    // its own connection.
    connect(qApp, &QGuiApplication::focusWindowChanged, m_stack.get(), &PanelStack::restack);
}

void AppDelegate::toggleExpandedMode() {
    m_grid->toggleExpandedMode();
}

void AppDelegate::toggleSidebarMinimized() {
    m_sidebar->toggleMinimized();
}

void AppDelegate::showSettingsPanel() {
    m_settings->show();
}

void AppDelegate::openAdReads() {
    m_adReads->toggle();
}

void AppDelegate::reloadAdReadCatalog() {
    m_adReads->reloadCatalog();
}

bool AppDelegate::isReloadingAdReadCatalog() const {
    return m_adReads->isReloadingCatalog();
}

void AppDelegate::goToPersonPost(const QString& person) {
    if (const auto chosen = SettingsPerson::fromRawValue(person))
        goToPersonPost(*chosen);
}

void AppDelegate::goToPersonPost(SettingsPerson person) {
    // The lambda captures nothing on purpose: parameters are copied into the coroutine's frame,
    // while captures would die with the lambda when this method returns, before the awaited call
    // has finished.
    auto task = [](QPointer<AppDelegate> self, SettingsPerson person) -> QCoro::Task<> {
        const bool opened = co_await self->m_model->openLatestPost(person);
        // The delegate may have been destroyed during the wait, so `self` is tested first. The
        // toggle runs only when the grid is expanded; otherwise it would open a folded grid.
        if (self && opened && self->m_model->isExpanded())
            self->m_grid->toggleExpandedMode();
    };
    task(QPointer<AppDelegate>(this), person);
}
