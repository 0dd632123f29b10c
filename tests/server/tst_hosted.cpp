/*
 * Runs the server with API keys handed to it from outside and checks what it accepts, refuses and
 * stores. The key tests use a local database file: they start the server with keys from options or
 * environment, then try those keys over HTTP. The last test builds a PostgreSQL database in the
 * cluster shared by the whole program, posts messages to the server as form data, and reads the
 * results back both over HTTP and through an administrator's connection. That connection stays
 * open across the server's restart, so it sees the tables independently of the server.
 */
#include "pageserver.h"
#include "postgrescluster.h"
#include "rawhttp.h"
#include "serverprocess.h"
#include "testimages.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

// Neither key contains the other, has blanks at its ends or needs escaping in XML, so the tests
// can search output and files for either one as it is written here.
const QByteArray anonKey = "project-anon-key.eyJyb2xlIjoiYW5vbiJ9.0123456789abcdef";
const QByteArray serviceKey = "project-service-key.eyJyb2xlIjoic2VydmljZV9yb2xlIn0.fedcba98";

using Variables = QList<QPair<QString, QString>>;

// A new id for each message lets a test find exactly its own row by twilio_sid. Id128 leaves out
// braces and dashes, so the id can stand in a form or an SQL string as it is.
QByteArray newSid() {
    return "SMhosted" + QUuid::createUuid().toString(QUuid::Id128).toUpper().toLatin1();
}

// A message as the SMS provider posts it, form-encoded.
QByteArray messageForm(const QList<QPair<QByteArray, QByteArray>>& fields) {
    // The phone numbers are already encoded, since a bare plus in a form reads as a space. Values
    // added below are encoded here, which base64 needs for its +, / and = characters; names go in
    // unchanged.
    QByteArray body = "From=%2B15555550100&To=%2B15555550199";
    for (const auto& [name, value] : fields)
        body += '&' + name + '=' + QUrl::toPercentEncoding(QString::fromUtf8(value));
    return body;
}

// The key goes into both headers, and the target is a path with its query string already encoded.
RawResponse restGet(const QUrl& server, const QByteArray& key, const QByteArray& target) {
    return RawHttp::send(server, "GET", target,
                         {{"apikey", key}, {"Authorization", "Bearer " + key}});
}

// Listening on port 0 lets the system choose a free port. The probe closes on return, leaving the
// port for the server, whose public address must name it before the server starts.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// plotboard-server beside a hosted project: the project's keys given to it, and the project's
// tables made by the project's administrator before the server connects with a lesser login.
class TestHosted : public QObject {
    Q_OBJECT

    int m_projects = 0;

    // A hosted project's database: schema.sql applied by the administrator (the cluster's
    // superuser), and a login as a project's own user is: no superuser, no owner of the tables,
    // allowed to create in the database and a member of the project's API roles. Returns the
    // login's address; `admin` stays open on the database for the test's own reads.
    QString makeProject(QSqlDatabase& admin, const QString& connectionName) {
        QString error;
        // An empty address means that no database could be made. Each failure in this function
        // likewise returns an empty string, which the caller checks.
        const QUrl database(PostgresCluster::shared()->createDatabase(&error));
        if (database.isEmpty())
            return {};
        admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        admin.setHostName(database.host());
        admin.setPort(database.port());
        admin.setUserName(database.userName());
        // The path of the address is a slash and the database name, so the first character is
        // dropped.
        admin.setDatabaseName(database.path().mid(1));
        if (!admin.open() || !applySchema(admin))
            return {};
        // Roles belong to the whole cluster, not to one database, so the counter keeps a second
        // project's login from colliding with the first: crew_1, then crew_2.
        const QString login = QStringLiteral("crew_%1").arg(++m_projects);
        QSqlQuery query(admin);
        // Role and database names cannot be bound as query values, so they are put into the text.
        // INHERIT gives the login the rights of the three API roles without switching to them
        // first.
        for (const QString& statement :
             {QStringLiteral("CREATE ROLE %1 LOGIN NOSUPERUSER INHERIT").arg(login),
              QStringLiteral("GRANT CREATE ON DATABASE %1 TO %2")
                  .arg(database.path().mid(1), login),
              QStringLiteral("GRANT anon, authenticated, service_role TO %1").arg(login)}) {
            if (!query.exec(statement)) {
                qWarning() << query.lastError().text();
                return {};
            }
        }
        // Host, port and database stay the same; only the user changes, so the server reaches the
        // administrator's tables under the lesser login.
        QUrl address = database;
        address.setUserName(login);
        return address.toString();
    }

