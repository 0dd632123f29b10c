/*
 * Checks an ad-read tracker model with a manual clock, temporary settings and a local server
 * process. The order and completion tests put a catalogue straight into the settings cache, point
 * the configuration at a file that does not exist and let the model finish its load, so they need
 * no backend. The last test goes through the sources in turn: no cache, an unreadable cache, the
 * backend, then the cache which the backend's answer left behind. Settings outlive a model within
 * one test, which is how a restart is played.
 */
#include "adreadtrackermodel.h"
#include "rawhttp.h"
#include "serverprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Ids count up from 1 in list order, so B in {"A", "B", "C"} has id 2; the tests on completed ids
// rely on this.
QList<AdRead> reads(const QStringList& companies) {
    QList<AdRead> list;
    qint64 id = 1;
    for (const QString& company : companies)
        list << AdRead{id++, company, company + QStringLiteral(" copy"), QStringLiteral("#123456")};
    return list;
}

QByteArray catalogJson(const QList<AdRead>& list) {
    QJsonArray array;
    for (const AdRead& read : list)
        array.append(read.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QStringList companies(const QList<AdRead>& list) {
    QStringList names;
    for (const AdRead& read : list)
        names << read.company;
    return names;
}

// 1 a.m. UTC on the day after `day` is still `day` in Los Angeles.
QDateTime laEvening(QDate day) {
    // 01:00 UTC is 17:00 of the day before in winter and 18:00 in summer time, well clear of
    // midnight either way.
    return QDateTime(day.addDays(1), QTime(1, 0), QTimeZone::utc());
}

} // namespace

// The ad-read tracker: the daily order, completion kept per day, the catalogue and its cache.
class TestAdReadTracker : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    ServerProcess m_server;

    // Chooses what the next model finds through PLOTBOARD_CONFIG, so it has to run before that
    // model is built. With reachable false the path names absent.plist, which is not written here.
    void useConfiguration(bool reachable) {
        const QString path =
            QDir(m_folder.path()).filePath(reachable ? "good.plist" : "absent.plist");
        if (reachable) {
            QSaveFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("<plist version=\"1.0\"><dict><key>url</key><string>" +
                       m_server.url().toString().toUtf8() + "</string><key>anonKey</key><string>" +
                       m_server.anonKey() + "</string></dict></plist>");
            // QSaveFile writes to a temporary file; without commit nothing would appear under the
            // real name.
            file.commit();
        }
        qputenv("PLOTBOARD_CONFIG", path.toUtf8());
    }

    // A model that only has the cached catalogue `list` (the backend is unreachable).
    std::unique_ptr<AdReadTrackerModel> cachedModel(const QList<AdRead>& list, ManualClock* clock) {
        // The cache has to be filled before the model is built, because a model shows its cached
        // reads from the start.
        QSettings().setValue(AdReadTrackerModel::cacheKey, catalogJson(list));
        useConfiguration(false);
        auto model = std::make_unique<AdReadTrackerModel>(clock);
        // The spy is attached after construction, so the signal has to come from the event loop.
        // Once it has, the failed backend read is over and cannot disturb the test.
        QSignalSpy loaded(model.get(), &AdReadTrackerModel::catalogLoaded);
        loaded.wait(5000);
        return model;
    }

private slots:
    void initTestCase() {
        QCoreApplication::setOrganizationName(QStringLiteral("PlotboardTests"));
        // setPath does not affect QSettings objects that already exist, so it comes before the
        // first of them.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder.path());
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
    }

    // Runs before each test and each data row, so a cached catalogue or completed ids from one
    // cannot reach the next.
    void init() { QSettings().clear(); }

    void dayKeys_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("key");
        // The month in a key counts from 0 and nothing is padded: 5 January 2025 is 2025-0-5.
        QTest::newRow("5 January")
            << QDateTime(QDate(2025, 1, 5), QTime(20, 0), QTimeZone::utc()) << "2025-0-5";
        QTest::newRow("31 December")
            << QDateTime(QDate(2025, 12, 31), QTime(20, 0), QTimeZone::utc()) << "2025-11-31";
        // Los Angeles is eight hours behind UTC in winter, so this is 23:59 on 28 February and the
        // key is 2025-1-28.
        QTest::newRow("still yesterday in Los Angeles")
            << QDateTime(QDate(2025, 3, 1), QTime(7, 59), QTimeZone::utc()) << "2025-1-28";
        // In July the offset is seven hours, so 06:59 UTC is 23:59 on 3 July.
        QTest::newRow("summer time")
            << QDateTime(QDate(2025, 7, 4), QTime(6, 59), QTimeZone::utc()) << "2025-6-3";
    }

    void dayKeys() {
        QFETCH(QDateTime, now);
        QFETCH(QString, key);
        QCOMPARE(AdReadTrackerModel::currentDateKey(now), key);
    }

    void dailyOrders_data() {
        QTest::addColumn<QStringList>("catalog");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("order");
        const QStringList five{"A", "B", "C", "D", "E"};
        QTest::newRow("2025-0-5") << five << "2025-0-5" << QStringList{"E", "B", "D", "C", "A"};
        QTest::newRow("2025-11-31") << five << "2025-11-31" << QStringList{"B", "C", "E", "A", "D"};
        // Worked out from the rule outside this code (seeds -1921498478 and 1162589284).
        QTest::newRow("2025-2-9") << five << "2025-2-9" << QStringList{"C", "B", "D", "A", "E"};
        QTest::newRow("2026-11-13") << five << "2026-11-13" << QStringList{"A", "B", "D", "C", "E"};
        QTest::newRow("empty") << QStringList() << "2025-0-5" << QStringList();
        QTest::newRow("single") << QStringList{"Solo"} << "2025-0-5" << QStringList{"Solo"};
    }

    void dailyOrders() {
        QFETCH(QStringList, catalog);
        QFETCH(QString, key);
        QFETCH(QStringList, order);
        ManualClock clock;
        const auto model = cachedModel(reads(catalog), &clock);
        QCOMPARE(companies(model->dailyAdReads(key)), order);
    }

    // The expected seeds follow from seed = seed * 31 + character code in a signed 32-bit integer
    // that wraps. From 2025-0-5 to 2025-2-9 two characters grow, by 2 and by 4, which adds 2 * 31
    // * 31 + 4 = 1926, and -1921500404 + 1926 = -1921498478. An empty key leaves the starting
    // value 0. Any change to this rule would reorder days that are already in use.
    void seeds() {
        QCOMPARE(AdReadTrackerModel::seed("2025-0-5"), -1921500404);
        QCOMPARE(AdReadTrackerModel::seed("2025-11-31"), 275085663);
        QCOMPARE(AdReadTrackerModel::seed("2025-2-9"), -1921498478);
        QCOMPARE(AdReadTrackerModel::seed(""), 0);
    }

    // The read named ruzi leads whatever the day's shuffle gives, here on 40 days in a row. It
    // stands second in the catalogue, so catalogue order alone would not put it first.
    void ruziFirstEveryDay() {
        ManualClock clock;
        const auto model = cachedModel(reads({"Northwind", "ruzi", "Lumen", "Fern"}), &clock);
        for (int day = 0; day < 40; ++day) {
            const QString key =
                AdReadTrackerModel::currentDateKey(laEvening(QDate(2025, 1, 1).addDays(day)));
            QCOMPARE(model->dailyAdReads(key).first().company, QStringLiteral("ruzi"));
        }
    }

    void nextAndPreviousWrapAndRemember() {
        ManualClock clock(laEvening(QDate(2025, 1, 5)));
        auto model = cachedModel(reads({"A", "B", "C"}), &clock);
        QCOMPARE(model->dateKey(), QStringLiteral("2025-0-5"));
        // With three reads, going back from index 0 wraps to 2.
        model->showPrevious();
        QCOMPARE(model->currentIndex(), 2);
        model->completeCurrentAndShowNext(); // the last read, done: back to the first
        QCOMPARE(model->currentIndex(), 0);
        // adReads is in the day's order, so the id at index 2 is looked up and need not be 3.
        const qint64 done = model->adReads()[2].id;
        QCOMPARE(model->completedIDs(), QSet<qint64>{done});

        // A restart keeps the day's completion; the stored form is ascending 64-bit ids.
        model = cachedModel(reads({"A", "B", "C"}), &clock);
        QCOMPARE(model->completedIDs(), QSet<qint64>{done});
        QCOMPARE(QSettings()
                     .value(AdReadTrackerModel::completedIDsKeyPrefix + "2025-0-5")
                     .toList()
                     .size(),
                 1);
    }

    void newDayAtMidnightInLosAngeles() {
        ManualClock clock(
            QDateTime(QDate(2025, 1, 6), QTime(7, 58), QTimeZone::utc())); // 23:58 on the 5th
        const auto model = cachedModel(reads({"A", "B", "C", "D", "E"}), &clock);
        model->completeCurrentAndShowNext();
        model->completeCurrentAndShowNext();
        QCOMPARE(model->currentIndex(), 2);
        clock.advance(60 * 1000);
        model->refreshForCurrentDay();
        QCOMPARE(model->dateKey(), QStringLiteral("2025-0-5"));
        // It is now 00:01 on the 6th, so the refresh starts over: new key, index 0, no completed
        // ids and the new day's order.
        clock.advance(2 * 60 * 1000);
        model->refreshForCurrentDay();
        QCOMPARE(model->dateKey(), QStringLiteral("2025-0-6"));
        QCOMPARE(model->currentIndex(), 0);
        QVERIFY(model->completedIDs().isEmpty());
        QCOMPARE(companies(model->adReads()), companies(model->dailyAdReads("2025-0-6")));
    }

    void olderCompletionIsCarriedOver() {
        ManualClock clock(laEvening(QDate(2025, 1, 5)));
        // The older entry holds company names, the current one ids. B becomes id 2, Gone matches
        // no read and is dropped, and the result is written under the current key while the older
        // entry stays.
        QSettings().setValue(AdReadTrackerModel::olderCompletedKeyPrefix + "2025-0-5",
                             QStringList{"B", "Gone"});
        const auto model = cachedModel(reads({"A", "B", "C"}), &clock);
        QCOMPARE(model->completedIDs(), QSet<qint64>{2});
        QCOMPARE(QSettings()
                     .value(AdReadTrackerModel::completedIDsKeyPrefix + "2025-0-5")
                     .toList()
                     .value(0)
                     .toLongLong(),
                 2);
        QVERIFY(QSettings().contains(AdReadTrackerModel::olderCompletedKeyPrefix + "2025-0-5"));

        // Stored ids that are not in the catalogue are dropped; a non-integer falls back.
        QSettings().setValue(AdReadTrackerModel::completedIDsKeyPrefix + "2025-0-6",
                             QVariantList{3, 99});
        // One value that is not an integer rejects the whole list: the 1 is not kept, and the day
        // comes from the older entry, where C is id 3.
        QSettings().setValue(AdReadTrackerModel::completedIDsKeyPrefix + "2025-0-7",
                             QVariantList{1, "B"});
        QSettings().setValue(AdReadTrackerModel::olderCompletedKeyPrefix + "2025-0-7",
                             QStringList{"C"});
        clock.setNow(laEvening(QDate(2025, 1, 6)));
        model->refreshForCurrentDay();
        QCOMPARE(model->completedIDs(), QSet<qint64>{3});
        clock.setNow(laEvening(QDate(2025, 1, 7)));
        model->refreshForCurrentDay();
        QCOMPARE(model->completedIDs(), QSet<qint64>{3});
    }

    void messagesAndTheCache() {
        ManualClock clock;
        // No cache and no backend: loading, then the failure text.
        useConfiguration(false);
        {
            AdReadTrackerModel model(&clock);
            QCOMPARE(model.emptyMessage(), QStringLiteral("Loading ad reads…"));
            QSignalSpy loaded(&model, &AdReadTrackerModel::catalogLoaded);
            QVERIFY(loaded.wait(5000));
            QCOMPARE(model.emptyMessage(),
                     QStringLiteral("Couldn’t load ad reads. Reopen Plotboard to try again."));
        }
        // An unreadable cache is ignored.
        QSettings().setValue(AdReadTrackerModel::cacheKey, QByteArray("[{\"id\":\"x\"}]"));
        {
            // The id is text where a number is needed, so the model starts as if nothing were
            // cached: an empty catalogue and the loading text.
            AdReadTrackerModel model(&clock);
            QVERIFY(model.catalog().isEmpty());
            QCOMPARE(model.emptyMessage(), QStringLiteral("Loading ad reads…"));
        }
        // From the backend: validated reads, then cached for the next start without network.
        // Two rows from before the backend checked reads, written past its checks as an older
        // database holds them.
        QCOMPARE(
            RawHttp::send(m_server.url(), "POST", "/rest/v1/ad_read_content",
                          {{"apikey", m_server.serviceKey()}, {"Content-Type", "application/json"}},
                          "[{\"company\":\"Lumen\",\"content\":\"VPN\",\"color\":\"#2563EB\"}]")
                .status,
            201);
        {
            // The database and query objects live in this block so that they are gone before
            // removeDatabase, which warns if the connection is still in use.
            QSqlDatabase older = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "older");
            older.setDatabaseName(m_server.databasePath());
            QVERIFY(older.open());
            QSqlQuery query(older);
            // These triggers check company and colour on insert, so they have to go before the two
            // rows below can be written.
            for (const char* check : {"company", "color"}) {
                QVERIFY(query.exec(
                    QStringLiteral("DROP TRIGGER \"ad_read_content_%1_check_insert\"").arg(check)));
            }
            QVERIFY(query.exec(
                "INSERT INTO ad_read_content (company, content, color, created_at) "
                "VALUES ('RUZI', 'Socks', 'F97316', '2026-01-01T00:00:00.000000+00:00'), "
                "('  ', 'Dropped', '#000000', '2026-01-01T00:00:00.000000+00:00')"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("older"));
        useConfiguration(true);
        {
            AdReadTrackerModel model(&clock);
            QSignalSpy loaded(&model, &AdReadTrackerModel::catalogLoaded);
            QVERIFY(loaded.wait(10000));
            // Three rows are stored and two come through: the blank company is dropped, while a
            // colour without its # does not cost RUZI its place. RUZI leads although Lumen was
            // inserted first.
            QCOMPARE(companies(model.adReads()), QStringList({"RUZI", "Lumen"}));
            QCOMPARE(model.emptyMessage(), QStringLiteral("No ad reads available."));
        }
        useConfiguration(false);
        AdReadTrackerModel offline(&clock);
        // Read before the event loop runs again, so these reads come from the cache.
        QCOMPARE(companies(offline.adReads()), QStringList({"RUZI", "Lumen"}));
        QCOMPARE(offline.emptyMessage(), QStringLiteral("No ad reads available."));
        QSignalSpy loaded(&offline, &AdReadTrackerModel::catalogLoaded);
        // This load fails, yet it neither replaces the cached reads nor brings up the failure
        // text.
        QVERIFY(loaded.wait(5000));
        QCOMPARE(companies(offline.adReads()),
                 QStringList({"RUZI", "Lumen"})); // the cached day keeps working
        QCOMPARE(offline.emptyMessage(), QStringLiteral("No ad reads available."));
    }
};

QTEST_GUILESS_MAIN(TestAdReadTracker)
#include "tst_adreadtracker.moc"
