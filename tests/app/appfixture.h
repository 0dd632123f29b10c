/*
 * Sets up what the application tests share: isolated settings, a seeded backend and a proxy that
 * can alter its answers. start() has to succeed before anything else is used, since it redirects
 * the settings, starts the server, aims the proxy at it and writes the board. Models then come
 * from model(), which points them at the server or the proxy through a configuration file, while
 * write(), read() and backendRow() go to the server directly and so show what is really stored.
 */
#pragma once

#include "appmodel.h"
#include "awaittask.h"
#include "forwarding.h"
#include "plotboardbrowser.h"
#include "rawhttp.h"
#include "scriptedserver.h"
#include "serverprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// A real local backend with a small board, a forwarding server in front of it for tests that
// need to delay or fail chosen answers, preferences in a temporary folder, and models made
// against either.
//
// The board: row A (posts 1, 2, 3; 2 and 3 link articles), row B (post 4), Unsorted (post 5).
class AppFixture {
public:
    ServerProcess server;
    ScriptedServer proxy;
    QTemporaryDir preferences;
    // Models keep the address of this clock, so the fixture has to outlive them, and advancing it
    // moves time for all models made here.
    ManualClock clock;

    bool start() {
        QCoreApplication::setOrganizationName(QStringLiteral("PlotboardTests"));
        QCoreApplication::setApplicationName(QStringLiteral("tests"));
        // Both formats are redirected before the first QSettings object is made, because setPath
        // does not change existing ones.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, preferences.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, preferences.path());
        // No browser to start unless a test says so; its profile would land here.
        QSettings().setValue(PlotboardBrowser::executableKey, missingBrowser());
        qputenv("XDG_DATA_HOME",
                QDir(preferences.path()).filePath(QStringLiteral("data")).toUtf8());
        if (!server.start())
            return false;
        // The proxy needs the server's url, so forwarding is set up after the server has started.
        forwardAll();
        return seed();
    }

    QString missingBrowser() const {
        return QDir(preferences.path()).filePath(QStringLiteral("no-browser"));
    }

    // Replaces the proxy's handler. Called without an argument it removes an earlier test's delays
    // and failures.
    void forwardAll(Forwarding::Adjust adjust = {}) {
        proxy.setHandler(Forwarding::to(server.url(), adjust));
    }

    // A model whose configuration points at `url` (the server itself by default).
    std::unique_ptr<AppModel> model(const QUrl& url = {}) {
        // Successive calls rewrite this one file and the same environment variable, so a model has
        // to have read its configuration before the next one is made. The key is the server's even
        // for the proxy's url, since requests end up there.
        const QString path =
            QDir(preferences.path()).filePath(QStringLiteral("SupabaseConfig.plist"));
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist "
                   "version=\"1.0\"><dict><key>url</key><string>" +
                   (url.isEmpty() ? server.url() : url).toString().toUtf8() +
                   "</string><key>anonKey</key><string>" + server.anonKey() +
                   "</string></dict></plist>");
        file.commit();
        qputenv("PLOTBOARD_CONFIG", path.toUtf8());
        return std::make_unique<AppModel>(&clock);
    }

    // Writes with the service key, as the ingestion endpoint would.
    int write(const QByteArray& method, const QByteArray& target, const QByteArray& body) {
        return RawHttp::send(
                   server.url(), method, target,
                   {{"apikey", server.serviceKey()}, {"Content-Type", "application/json"}}, body)
            .status;
    }

    // A body that is not a JSON array, such as an error object, comes back as an empty array.
    QJsonArray read(const QByteArray& target) {
        return QJsonDocument::fromJson(
                   RawHttp::send(server.url(), "GET", target, {{"apikey", server.anonKey()}}).body)
            .array();
    }

    // Post ids of a row in the backend's board order.
    QList<qint64> backendRow(const QString& label) {
        // Unsorted posts have a null row_label and are ordered by location, labelled ones by
        // row_position, with the id breaking ties. Archived posts are left out.
        QList<qint64> ids;
        const QByteArray filter =
            label.isEmpty() ? "row_label=is.null&order=location.asc,id"
                            : "row_label=eq." + label.toUtf8() + "&order=row_position.asc,id";
        for (const QJsonValue& value : read("/rest/v1/sms?select=id&archived_at=is.null&" + filter))
            ids << value.toObject().value("id").toInteger();
        return ids;
    }

private:
    bool seed() {
        const QString image = server.url().toString() + QStringLiteral("/media/none.png");
        QJsonArray posts;
        // A null label makes an unsorted post, which carries a location and a null row_position; a
        // labelled one is the reverse. The content field is itself JSON stored as a string, with
        // an article link if article is given and a post link otherwise.
        const auto add = [&](int id, const char* label, int position, double location,
                             const char* article) {
            QJsonObject content{{"image-src", image}};
            if (article)
                content.insert(
                    "article-link",
                    QStringLiteral("https://news.example.com/%1").arg(QLatin1String(article)));
            else
                content.insert("tweet-link",
                               QStringLiteral("https://x.com/show/status/%1").arg(id));
            posts.append(QJsonObject{
                {"id", id},
                {"content",
                 QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact))},
                {"row_label", label ? QJsonValue(QString::fromLatin1(label)) : QJsonValue()},
                {"row_position", label ? QJsonValue(position) : QJsonValue()},
                {"location", label ? QJsonValue() : QJsonValue(location)},
                {"users", QJsonValue()}});
        };
        add(1, "A", 0, 0, nullptr);
        add(2, "A", 1, 0, "two");
        add(3, "A", 2, 0, "three");
        add(4, "B", 0, 0, nullptr);
        add(5, nullptr, 0, 0, nullptr);
        // The urls equal the article links of posts 2 and 3, which is what ties post and article
        // together. Article three has no summary.
        const QByteArray articles =
            "[{\"id\":\"00000000-0000-0000-0000-0000000000a2\",\"url\":\"https://news.example.com/"
            "two\",\"title\":\"Two\","
            "\"summary\":\"Second.\",\"body_text\":\"Two's text.\",\"authors\":[]},"
            "{\"id\":\"00000000-0000-0000-0000-0000000000a3\",\"url\":\"https://news.example.com/"
            "three\",\"title\":\"Three\","
            "\"summary\":null,\"body_text\":\"Three's text.\",\"authors\":[]}]";
        return write("POST", "/rest/v1/sms", QJsonDocument(posts).toJson(QJsonDocument::Compact)) ==
                   201 &&
               write("POST", "/rest/v1/plotboard-articles", articles) == 201;
    }
};