    static bool applySchema(QSqlDatabase& admin) {
        QFile schema(QStringLiteral(PLOTBOARD_SCHEMA_FILE));
        if (!schema.open(QIODevice::ReadOnly))
            return false;
        QSqlQuery query(admin);
        // The file is sent as one string, which PostgreSQL accepts with many statements in it as
        // long as no values are bound. It has to bear being applied twice, because the last test
        // does so.
        if (!query.exec(QString::fromUtf8(schema.readAll()))) {
            qWarning() << query.lastError().text();
            return false;
        }
        return true;
    }

    // Gives the first column of the first row, or an invalid QVariant and a warning when the query
    // fails or finds nothing. The SQL is run as written, so callers put the quotes around their
    // values.
    static QVariant single(QSqlDatabase& database, const QString& sql) {
        QSqlQuery query(database);
        if (!query.exec(sql) || !query.next()) {
            qWarning() << sql << query.lastError().text();
            return {};
        }
        return query.value(0);
    }

private slots:
    void initTestCase() {
        // A failure here makes Qt Test skip the other tests, so they can use the shared cluster
        // without checking it again.
        QVERIFY2(PostgresCluster::shared(), qPrintable(PostgresCluster::startError()));
    }

    // How the project's keys reach the server, and what it refuses.
    void givenKeys_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Variables>("environment");
        QTest::addColumn<QByteArray>("refusal"); // empty: the server starts with the keys

