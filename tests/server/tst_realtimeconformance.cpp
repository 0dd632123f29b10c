#include "postgrescluster.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

// The JavaScript realtime clients of hosted projects against a server that keeps the board in
// PostgreSQL: conformance.mjs (run on SQLite by the suite of its own) with the server it starts
// pointed at a fresh database of the binary's throwaway cluster.
class TestRealtimeConformance : public QObject {
    Q_OBJECT

private slots:
    void javascriptClientsOnPostgres() {
        PostgresCluster* cluster = PostgresCluster::shared();
        QVERIFY2(cluster, qPrintable(PostgresCluster::startError()));
        QString error;
        const QString address = cluster->createDatabase(&error);
        QVERIFY2(!address.isEmpty(), qPrintable(error));

        QProcess node;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Read by the server the script starts, which removes it from its own environment.
        environment.insert(QStringLiteral("PLOTBOARD_DATABASE_URL"), address);
        node.setProcessEnvironment(environment);
        node.setWorkingDirectory(QStringLiteral(CONFORMANCE_FOLDER));
        node.setProcessChannelMode(QProcess::MergedChannels);
        node.start(QStringLiteral("node"), {QStringLiteral(CONFORMANCE_FOLDER "/conformance.mjs"),
                                            QStringLiteral(PLOTBOARD_SERVER_EXECUTABLE)});
        QVERIFY2(node.waitForStarted(), qPrintable(node.errorString()));
        const bool ended = node.waitForFinished(150000);
        const QByteArray output = node.readAll();
        QVERIFY2(ended, output.constData());
        QVERIFY2(node.exitStatus() == QProcess::NormalExit && node.exitCode() == 0,
                 output.constData());
    }
};

QTEST_GUILESS_MAIN(TestRealtimeConformance)
#include "tst_realtimeconformance.moc"
