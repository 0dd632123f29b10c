#include "plotboarderror.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Plotboard_CorePlugin)
Q_IMPORT_QML_PLUGIN(PlotboardPlugin)

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Plotboard"));
    QGuiApplication::setOrganizationName(QStringLiteral("Plotboard"));

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    // No backend client yet: the status line reports the missing configuration.
    engine.setInitialProperties({
        {QStringLiteral("statusText"), PlotboardError::configurationMissing().errorDescription()},
        {QStringLiteral("statusIsError"), true},
    });
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Plotboard/Main.qml")));
    return app.exec();
}