        const QString anon = QString::fromLatin1(anonKey);
        const QString service = QString::fromLatin1(serviceKey);
        QTest::newRow("options") << QStringList{"--anon-key", anon, "--service-key", service}
                                 << Variables{} << QByteArray();
        QTest::newRow("environment")
            << QStringList{}
            << Variables{{"PLOTBOARD_ANON_KEY", anon}, {"PLOTBOARD_SERVICE_KEY", service}}
            << QByteArray();
        QTest::newRow("option and environment")
            << QStringList{"--anon-key", anon} << Variables{{"PLOTBOARD_SERVICE_KEY", service}}
            << QByteArray();
        // The word in the environment must have no effect: givenKeys later sends it as a key and
        // expects 401.
        QTest::newRow("option wins over environment")
            << QStringList{"--anon-key", anon, "--service-key", service}
            << Variables{{"PLOTBOARD_ANON_KEY", "ignored"}, {"PLOTBOARD_SERVICE_KEY", "ignored"}}
            << QByteArray();
        // One key without the other is refused, whether it comes as an option or, in the next row,
        // as a variable.
        QTest::newRow("anon key only")
            << QStringList{"--anon-key", anon} << Variables{} << QByteArray("give both");
        QTest::newRow("service key only")
            << QStringList{} << Variables{{"PLOTBOARD_SERVICE_KEY", service}}
            << QByteArray("give both");
        // A key given as an empty string is not the same as a key left out: the complaint is about
        // the empty key, not about a missing half of the pair.
        QTest::newRow("empty anon key") << QStringList{"--anon-key", "", "--service-key", service}
                                        << Variables{} << QByteArray("the anon key is empty");
        QTest::newRow("empty variable")
            << QStringList{}
            << Variables{{"PLOTBOARD_ANON_KEY", anon}, {"PLOTBOARD_SERVICE_KEY", ""}}
            << QByteArray("the service key is empty");
        QTest::newRow("blank service key")
            << QStringList{"--anon-key", anon, "--service-key", " \t "} << Variables{}
            << QByteArray("the service key is empty");
        // The newline is refused, not trimmed away. The shorter refusals above match the beginning
        // of this same wording, since the test looks for a fragment of the output.
        QTest::newRow("key with a trailing newline")
            << QStringList{}
            << Variables{{"PLOTBOARD_ANON_KEY", anon + "\n"}, {"PLOTBOARD_SERVICE_KEY", service}}
            << QByteArray("the anon key is empty or begins or ends with blanks");
    }

    void givenKeys() {
        QFETCH(QStringList, arguments);
        QFETCH(Variables, environment);
        QFETCH(QByteArray, refusal);

        QTemporaryDir folder;
        const QString database = folder.filePath("board.db");
        const QString configuration = folder.filePath("SupabaseConfig.plist");
        if (!refusal.isEmpty()) {
            // A refused start ends by itself, so this branch runs the program as a bare process
            // and waits for its exit code.
            QProcess server;
            // The row's variables are laid over the system's own, so the program still finds what
            // it needs from the environment to run.
            QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
            for (const auto& [name, value] : environment)
                variables.insert(name, value);
            server.setProcessEnvironment(variables);
            server.start(ServerProcess::executable(),
                         QStringList{"--db", database, "--port", "0"} + arguments);
            QVERIFY(server.waitForFinished(30000));
            QCOMPARE(server.exitCode(), 2);
            const QByteArray output =
                server.readAllStandardOutput() + server.readAllStandardError();
            QVERIFY2(output.contains(refusal), output.constData());
            // The refusal may say which key is wrong but must not print it, as output often ends
            // up in logs.
            QVERIFY2(!output.contains(anonKey) && !output.contains(serviceKey), output.constData());
            QVERIFY(!QFile::exists(database + ".keys.json"));
            return;
        }

        // The database path is chosen here so that the test knows where a key file would appear:
        // board.db.keys.json in the temporary folder.
        ServerProcess server(QStringList{"--db", database, "--write-config", configuration} +
                                 arguments,
                             ServerProcess::Engine::sqlite);
        server.setEnvironment(environment);
        server.setGivenKeys(anonKey, serviceKey);
        QVERIFY2(server.start(), qPrintable(server.error()));

        for (const QByteArray& key : {anonKey, serviceKey}) {
            const RawResponse read = restGet(server.url(), key, "/rest/v1/sms?select=id");
            QVERIFY2(read.status == 200, read.body.constData());
        }
        // In the row where options win over the environment this proves that the variable's value
        // was not taken as a second valid key. In the other rows it is simply an unknown key.
        QCOMPARE(restGet(server.url(), "ignored", "/rest/v1/sms?select=id").status, 401);
        // Only the service key may write what ingestion writes.
        const QByteArray post = R"({"content":"given","type":"text"})";
        const auto insert = [&](const QByteArray& key) {
            return RawHttp::send(server.url(), "POST", "/rest/v1/sms",
                                 {{"apikey", key},
                                  {"Authorization", "Bearer " + key},
                                  {"Content-Type", "application/json"}},
                                 post);
        };
        QCOMPARE(insert(serviceKey).status, 201);
        // The exact status is left open; what counts is that the same insert succeeds with the
        // service key and is an error with the anon key.
        QVERIFY(insert(anonKey).status >= 400);
        // Ingestion itself accepts the anon key. The picture travels inside the form as a data
        // URL, so no media host is needed.
        QCOMPARE(RawHttp::send(
                     server.url(), "POST", "/api/sms",
                     {{"apikey", anonKey}, {"Content-Type", "application/x-www-form-urlencoded"}},
                     messageForm(
                         {{"Body", ""},
                          {"MessageSid", newSid()},
                          {"NumMedia", "1"},
                          {"MediaContentType0", "image/png"},
                          {"MediaUrl0", "data:image/png;base64," + TestImages::png().toBase64()}}))
                     .status,
                 200);

        // The keys are the given ones alone: no key file is made, and the app's configuration
        // has the anon key (never the service key).
        QVERIFY(!QFile::exists(database + ".keys.json"));
        QFile written(configuration);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray plist = written.readAll();
        QVERIFY2(plist.contains("<string>" + anonKey + "</string>"), plist.constData());
        QVERIFY(!plist.contains(serviceKey));
        const QByteArray output = server.output();
        QVERIFY2(!output.contains(anonKey) && !output.contains(serviceKey), output.constData());
    }

    // A key file beside the database (from before the server served a hosted project) is
    // neither used nor changed while keys are given.
    void keyFileIsLeftAlone() {
        // This first server gets no keys, so it makes its own key file beside the database, the
        // one the second server must leave alone.
        ServerProcess local({}, ServerProcess::Engine::sqlite);
        QVERIFY2(local.start(), qPrintable(local.error()));
        const QByteArray fileAnonKey = local.anonKey();
        // The first server has to be gone before the second one opens the same database.
        local.kill();
        QFile keys(local.databasePath() + ".keys.json");
        QVERIFY(keys.open(QIODevice::ReadOnly));
        const QByteArray before = keys.readAll();
        // Closing the file here lets it be opened again below and read from its start, after the
        // second server has run.
        keys.close();

        ServerProcess hosted;
        // Sharing comes before the start, so that the second server comes up beside the existing
        // key file.
        hosted.shareDatabaseWith(local);
        hosted.setEnvironment(
            {{"PLOTBOARD_ANON_KEY", anonKey}, {"PLOTBOARD_SERVICE_KEY", serviceKey}});
        hosted.setGivenKeys(anonKey, serviceKey);
        QVERIFY2(hosted.start(), qPrintable(hosted.error()));
        QCOMPARE(restGet(hosted.url(), anonKey, "/rest/v1/sms?select=id").status, 200);
        // The key from the file worked for the first server; with given keys it is a stranger's
        // key.
        QCOMPARE(restGet(hosted.url(), fileAnonKey, "/rest/v1/sms?select=id").status, 401);
        QVERIFY(keys.open(QIODevice::ReadOnly));
        QCOMPARE(keys.readAll(), before);
    }

    // The set-up a crew makes for a hosted project, at the server's level: the administrator
    // applied schema.sql, the server connects with the project's own login and keys from its
    // environment, and links and images posted to it land in the project's tables.
    void hostedProjectGetsLinksAndImages() {
        QSqlDatabase admin;
        const QString address = makeProject(admin, "admin");
        QVERIFY(!address.isEmpty());

        PageServer pages;
        pages.setPage("/story", {200,
                                 "text/html; charset=utf-8",
                                 "<html><head><title>Harbour Parade</title>"
                                 "<meta name=\"description\" content=\"Boats in a row.\">"
                                 "</head><body><p>The parade went by.</p></body></html>",
                                 {}});
        const quint16 port = freePort();
        // The public address says localhost while the test's requests go to 127.0.0.1. A stored
        // link that begins with localhost therefore comes from the option and not from the address
        // a request used.
        const QString publicURL = QStringLiteral("http://localhost:%1").arg(port);
        ServerProcess server(
            QStringList{"--port", QString::number(port), "--public-url", publicURL});
        server.setDatabaseAddress(address);
        server.setEnvironment(
            {{"PLOTBOARD_ANON_KEY", anonKey}, {"PLOTBOARD_SERVICE_KEY", serviceKey}});
        server.setGivenKeys(anonKey, serviceKey);
        QVERIFY2(server.start(), qPrintable(server.error()));
        QCOMPARE(server.url().toString(), publicURL);
        QUrl reach = server.url();
        reach.setHost("127.0.0.1");

        // Posts a message without any API key. It holds reach by reference, so the port set after
        // the restart applies to later calls too.
        const auto ingest = [&](const QByteArray& form) {
            return RawHttp::send(reach, "POST", "/api/sms",
                                 {{"Content-Type", "application/x-www-form-urlencoded"}}, form);
        };
        const QByteArray link = pages.url("/story").toString().toUtf8();
        const QByteArray linkSid = newSid();
        const RawResponse linked =
            ingest(messageForm({{"Body", link}, {"MessageSid", linkSid}, {"NumMedia", "0"}}));
        QVERIFY2(linked.status == 200, linked.body.constData());
        // Width and height differ, so the size check on the served picture would also notice the
        // two being swapped.
        const QByteArray image = TestImages::png(24, 18, QColor(0x99, 0x33, 0x66));
        const QByteArray imageSid = newSid();
        const RawResponse imaged =
            ingest(messageForm({{"Body", ""},
                                {"MessageSid", imageSid},
                                {"NumMedia", "1"},
                                {"MediaContentType0", "image/png"},
                                {"MediaUrl0", "data:image/png;base64," + image.toBase64()}}));
        QVERIFY2(imaged.status == 200, imaged.body.constData());

        // In the project's tables, as the administrator reads them.
        QCOMPARE(single(admin, "SELECT type FROM public.sms WHERE twilio_sid = '" + linkSid + "'")
                     .toString(),
                 QStringLiteral("article"));
        // The title comes from the page's title element, so finding it shows that the server
        // fetched the link and did not just store it.
        QCOMPARE(single(admin, "SELECT title FROM public.\"plotboard-articles\" WHERE url = '" +
                                   link + "'")
                     .toString(),
                 QStringLiteral("Harbour Parade"));
        // For a picture the post's content is itself JSON text, and the link is its image-src
        // member.
        const QJsonObject content =
            QJsonDocument::fromJson(
                single(admin,
                       "SELECT content FROM public.sms WHERE twilio_sid = '" + imageSid + "'")
                    .toString()
                    .toUtf8())
                .object();
        // The image's link is the server's public address; the image is served there.
        const QUrl stored(content.value("image-src").toString());
        QVERIFY2(stored.toString().startsWith(publicURL + "/media/"),
                 qPrintable(stored.toString()));
        // Only the path of the stored link is used; the request goes to the numeric address like
        // the others.
        const RawResponse served = RawHttp::send(reach, "GET", stored.path().toUtf8());
        QCOMPARE(served.status, 200);
        QCOMPARE(served.header("Content-Type"), QByteArray("image/png"));
        QCOMPARE(QImage::fromData(served.body).size(), QSize(24, 18));

        // A text post in the project's table is the server's text page.
        const qlonglong textId =
            single(admin, "INSERT INTO public.sms (content, type) VALUES "
                          "('Tonight: the harbour parade.', 'text') RETURNING id")
                .toLongLong();
        const RawResponse page = RawHttp::send(reach, "GET", "/text/" + QByteArray::number(textId));
        QCOMPARE(page.status, 200);
        QVERIFY2(page.body.contains("Tonight: the harbour parade."), page.body.constData());

        // The project's tables still belong to the administrator; the server added only its own.
        QCOMPARE(single(admin, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public' AND "
                               "tableowner <> 'postgres'")
                     .toInt(),
                 0);
        // The administrator applying schema.sql again, and the server starting again, change
        // nothing for the crew.
        QVERIFY(applySchema(admin));
        QVERIFY2(server.restart(), qPrintable(server.error()));
        // The port is taken from the server again, so the requests below follow it wherever it
        // listens after the restart.
        reach.setPort(server.url().port());
        const QByteArray againSid = newSid();
        QCOMPARE(ingest(messageForm({{"Body", ""},
                                     {"MessageSid", againSid},
                                     {"NumMedia", "1"},
                                     {"MediaContentType0", "image/png"},
                                     {"MediaUrl0", "data:image/png;base64," + image.toBase64()}}))
                     .status,
                 200);
        // Exactly one row with the new id shows that ingestion still works after the schema was
        // applied again, and that one message makes one post.
        QCOMPARE(
            single(admin, "SELECT count(*) FROM public.sms WHERE twilio_sid = '" + againSid + "'")
                .toInt(),
            1);
        const QJsonArray posts =
            QJsonDocument::fromJson(restGet(reach, anonKey, "/rest/v1/sms?select=id").body).array();
        // The four are the link, the first picture, the administrator's text post and the second
        // picture; applying the schema again neither removed nor added any.
        QCOMPARE(posts.size(), 4);
        admin.close();
        // The handle is cleared before the connection is removed, because Qt warns about a
        // connection that is still in use while a QSqlDatabase refers to it.
        admin = QSqlDatabase();
        QSqlDatabase::removeDatabase("admin");
    }
};

QTEST_MAIN(TestHosted)
#include "tst_hosted.moc"
