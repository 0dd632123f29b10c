/*
 * Drives the application model through loading, adding, uploading, moving, assigning, stream
 * settings and article reading, and compares its state with what the backend stores. Tests that
 * need a late or failing answer go through the fixture's proxy; the others talk to the server
 * directly. Operations are coroutines: a test either awaits one, or starts it and goes on while it
 * is under way to check overlapping work. Timed steps wait on the manual clock, so a test moves
 * them on itself. The board is seeded once and changes from test to test, so the order of the
 * tests matters.
 */
#include "appfixture.h"
#include "boardlayout.h"
#include "chromecontroller.h"
#include "imagepayload.h"
#include "testimages.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

using Answer = ScriptedServer::Answer;
using Request = ScriptedServer::Request;
// Qt Test stores data columns by meta type, and postIsAssigned_data has a column of this type.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

QByteArray png() {
    return TestImages::png();
}

// Picks out the reads that ask for an article's text. Other reads of the same table do not name
// body_text and are not counted or delayed.
bool isArticleRead(const Request& r) {
    return r.path().endsWith("/plotboard-articles") && r.query().contains("body_text");
}

} // namespace

// The application model against the real local backend.
class TestAppModel : public QObject {
    Q_OBJECT

    AppFixture f;

    // Writes the rows as one line, for instance A[1,2,3] B[4] _ungrouped[5], so a whole board can
    // be compared at once.
    QString layout(const AppModel& model) {
        return TestText::layout(PlotboardSnapshot{model.rows()});
    }

private slots:
    void initTestCase() { QVERIFY2(f.start(), qPrintable(f.server.error())); }

    // Removes the proxy adjustments of the test before. It does not reset the board, so a test
    // that needs a certain row has to account for earlier ones or put its own changes back.
    void init() { f.forwardAll(); }

    // Without a configuration the model stays usable but does nothing: loading leaves the rows
    // empty, adding returns false and fetching a text throws. The message about the missing file
    // survives these calls.
    void withoutConfiguration() {
        qputenv("PLOTBOARD_CONFIG", QDir(f.preferences.path()).filePath("absent.plist").toUtf8());
        AppModel model(&f.clock);
        QCOMPARE(model.status(), QStringLiteral("SupabaseConfig.plist is missing from the app."));
        QVERIFY(model.isError());
        TestTask::await(model.loadPosts(true, false));
        QVERIFY(model.rows().isEmpty());
        QCOMPARE(model.status(), QStringLiteral("SupabaseConfig.plist is missing from the app."));
        QVERIFY(!TestTask::await(model.addPost("https://x.com/a/status/1", "A", 0)));
        QCOMPARE(model.status(), QStringLiteral("SupabaseConfig.plist is missing from the app."));
        QVERIFY_THROWS_EXCEPTION(PlotboardError,
                                 TestTask::await(model.fetchArticleText(QUuid::createUuid())));
    }

