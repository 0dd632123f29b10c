#include "appdelegate.h"
#include "clock.h"
#include "processmemory.h"
#include "startupreport.h"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Plotboard_CorePlugin)
Q_IMPORT_QML_PLUGIN(PlotboardPlugin)

int main(int argc, char* argv[]) {
    ProcessMemory::returnLargeBlocksWhenFreed();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Plotboard"));
    QGuiApplication::setOrganizationName(QStringLiteral("Plotboard"));
    // The application id: names the desktop entry, so shells match the windows to it.
    QGuiApplication::setDesktopFileName(QStringLiteral("app.plotboard.Plotboard"));
    // Closing the sidebar ends the program; the other panels come and go.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    AppDelegate delegate(Clock::system(), AnimationClock::system());
    delegate.applicationDidFinishLaunching();
    std::unique_ptr<StartupReport> startupReport;
    // "stay": report, then keep running.
    if (qEnvironmentVariableIsSet("PLOTBOARD_REPORT_STARTUP"))
        startupReport = std::make_unique<StartupReport>(
            delegate.panel(), qgetenv("PLOTBOARD_REPORT_STARTUP") != "stay");
    return app.exec();
}
