#include "appdriver.h"
#include "appmodel.h"
#include "filedrop.h"
#include "pageserver.h"
#include "postgrescluster.h"
#include "rawhttp.h"
#include "serverprocess.h"
#include "testimages.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// A crew on a hosted project: the app's `url` is the project (here a server on the PostgreSQL
// database standing in for the project's REST and realtime), and its ingestion and text pages
// are a second plotboard-server beside it, logged in as the project's own user with the
// project's keys in its environment.
namespace {

const QByteArray anonKey = "project-anon-key.eyJyb2xlIjoiYW5vbiJ9.0123456789abcdef";
const QByteArray serviceKey = "project-service-key.eyJyb2xlIjoic2VydmljZV9yb2xlIn0.fedcba98";

} // namespace

class TestHostedUser : public QObject {
    Q_OBJECT

    PageServer m_pages;
    std::unique_ptr<AppDriver> m_app;
    std::unique_ptr<ServerProcess> m_beside;

    bool onBoard(const QString& address) {
        for (const PlotboardRow& row : m_app->model()->rows())
            for (const PlotboardPost& post : row.posts)
                if (post.destinationURL.toString() == address)
                    return true;
        return false;
    }

private slots:
    void initTestCase() {
        // The project's database: its administrator applied schema.sql, and the project's own
        // login owns none of it.
        PostgresCluster* cluster = PostgresCluster::shared();
        QVERIFY2(cluster, qPrintable(PostgresCluster::startError()));
        QString error;
        const QString address = cluster->createDatabase(&error);
        QVERIFY2(!address.isEmpty(), qPrintable(error));
        QUrl login(address);
        login.setUserName("crew");
        {
            QSqlDatabase admin = QSqlDatabase::addDatabase("QPSQL", "admin");
            admin.setHostName(login.host());
            admin.setPort(login.port());
            admin.setUserName("postgres");
            admin.setDatabaseName(login.path().mid(1));
            QVERIFY2(admin.open(), qPrintable(admin.lastError().text()));
            QFile schema(QStringLiteral(PLOTBOARD_SCHEMA_FILE));
            QVERIFY(schema.open(QIODevice::ReadOnly));
            QSqlQuery query(admin);
            for (const QString& statement :
                 {QString::fromUtf8(schema.readAll()),
                  QStringLiteral("CREATE ROLE crew LOGIN NOSUPERUSER INHERIT"),
                  QStringLiteral("GRANT CREATE ON DATABASE %1 TO crew").arg(admin.databaseName()),
                  QStringLiteral("GRANT anon, authenticated, service_role TO crew")})
                QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
        }
        QSqlDatabase::removeDatabase("admin");
        const QList<QPair<QString, QString>> keys{
            {"PLOTBOARD_ANON_KEY", QString::fromLatin1(anonKey)},
            {"PLOTBOARD_SERVICE_KEY", QString::fromLatin1(serviceKey)}};

        m_beside = std::make_unique<ServerProcess>();
        m_beside->setDatabaseAddress(login.toString());
        m_beside->setEnvironment(keys);
        m_beside->setGivenKeys(anonKey, serviceKey);
        QVERIFY2(m_beside->start(), qPrintable(m_beside->error()));

        m_app = std::make_unique<AppDriver>();
        ServerProcess& project = m_app->backend();
        project.setDatabaseAddress(address);
        project.setEnvironment(keys);
        project.setGivenKeys(anonKey, serviceKey);
        QVERIFY2(m_app->start(), qPrintable(m_app->error()));

        // The app configured as the crew's: url and anon key from the project, the rest at the
        // server beside it.
        const QString beside = m_beside->url().toString(QUrl::StripTrailingSlash);
        project.writeConfiguration(
            QStringLiteral("SupabaseConfig.plist"), {},
            {{"ingestionURL", beside + "/api/sms"}, {"articleTextURL", beside}});
        QVERIFY2(m_app->restartApp(), qPrintable(m_app->error()));
    }

