#include "appdriver.h"
#include "appmodel.h"
#include "remoteimagerepository.h"
#include "remotepostimageitem.h"
#include "scriptedserver.h"
#include "testimages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>

namespace {

constexpr int posts = 120;
// Long enough that the pictures in view are still on their way when the list comes to rest.
constexpr int answerDelayMs = 3000;

// Posts in three rows, each with a picture of its own and no article, so each shows its own.
QByteArray board(const QUrl& pictures) {
    QJsonArray rows;
    for (int i = 0; i < posts; ++i) {
        const QJsonObject content{
            {"article-link", QStringLiteral("https://news.example.com/story/%1").arg(i)},
            {"image-src", pictures.toString() + QStringLiteral("%1.png").arg(i)}};
        rows.append(QJsonObject{
            {"content", QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact))},
            {"type", "article"},
            {"users", QJsonValue()},
            {"location", QJsonValue()},
            {"row_label", QStringLiteral("R%1").arg(i % 3)},
            {"row_position", i / 3}});
    }
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

QByteArray rowTitles() {
    QJsonArray records;
    for (int i = 0; i < 3; ++i)
        records.append(
            QJsonObject{{"row_label", QStringLiteral("R%1").arg(i)},
                        {"metadata", QJsonObject{{"title", QStringLiteral("Row %1").arg(i)},
                                                 {"description", "About it."}}}});
    return QJsonDocument(records).toJson(QJsonDocument::Compact);
}

void collectPictures(QQuickItem* item, QList<RemotePostImageItem*>& found) {
    if (auto* picture = qobject_cast<RemotePostImageItem*>(item))
        found << picture;
    for (QQuickItem* child : item->childItems())
        collectPictures(child, found);
}

} // namespace

// Post pictures as a crew member meets them flinging through a long board in the sidebar, the
// pictures coming from a slow server.
class TestPicturesUser : public QObject {
    Q_OBJECT

    const QByteArray m_png = TestImages::png(117, 200);
    ScriptedServer m_pictures{[this](const ScriptedServer::Request&) {
        return ScriptedServer::Answer{ScriptedServer::Answer::Kind::respond,
                                      200,
                                      m_png,
                                      {{"Content-Type", "image/png"}},
                                      answerDelayMs};
    }};
    AppDriver m_app{[] {
        AppDriver::Options options;
        options.serverArguments = {};
        return options;
    }()};

    // Every picture the sidebar has made, shown or kept ready beyond the list's edges.
    QList<RemotePostImageItem*> pictures() {
        QList<RemotePostImageItem*> found;
        collectPictures(m_app.sidebar()->contentItem(), found);
        return found;
    }

    QSet<QUrl> loadingUrls() {
        QSet<QUrl> urls;
        for (RemotePostImageItem* picture : pictures())
            if (picture->status() == RemotePostImageItem::Loading)
                urls.insert(picture->url());
        return urls;
    }

    int topIndex(QQuickItem* list) {
        int index = -1;
        QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, index),
                                  Q_ARG(qreal, list->width() / 2),
                                  Q_ARG(qreal, list->property("contentY").toReal() + 1));
        return index;
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_app.start(), qPrintable(m_app.error()));
        QCOMPARE(m_app.write("POST", "/rest/v1/archive_row_metadata", rowTitles()), 201);
        QCOMPARE(m_app.write("POST", "/rest/v1/sms", board(m_pictures.url("/p/"))), 201);
        QVERIFY(
            AppDriver::waitFor([&] { return m_app.model()->totalPostCount() == posts; }, 20000));
    }

    // The cards passed on the way stop waiting for their pictures, so the downloads still under
    // way are those of the cards the list holds (on screen and just beyond its edges), and
    // those pictures arrive.
    void flingingThroughLeavesOnlyThePicturesInView() {
        QQuickItem* list = m_app.find(QStringLiteral("sidebarList"));
        QVERIFY(list);
        RemoteImageRepository& repository = RemoteImageRepository::shared();
        m_app.spinWheel(list, 60);
        const int passed = topIndex(list);
        QVERIFY2(passed > pictures().size() * 2, qPrintable(QString::number(passed)));

        // Well before any picture could have come.
        QVERIFY(AppDriver::waitFor(
            [&] { return repository.downloadCount() <= loadingUrls().size(); }, 1000));
        QVERIFY(repository.downloadCount() > 0);
        QVERIFY(m_pictures.closedConnections() > 0);

        const QList<QQuickItem*> shown = m_app.shown(QStringLiteral("remoteImage"));
        QVERIFY(!shown.isEmpty());
        QVERIFY(AppDriver::waitFor(
            [&] {
                return std::all_of(shown.cbegin(), shown.cend(), [](QQuickItem* item) {
                    return static_cast<RemotePostImageItem*>(item)->status() ==
                           RemotePostImageItem::Ready;
                });
            },
            answerDelayMs * 3));
        QVERIFY(AppDriver::waitFor([&] { return repository.inFlightCount() == 0; }));
        QVERIFY(m_app.screenshot(QStringLiteral("sidebar-flung-pictures-loaded")));
    }
};

QTEST_MAIN(TestPicturesUser)
#include "tst_picturesuser.moc"