    // The stored name has to match exactly; lower case or an empty value gives Other.
    void storedPerson_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("person");
        QTest::newRow("Brix") << "Brix"
                              << "Brix";
        QTest::newRow("Calum") << "Calum"
                               << "Calum";
        QTest::newRow("lower case") << "brix"
                                    << "Other";
        QTest::newRow("nothing") << ""
                                 << "Other";
    }

    void storedPerson() {
        QFETCH(QString, stored);
        QFETCH(QString, person);
        // Stored before the model is made, because the test expects the choice to be there from
        // the start.
        QSettings().setValue(AppModel::settingsPersonKey, stored);
        const auto model = f.model();
        QCOMPARE(model->selectedSettingsPerson().rawValue(), person);
        QCOMPARE(model->status(), QStringLiteral("Loading plotboard…"));
        QVERIFY(!model->isError());
    }

    void loadingAndSelection() {
        const auto model = f.model();
        QSignalSpy loading(model.get(), &AppModel::isLoadingChanged);
        TestTask::await(model->loadPosts(true, false));
        QCOMPARE(layout(*model), QStringLiteral("A[1,2,3] B[4] _ungrouped[5]"));
        QCOMPARE(model->selectedSectionID(), std::optional<QString>("A"));
        QCOMPARE(model->status(), QStringLiteral("5 posts"));
        QVERIFY(!model->isLoading());
        QCOMPARE(loading.count(), 2); // on, then off

        // An unchanged periodic reload leaves the status line alone (an error included) but still
        // repairs the selection.
        model->setStatus(QStringLiteral("Something failed."), true);
        // No row is called gone, so the reload falls back to the first row, A, even though nothing
        // else changed.
        model->setSelectedSectionID(QStringLiteral("gone"));
        QSignalSpy rows(model.get(), &AppModel::rowsChanged);
        TestTask::await(model->loadPosts(false, false));
        QCOMPARE(model->status(), QStringLiteral("Something failed."));
        QVERIFY(model->isError());
        QCOMPARE(model->selectedSectionID(), std::optional<QString>("A"));
        QCOMPARE(rows.count(), 1); // assigned on every load

        // A selection that still names a row stays.
        model->selectSection(QStringLiteral("B"));
        QCOMPARE(model->sidebarScrollTargetSectionID(), std::optional<QString>("B"));
        TestTask::await(model->loadPosts(true, false));
        QCOMPARE(model->selectedSectionID(), std::optional<QString>("B"));

        // Reporting the section that is already selected, or one that does not exist, sends no
        // signal. A real change selects the section but leaves the sidebar's scroll target where
        // selectSection put it.
        QSignalSpy selection(model.get(), &AppModel::selectedSectionIDChanged);
        model->reflectVisibleSection(QStringLiteral("B"));
        model->reflectVisibleSection(QStringLiteral("nope"));
        QCOMPARE(selection.count(), 0);
        model->reflectVisibleSection(QStringLiteral("_ungrouped"));
        QCOMPARE(selection.count(), 1);
        QCOMPARE(model->sidebarScrollTargetSectionID(), std::optional<QString>("B")); // untouched
    }

    void loadFailureKeepsTheRows() {
        const auto model = f.model(f.proxy.url());
        TestTask::await(model->loadPosts(true, false));
        // The first load went through the proxy normally, so there are three rows to lose when the
        // next one gets a 503.
        f.proxy.setHandler([](const Request&) { return Answer::json(503, "{}"); });
        TestTask::await(model->loadPosts(false, false));
        QCOMPARE(model->status(), QStringLiteral("Supabase returned HTTP 503."));
        QVERIFY(model->isError());
        QCOMPARE(model->rows().size(), 3);
        QVERIFY(!model->isLoading());
    }

    // A load that works again takes back the error a load put up, though the board is the same;
    // an error of another operation stays through such a reload.
    void recoveredLoadClearsOnlyItsOwnError() {
        const auto model = f.model(f.proxy.url());
        TestTask::await(model->loadPosts(true, false));
        f.proxy.setHandler([](const Request&) { return Answer::json(503, "{}"); });
        TestTask::await(model->loadPosts(false, false));
        QVERIFY(model->isError());
        f.forwardAll();
        TestTask::await(model->loadPosts(false, false));
        // The reload finds the same board, yet the status line is written again because the error
        // on it came from a load.
        QCOMPARE(model->status(), QStringLiteral("5 posts"));
        QVERIFY(!model->isError());

        // This error comes from checking the link, not from a load, so the reload that follows has
        // to leave it standing.
        QVERIFY(!TestTask::await(model->addPost(QStringLiteral("not a link"), {}, 0)));
        TestTask::await(model->loadPosts(false, false));
        QCOMPARE(model->status(), QStringLiteral("Paste a valid post or article link."));
        QVERIFY(model->isError());
    }

    void loadThatStartedBeforeADragChangesNothing() {
        const auto model = f.model(f.proxy.url());
        TestTask::await(model->loadPosts(true, false));
        model->setEditingGrid(true);
        // Holds back reads of the posts for 400 ms, which leaves time to start a drag before the
        // answer arrives.
        f.forwardAll([](const Request& r, Answer& a) {
            if (r.path().endsWith("/sms"))
                a.delayMs = 400;
        });
        model->setStatus(QStringLiteral("before"), false);
        bool finished = false;
        // The lambda needs a name: the coroutine reaches its captures through the lambda object,
        // which has to live until the coroutine has ended.
        auto load = [&]() -> QCoro::Task<> {
            co_await model->loadPosts(true, false);
            finished = true;
        };
        // The task runs at once up to its first wait, which is why the model is already loading on
        // the next line.
        load();
        QCOMPARE(model->isLoading(), true);
        // The drag begins while the read is on its way; the backend then changes.
        model->updateGridDrag(1, QPointF(-1000, -1000), QSizeF(3, 4));
        // Moves post 4 into row A behind the model's back. Had the late answer been applied during
        // the drag, the layout would read A[1,2,3,4] and row B would be gone.
        QCOMPARE(
            f.write("PATCH", "/rest/v1/sms?id=eq.4", "{\"row_label\":\"A\",\"row_position\":9}"),
            204);
        QTRY_VERIFY_WITH_TIMEOUT(finished, 5000);
        QCOMPARE(layout(*model), QStringLiteral("A[1,2,3] B[4] _ungrouped[5]"));
        QCOMPARE(model->isLoading(), true); // not even this is touched
        QCOMPARE(model->status(), QStringLiteral("Loading plotboard…"));
        model->cancelGridDrag();
        f.forwardAll();
        // With the drag cancelled a fresh load is accepted. Row B has no posts left and
        // disappears.
        TestTask::await(model->loadPosts(false, false));
        QCOMPARE(layout(*model), QStringLiteral("A[1,2,3,4] _ungrouped[5]"));
        // Puts post 4 back into row B for the tests that follow.
        QCOMPARE(
            f.write("PATCH", "/rest/v1/sms?id=eq.4", "{\"row_label\":\"B\",\"row_position\":0}"),
            204);
    }

    void addingLinks() {
        const auto model = f.model();
        TestTask::await(model->loadPosts(true, false));
        // Spaces around the link and a scheme in capitals are accepted. Index 0 puts the post at
        // the front of row B, so post 4 is now the last one there.
        QVERIFY(TestTask::await(model->addPost("  HTTPS://x.com/guest/status/901  ", "B", 0)));
        QCOMPARE(model->status(), QStringLiteral("Post added."));
        QVERIFY(!model->isError());
        QCOMPARE(model->rows()[1].posts.size(), 2);
        QCOMPARE(f.backendRow("B").last(), qint64(4));

        // The refused forms are empty, blank, without a scheme, with a scheme other than http or
        // https, and without a host.
        for (const QString& bad :
             {QStringLiteral(""), QStringLiteral("   "), QStringLiteral("x.com/a/status/1"),
              QStringLiteral("ftp://example.com/x"), QStringLiteral("https://")}) {
            // Clears the message of the round before, so that each link has to produce its own.
            model->setStatus(QString(), false);
            QVERIFY(!TestTask::await(model->addPost(bad, "B", 0)));
            QCOMPARE(model->status(), QStringLiteral("Paste a valid post or article link."));
            QVERIFY(model->isError());
        }
    }

    void pageSubmissionLifecycle() {
        const auto model = f.model();
        int callbacks = 0;
        model->pageSubmissionsDidChange = [&] {
            ++callbacks;
        };

        // A refused link stays in the field, where it can be corrected, and no submission is made.
        model->setPageLinkText(QStringLiteral("no scheme"));
        model->addPage();
        QCOMPARE(model->pageLinkText(), QStringLiteral("no scheme"));
        QCOMPARE(model->status(), QStringLiteral("Paste a valid post or article link."));
        QVERIFY(model->pageSubmissions().isEmpty());

        model->setPageLinkText(QStringLiteral(" HTTP://x.com/guest/status/902 "));
        QVERIFY(model->hasPageLink());
        model->addPage();
        QCOMPARE(model->pageLinkText(), QString());
        QVERIFY(!model->isError());
        QCOMPARE(model->pageSubmissions().size(), 1);
        const QUuid id = model->pageSubmissions().first().id;
        // addPage returns while the submission is still on its way, so the entry starts out as
        // sending.
        QCOMPARE(model->pageSubmissions().first().state, PageSubmission::State::sending());
        QTRY_COMPARE_WITH_TIMEOUT(model->pageSubmissions().first().state,
                                  PageSubmission::State::sent(), 10000);
        // The spaces are gone and the scheme is in lower case.
        QCOMPARE(model->pageSubmissions().first().link,
                 QStringLiteral("http://x.com/guest/status/902"));
        model->retrySubmission(id); // only a failed one is retried
        QCOMPARE(model->pageSubmissions().size(), 1);
        // A sent entry is removed after a sleep of 3000 ms on the manual clock. The test waits
        // until that sleep has begun, since time advanced earlier would not count towards it.
        QTRY_COMPARE_WITH_TIMEOUT(f.clock.pendingSleeps(), 1, 5000);
        // At 2999 ms the entry has to be there still; one more millisecond completes the 3000 and
        // removes it.
        f.clock.advance(2999);
        QTest::qWait(20);
        QCOMPARE(model->pageSubmissions().size(), 1);
        f.clock.advance(1);
        QTRY_VERIFY_WITH_TIMEOUT(model->pageSubmissions().isEmpty(), 5000);
        QVERIFY(callbacks >= 4); // added, link, sent, removed
        QVERIFY(
            !f.read("/rest/v1/sms?select=id&row_label=is.null&order=id.desc&limit=1").isEmpty());
    }

    void failedSubmissionIsRetried() {
        const auto model = f.model(f.proxy.url());
        // The handler holds a reference to this flag, so setting it to false later lets the retry
        // through without installing another handler.
        bool refuse = true;
        f.forwardAll([&refuse](const Request& r, Answer& a) {
            if (refuse && r.path() == "/api/sms")
                a = Answer::json(500, "{}");
        });
        model->submitPage(QStringLiteral("https://x.com/guest/status/903"));
        QTRY_VERIFY_WITH_TIMEOUT(model->pageSubmissions().first().state.isFailed(), 10000);
        QCOMPARE(model->pageSubmissions().first().state.message(),
                 QStringLiteral("Supabase returned HTTP 500."));
        refuse = false;
        const QUuid failed = model->pageSubmissions().first().id;
        // A retry puts a new entry with a new id and the same link in place of the failed one, so
        // the list still has one entry.
        model->retrySubmission(failed);
        QCOMPARE(model->pageSubmissions().size(), 1);
        QVERIFY(model->pageSubmissions().first().id != failed);
        QCOMPARE(model->pageSubmissions().first().link,
                 QStringLiteral("https://x.com/guest/status/903"));
        QTRY_COMPARE_WITH_TIMEOUT(model->pageSubmissions().first().state,
                                  PageSubmission::State::sent(), 10000);
        // Dismissed early: the task's later steps find nothing.
        QTRY_COMPARE_WITH_TIMEOUT(f.clock.pendingSleeps(), 1, 5000);
        model->dismissSubmission(model->pageSubmissions().first().id);
        QVERIFY(model->pageSubmissions().isEmpty());
        // 5000 ms is past the 3000 ms removal delay, so the sleeping task wakes, finds its entry
        // gone and ends without bringing it back.
        f.clock.advance(5000);
        QTRY_COMPARE_WITH_TIMEOUT(f.clock.pendingSleeps(), 0, 5000);
        QVERIFY(model->pageSubmissions().isEmpty());
    }

    void browserPageWithoutABrowser() {
        // Set before the model is made and removed at the end, so the other tests do not use this
        // port.
        QSettings().setValue(ChromeController::portKey, 1);
        const auto model = f.model();
        // An empty field asks for the page open in the browser, whose address is not known yet, so
        // the entry has no link.
        model->addPage(); // empty field: the browser's page
        QCOMPARE(model->pageSubmissions().size(), 1);
        QCOMPARE(model->pageSubmissions().first().link, QString());
        QTRY_VERIFY_WITH_TIMEOUT(model->pageSubmissions().first().state.isFailed(), 10000);
        // No browser installed either (the fixture's), so none could be started.
        QCOMPARE(model->pageSubmissions().first().state.message(),
                 QStringLiteral("Plotboard can’t find the browser at %1.").arg(f.missingBrowser()));
        QCOMPARE(model->browserStartOffer(), QString());
        QSettings().remove(ChromeController::portKey);
    }

    void imageDrops() {
        const auto model = f.model();
        TestTask::await(model->loadPosts(true, false));
        const qsizetype before = f.read("/rest/v1/sms?select=id").size();
        // One byte over the limit, the smallest size that is refused.
        DroppedPlotboardImage big =
            ImagePayload::fromData(QByteArray(AppModel::largestImage + 1, 'x'));
        // One image that is too large rejects the whole drop: the two good ones are not uploaded
        // either, and the number of stored posts stays the same.
        model->uploadDroppedImages(
            {ImagePayload::fromData(png()), big, ImagePayload::fromData(png())}, "A", 0);
        QCOMPARE(model->status(), QStringLiteral("Images must be smaller than 25 MB."));
        QVERIFY(model->isError());
        QVERIFY(!model->isUploadingImages());
        QCOMPARE(f.read("/rest/v1/sms?select=id").size(), before);

        // Two images in front of post 2 of row A, in the order given.
        model->uploadDroppedImages({ImagePayload::fromData(png()), ImagePayload::fromData(png())},
                                   "A", 1);
        QCOMPARE(model->status(), QStringLiteral("Uploading 2 images…"));
        QVERIFY(model->isUploadingImages());
        model->uploadDroppedImages({ImagePayload::fromData(png())}, "A", 0); // ignored meanwhile
        // The drop made during the upload is ignored, so row A ends with 3 + 2 = 5 posts and not
        // 6.
        QTRY_VERIFY_WITH_TIMEOUT(!model->isUploadingImages(), 20000);
        QCOMPARE(model->status(), QStringLiteral("Images uploaded."));
        const QList<qint64> a = f.backendRow("A");
        QCOMPARE(a.size(), 5);
        QCOMPARE(a[0], qint64(1));
        // The seeded ids end at 5 and new ones are higher. Rising ids next to each other show that
        // the images were stored in the order given.
        QVERIFY(a[1] > 5 && a[2] > a[1]);
        QCOMPARE(a[3], qint64(2));
        QCOMPARE(model->rows()[0].posts.size(), 5);
    }

    void moves() {
        const auto model = f.model(f.proxy.url());
        TestTask::await(model->loadPosts(true, false));
        model->setEditingGrid(true);
        // Row B also holds the post from addingLinks, so the test compares with what is there now
        // instead of a fixed list.
        const QList<qint64> before = f.backendRow("B");
        model->moveGridPost(4, "B", 4); // in front of itself: nothing
        QVERIFY(!model->isMovingPost());

        // Without a post to stand in front of, the moved one goes to the end of the row.
        model->moveGridPost(1, "B", std::nullopt);
        QVERIFY(model->isMovingPost());
        QCOMPARE(model->status(), QStringLiteral("Moving post…"));
        QCOMPARE(model->rows()[1].posts.last().id,
                 qint64(1)); // at once, before the backend answers
        QTRY_VERIFY_WITH_TIMEOUT(!model->isMovingPost(), 10000);
        QCOMPARE(model->status(), QStringLiteral("Post moved."));
        QCOMPARE(f.backendRow("B"), before + QList<qint64>{1});

        // A failing write: the old order comes back.
        f.forwardAll([](const Request& r, Answer& a) {
            // Writes get a 500 while reads still work. The model has already shown the move by
            // then, so it has to take it back.
            if (r.method == "PATCH")
                a = Answer::json(500, "{}");
        });
        const QString layoutBefore = layout(*model);
        model->moveGridPost(1, "A", 2);
        QTRY_VERIFY_WITH_TIMEOUT(!model->isMovingPost(), 10000);
        QCOMPARE(layout(*model), layoutBefore);
        QCOMPARE(model->status(),
                 QStringLiteral("Couldn’t move post: Supabase returned HTTP 500."));
        QVERIFY(model->isError());
    }

    void titleEditedInTwoPlaces() {
        const auto first = f.model(f.proxy.url());
        const auto second = f.model();
        TestTask::await(first->refreshStreamSettings());
        TestTask::await(second->refreshStreamSettings());
        QVERIFY(first->streamSettingsLoaded());

        // No title row yet: the first save creates it.
        first->beginStreamTitleEdit();
        // The characters +, &, = and % have a meaning of their own in a url, so the title has to
        // come back unchanged by any encoding on the way.
        first->setStreamTitle(QStringLiteral("C++ & friends = 100%"));
        TestTask::await(first->saveStreamTitle());
        QCOMPARE(first->streamSettingsNotice(), QString());
        QCOMPARE(first->streamTitle(), QStringLiteral("C++ & friends = 100%"));

        // Both models read the saved title again, so both edits start from the same text.
        TestTask::await(first->refreshStreamSettings());
        TestTask::await(second->refreshStreamSettings());
        first->beginStreamTitleEdit();
        second->beginStreamTitleEdit();
        first->setStreamTitle(QStringLiteral("First's title"));
        second->setStreamTitle(QStringLiteral("Second's title"));
        // While the user types, reads leave the title alone.
        TestTask::await(second->refreshStreamSettings());
        QCOMPARE(second->streamTitle(), QStringLiteral("Second's title"));

        TestTask::await(first->saveStreamTitle());
        // The stored title is no longer the one this edit began with, so the save does not
        // overwrite it. The model takes over the first title, ends the edit and says why.
        TestTask::await(second->saveStreamTitle());
        QCOMPARE(first->streamSettingsNotice(), QString());
        QCOMPARE(second->streamSettingsNotice(),
                 QStringLiteral("Updated by someone else. Please edit the latest title."));
        QCOMPARE(second->streamTitle(), QStringLiteral("First's title"));
        QVERIFY(!second->isEditingStreamTitle());

        // Editing and restoring the text writes nothing and ends the edit.
        f.proxy.clearRequests();
        first->beginStreamTitleEdit();
        first->setStreamTitle(QStringLiteral("changed"));
        // Back to the title the edit started with, so there is nothing to save and the proxy
        // should see no requests but reads.
        first->setStreamTitle(QStringLiteral("First's title"));
        TestTask::await(first->saveStreamTitle());
        QVERIFY(!first->isEditingStreamTitle());
        for (const Request& r : f.proxy.requests())
            QCOMPARE(r.method, QByteArray("GET"));
    }

    void readyWaitsForTheTitleSave() {
        const auto model = f.model(f.proxy.url());
        TestTask::await(model->refreshStreamSettings());
        const bool wasReady = model->isStreamReady();
        f.forwardAll([](const Request& r, Answer& a) {
            // The & after the key keeps stream_title_ready out of the match, so the title's write
            // is delayed and the ready flag's is not.
            if (r.method == "PATCH" && r.query().contains("stream_title&"))
                a.delayMs = 300;
        });
        model->beginStreamTitleEdit();
        model->setStreamTitle(model->streamTitle() + QStringLiteral(" (live)"));
        bool saved = false;
        bool toggled = false;
        QList<QByteArray> order;
        auto save = [&]() -> QCoro::Task<> {
            co_await model->saveStreamTitle();
            saved = true;
        };
        auto toggle = [&]() -> QCoro::Task<> {
            co_await model->toggleStreamReady();
            toggled = true;
        };
        // Both are started without waiting, so the toggle meets a title save that is still under
        // way and has to let it finish first.
        save();
        toggle();
        QVERIFY(model->isSavingStreamSettings());
        // The toggle waits in steps of the manual clock while the delayed answer takes real time,
        // so the loop moves both on: advance for the clock, qWait for the event loop.
        while (!toggled) {
            f.clock.advance(AppModel::readyWaitMs);
            QTest::qWait(10);
        }
        QVERIFY(saved);
        QCOMPARE(model->isStreamReady(), !wasReady);
        QStringList writes;
        for (const Request& r : f.proxy.requests()) {
            if (r.method == "PATCH" || r.method == "POST")
                writes << QString::fromUtf8(
                    QJsonDocument::fromJson(r.body).object().value("key").toString().toUtf8());
        }
        // Earlier writes do not matter here; the last two have to be the title and then the ready
        // flag.
        QCOMPARE(writes.mid(writes.size() - 2),
                 QStringList({"stream_title", "stream_title_ready"}));
    }

    // A settings read that began before a write carries the old flag. Applied after the toggle, it
    // would switch the display back, so the model discards it.
    void settingsReadStartedBeforeAWriteIsDropped() {
        const auto model = f.model(f.proxy.url());
        TestTask::await(model->refreshStreamSettings());
        const bool ready = model->isStreamReady();
        f.forwardAll([](const Request& r, Answer& a) {
            if (r.method == "GET" && r.path().endsWith("/plotboard-settings"))
                a.delayMs = 400;
        });
        bool read = false;
        auto refresh = [&]() -> QCoro::Task<> {
            co_await model->refreshStreamSettings();
            read = true;
        };
        refresh(); // reads the old flag, answered late
        f.forwardAll();
        TestTask::await(model->toggleStreamReady());
        QCOMPARE(model->isStreamReady(), !ready);
        QTRY_VERIFY_WITH_TIMEOUT(read, 5000);
        QCOMPARE(model->isStreamReady(), !ready); // the stale read was thrown away
    }

    void assignment() {
        const auto model = f.model();
        TestTask::await(model->loadPosts(true, false));
        model->choosePerson(QStringLiteral("Calum"));
        QCOMPARE(QSettings().value(AppModel::settingsPersonKey).toString(),
                 QStringLiteral("Calum"));
        model->assignSelectedPerson(*model->post(4));
        // post() is asked again on each try, because the assignment appears only once the rows
        // have been updated.
        QTRY_VERIFY_WITH_TIMEOUT(model->post(4)->users == std::optional<QString>("calum"), 10000);
        model->assignSelectedPerson(*model->post(5));
        QTRY_VERIFY_WITH_TIMEOUT(model->post(5)->users == std::optional<QString>("calum"), 10000);
        // A person is on one post at a time: assigning post 5 took Calum off post 4. The setting
        // holds the name as chosen, the posts hold it in lower case.
        QVERIFY(!model->post(4)->users);

        // Other never assigns.
        model->choosePerson(QStringLiteral("Other"));
        model->assignSelectedPerson(*model->post(1));
        QTest::qWait(100);
        QVERIFY(!model->post(1)->users);
    }

    // Two posts opened in quick succession: the host ends on the second only, even though the
    // first assignment is still being written when the second is asked for.
    void quickAssignmentsEndOnTheLastPost() {
        const auto model = f.model();
        TestTask::await(model->loadPosts(true, false));
        model->choosePerson(QStringLiteral("Brix"));
        // Started without waiting in between, so the assignments overlap. The backend is read
        // afterwards to show that posts 1 and 2 did not keep the name.
        model->assignSelectedPerson(*model->post(1));
        model->assignSelectedPerson(*model->post(2));
        model->assignSelectedPerson(*model->post(4));
        QTRY_VERIFY_WITH_TIMEOUT(model->post(4)->users == std::optional<QString>("brix"), 10000);
        const QJsonArray rows = f.read("/rest/v1/sms?select=id,users&users=eq.brix");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().toObject().value("id").toInteger(), 4);
        model->choosePerson(QStringLiteral("Other"));
        // Clears post 4 again so that the tests that follow find it unassigned.
        f.write("PATCH", "/rest/v1/sms?id=eq.4", "{\"users\":null}");
    }

    void postIsAssigned_data() {
        QTest::addColumn<std::optional<QString>>("users");
        QTest::addColumn<bool>("brix");
        QTest::addColumn<bool>("calum");
        // The text is split at commas, the pieces are trimmed and compared without regard to case,
        // and empty pieces are skipped: " Brix , calum,," holds both names.
        QTest::newRow("padded and empty pieces")
            << std::optional<QString>(" Brix , calum,,") << true << true;
        // A piece has to be the whole name; bri does not count as brix.
        QTest::newRow("prefix only") << std::optional<QString>("bri,calu") << false << false;
        QTest::newRow("empty") << std::optional<QString>("") << false << false;
        QTest::newRow("absent") << std::optional<QString>() << false << false;
    }

    void postIsAssigned() {
        QFETCH(std::optional<QString>, users);
        QFETCH(bool, brix);
        QFETCH(bool, calum);
        PlotboardPost post;
        post.users = users;
        QCOMPARE(AppModel::postIsAssigned(post, "brix"), brix);
        QCOMPARE(AppModel::postIsAssigned(post, "calum"), calum);
    }

    void articles() {
        const auto model = f.model(f.proxy.url());
        TestTask::await(model->loadPosts(true, false));
        // Copies, so the test keeps valid posts whatever later happens to the model's rows.
        const PlotboardPost two = *model->post(2);
        const PlotboardPost three = *model->post(3);
        QVERIFY(!model->prepareArticleReader(*model->post(1))); // no article
        QVERIFY(!model->readingArticle());
        QVERIFY(!model->selectedPostID());

        // The reader opens at once, before any text is asked for; it fetches the text itself.
        f.proxy.clearRequests();
        QVERIFY(model->prepareArticleReader(two));
        QCOMPARE(model->readingArticle(), std::optional<PlotboardPost>(two));
        QCOMPARE(model->selectedPostID(), std::optional<qint64>(2));
        // Counts text reads since the last clearRequests, which shows whether a text came from the
        // backend or from the cache.
        const auto reads = [&] {
            int n = 0;
            for (const Request& r : f.proxy.requests())
                n += isArticleRead(r);
            return n;
        };
        QCOMPARE(reads(), 0);
        const std::optional<ArticleText> fetched =
            TestTask::await(model->fetchArticleText(*two.articleID));
        QVERIFY(fetched && !fetched->bodyText.isEmpty());
        QCOMPARE(TestTask::await(model->fetchArticleText(*two.articleID)), fetched);
        QCOMPARE(reads(), 1); // the second came from the cache
        QCOMPARE(model->cachedArticleText(*two.articleID), fetched);

        // The button's "Loading summary…" follows the latest fetch; an older one ending later
        // leaves it alone, and its text still lands in the cache.
        f.forwardAll([](const Request& r, Answer& a) {
            // Article three's id ends in a3 and is written in capitals in the query, so this
            // delays its text and not that of other articles.
            if (isArticleRead(r) && r.query().contains("A3"))
                a.delayMs = 400;
        });
        model->setReadingArticle(std::nullopt);
        bool firstDone = false;
        auto first = [&]() -> QCoro::Task<> {
            co_await model->fetchArticleText(*three.articleID);
            firstDone = true;
        };
        first();
        QCOMPARE(model->loadingArticleID(), three.articleID);
        PlotboardPost four = two;
        four.articleID = QUuid::createUuid(); // an article the backend does not have
        // The task has begun before it is awaited, so the next line can already see that loading
        // has passed to the newer article.
        auto second = model->fetchArticleText(*four.articleID);
        QCOMPARE(model->loadingArticleID(), four.articleID);
        QVERIFY(!TestTask::await(std::move(second)));
        QVERIFY(!model->loadingArticleID());
        // An empty result is not cached, so a missing article does not count as one whose text is
        // known.
        QVERIFY(!model->hasCachedArticleText(*four.articleID));
        // The older fetch ends last. It must not bring the loading mark back, but its text is
        // still worth keeping.
        QTRY_VERIFY_WITH_TIMEOUT(firstDone, 5000);
        QVERIFY(!model->loadingArticleID());
        QVERIFY(model->hasCachedArticleText(*three.articleID));

        // A reader on an article the backend does not have still opens (it says so itself);
        // the status line is left alone.
        QVERIFY(model->prepareArticleReader(four));
        QCOMPARE(model->readingArticle(), std::optional<PlotboardPost>(four));
        QVERIFY(!model->isError());

        // Collapsing closes the reader as well.
        model->setExpanded(false);
        QVERIFY(!model->readingArticle());
    }
};

QTEST_GUILESS_MAIN(TestAppModel)
#include "tst_appmodel.moc"