    // The crew member pastes a link and adds it: the server beside the project reads the page,
    // the post is in the project's table, and the board shows it.
    void aPastedLinkLandsOnTheProjectsBoard() {
        m_pages.setPage("/parade", {200,
                                    "text/html; charset=utf-8",
                                    "<title>Harbour Parade</title><p>Boats in a row.</p>",
                                    {}});
        const QString link = m_pages.url("/parade").toString();
        QQuickItem* field = m_app->find(QStringLiteral("pageLinkField"));
        QVERIFY(field);
        QVERIFY(m_app->replaceText(field, link));
        QVERIFY(m_app->click(QStringLiteral("addPageButton")));
        QVERIFY(AppDriver::waitFor([&] { return onBoard(link); }, 30000));
        QCOMPARE(m_pages.requestCount("/parade"), 1);

        QSqlDatabase database = m_app->backend().openDatabase("check");
        QSqlQuery query(database);
        QVERIFY(query.exec("SELECT p.content, a.title FROM public.sms p JOIN "
                           "public.\"plotboard-articles\" a ON a.url = '" +
                           link + "' WHERE p.type = 'article' AND p.content LIKE '%" + link +
                           "%'"));
        QVERIFY(query.next());
        QCOMPARE(query.value(1).toString(), QStringLiteral("Harbour Parade"));
        // The card drawn for the page is served by the server beside the project.
        const QString image = QJsonDocument::fromJson(query.value(0).toString().toUtf8())
                                  .object()
                                  .value("image-src")
                                  .toString();
        QVERIFY2(image.startsWith(m_beside->url().toString(QUrl::StripTrailingSlash) + "/media/"),
                 qPrintable(image));
        QVERIFY(!query.next());
        query = QSqlQuery();
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase("check");
    }

    // The crew member drops a picture from the file manager onto the board: it goes to the server
    // beside the project, which keeps it and serves it, and the board shows it where it was
    // dropped, in front of the post it was dropped on.
    void aDroppedImageLandsOnTheProjectsBoard() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QByteArray picture = TestImages::png(64, 48, Qt::darkMagenta);
        QFile file(folder.filePath(QStringLiteral("harbour.png")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(picture) == picture.size());
        file.close();

        QSqlDatabase database = m_app->backend().openDatabase("uploaded");
        int uploadsBefore = 0;
        {
            QSqlQuery query(database);
            QVERIFY(query.exec("SELECT count(*) FROM public.sms WHERE type = 'user-media'"));
            QVERIFY(query.next());
            uploadsBefore = query.value(0).toInt();
        }

        QQuickItem* post = m_app->find(QStringLiteral("sidebarPost"));
        QVERIFY(post);
        const QString droppedOn = post->property("postID").toString();
        QVERIFY(FileDrop::dropFiles(post, {QUrl::fromLocalFile(file.fileName())}));
        // The status line says so only in the grid; the sidebar shows the picture itself (below).
        QVERIFY2(AppDriver::waitFor(
                     [&] { return m_app->model()->status() == QStringLiteral("Image uploaded."); },
                     30000),
                 qPrintable(m_app->model()->status()));

        QString image;
        {
            QSqlQuery query(database);
            QVERIFY(query.exec("SELECT content FROM public.sms WHERE type = 'user-media' "
                               "ORDER BY id DESC"));
            QVERIFY(query.next());
            image = QJsonDocument::fromJson(query.value(0).toString().toUtf8())
                        .object()
                        .value("image-src")
                        .toString();
            QCOMPARE(query.size(), uploadsBefore + 1);
        }
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase("uploaded");
        const QString media = m_beside->url().toString(QUrl::StripTrailingSlash) + "/media/";
        QVERIFY2(image.startsWith(media), qPrintable(image));
        const RawResponse served =
            RawHttp::send(m_beside->url(), "GET", QUrl(image).path().toUtf8());
        QCOMPARE(served.status, 200);
        QCOMPARE(served.body, picture);

        // On the board right in front of the post it was dropped on, and shown there.
        QVERIFY(AppDriver::waitFor([&] {
            for (const PlotboardRow& row : m_app->model()->rows())
                for (qsizetype at = 1; at < row.posts.size(); ++at)
                    if (QString::number(row.posts.at(at).id) == droppedOn)
                        return row.posts.at(at - 1).imageURL == QUrl(image);
            return false;
        }));
        QVERIFY(AppDriver::waitFor([&] {
            std::optional<qreal> droppedY;
            std::optional<qreal> imageY;
            for (QQuickItem* shown : m_app->shown(QStringLiteral("sidebarPost"))) {
                const qreal y = shown->mapToScene(QPointF()).y();
                if (shown->property("postID").toString() == droppedOn)
                    droppedY = y;
                else if (shown->property("imageURL").toUrl() == QUrl(image))
                    imageY = y;
            }
            return droppedY && imageY && *imageY < *droppedY;
        }));
    }
};

QTEST_MAIN(TestHostedUser)
#include "tst_hosteduser.moc"
