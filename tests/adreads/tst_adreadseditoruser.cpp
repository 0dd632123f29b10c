/*
 * Drives a running application through its ad-read panel and checks each change in up to three
 * places: the rows read back from the backend, the tracker model, and the items shown on screen.
 * The slots share one application and one backend and run in the order they are declared, so each
 * starts from what the one before left. The first turns six reads into seven, the later ones
 * rename and rewrite that same read, and the last removes it again. Moving a slot or running one
 * alone therefore breaks its assumptions. The helpers look items up by object name on every call,
 * which lets them be polled while the panel changes.
 */
#include "adreadpanelhandler.h"
#include "adreadtrackermodel.h"
#include "appdelegate.h"
#include "appdriver.h"
#include "awaittask.h"

#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

// Brix keeps the sponsors' reads from the ad-read panel: "Edit reads…" lists them; a read is
// added by typing and clicking, edited, and removed after a confirmation. Each change is on the
// backend at once, in the day's order here, and in every other copy.
class TestAdReadsEditorUser : public QObject {
    Q_OBJECT

    AppDriver m_app;

    QQuickWindow* panel() { return m_app.adReadPanel(); }
    AdReadTrackerModel* tracker() { return m_app.delegate()->adReadTracker(); }

    // The reads as the backend stored them.
    QJsonArray stored() {
        // The fixed order by id matters: saysWhatIsWrongAsThePersonTypes compares two whole
        // arrays, which would differ if the same rows came back in another order.
        return m_app.read("/rest/v1/ad_read_content?select=id,company,content,color&order=id");
    }
    // Reads the backend afresh on each call, so it can be polled. The company must match exactly:
    // once a read is renamed, its old name finds nothing.
    QJsonObject storedRead(const QString& company) {
        for (const QJsonValue& read : stored()) {
            if (read["company"].toString() == company)
                return read.toObject();
        }
        // An empty object stands for "no such read"; the tests use isEmpty() on it to wait for a
        // row to appear or to go.
        return {};
    }

    QQuickItem* inPanel(const QString& objectName) { return m_app.find(objectName, panel()); }

    // The editor's list entry of a company, and one of its buttons.
    QQuickItem* entryButton(const QString& company, const QString& button) {
        // The buttons have the same object name in each entry, so the search starts at the
        // company's text, climbs to the entry around it and looks for the button inside that
        // entry.
        for (QQuickItem* text : m_app.shown(QStringLiteral("adReadEditorCompany"), panel())) {
            if (text->property("text").toString() != company)
                continue;
            QQuickItem* entry = text;
            // A prefix is compared, so whatever follows it in an entry's name does not matter. The
            // climb goes by visual parents and ends at null if no entry encloses the text.
            while (entry && !entry->objectName().startsWith(u"adReadEditorEntry"))
                entry = entry->parentItem();
            if (!entry)
                return nullptr;
            // findChildren follows QObject ownership and also returns hidden items, hence the
            // isShown() check: a button that exists but can't be clicked does not count.
            for (QQuickItem* child : entry->findChildren<QQuickItem*>()) {
                if (child->objectName() == button && m_app.isShown(child))
                    return child;
            }
        }
        return nullptr;
    }

    // The day's queue in the panel, as the person reads it.
    QStringList queue() {
        QStringList companies;
        // Goes by the model's count and adds one string per index, so a position in the result is
        // also the number in the entry's object name.
        for (int i = 0; i < tracker()->count(); ++i) {
            QString company;
            if (QQuickItem* entry =
                    m_app.find(QStringLiteral("adReadQueueEntry%1").arg(i), panel())) {
                for (QQuickItem* item : entry->findChildren<QQuickItem*>()) {
                    if (item->objectName() == u"queueCompany")
                        company = item->property("text").toString();
                }
            }
            // An entry that is not shown adds an empty string instead of being skipped; otherwise
            // the later positions would shift and editsARead would click the wrong entry.
            companies << company;
        }
        return companies;
    }

    // Can be called whether or not the sheet is already open, as tests that end with the form's
    // Cancel leave it open. True means the list with its add button is showing, not the form.
    bool openEditor() {
        if (!m_app.find(QStringLiteral("adReadEditorSheet"), panel())) {
            QQuickItem* button = inPanel(QStringLiteral("editAdReadsButton"));
            if (!button)
                return false;
            m_app.click(button);
        }
        return AppDriver::waitFor(
            [&] { return m_app.find(QStringLiteral("addAdReadButton"), panel()) != nullptr; });
    }

    // False both when the field is not shown and when replacing its text fails, so a QVERIFY
    // around it catches either.
    bool type(const QString& field, const QString& text) {
        QQuickItem* item = inPanel(field);
        return item && m_app.replaceText(item, text);
    }

    // Also false when there is no save button at all, so the answer says something about the input
    // only once the form is open. The tests wait for the company field first.
    bool saveEnabled() {
        QQuickItem* save = inPanel(QStringLiteral("adReadFormSave"));
        return save && save->isEnabled();
    }

private slots:
    // Six reads are the starting point for the counts in the tests below. The panel must also have
    // finished sliding, so that the first click meets it at rest.
    void initTestCase() {
        QVERIFY2(m_app.start(), qPrintable(m_app.error()));
        QVERIFY(AppDriver::waitFor([&] { return tracker()->count() == 6; }));
        QVERIFY(AppDriver::waitFor([&] {
            return panel() && panel()->isVisible() && !m_app.delegate()->adReads()->isSliding();
        }));
    }

    void addsAReadByTypingAndClicking() {
        QVERIFY(openEditor());
        // The editor lists all six reads, whatever the state of the day's queue.
        QCOMPARE(m_app.shown(QStringLiteral("adReadEditorCompany"), panel()).size(), 6);
        m_app.click(inPanel(QStringLiteral("addAdReadButton")));
        QVERIFY(AppDriver::waitFor([&] { return inPanel(QStringLiteral("adReadCompanyField")); }));
        // Nothing typed yet: nothing to say, nothing to save.
        QVERIFY(!saveEnabled());
        // An empty form blocks saving without a complaint; a problem is shown for wrong input, not
        // for missing input.
        QVERIFY(!inPanel(QStringLiteral("adReadFormProblem")));

        // The spaces around the name are deliberate: the stored read is looked up below without
        // them, which fails unless the form trims.
        QVERIFY(type(QStringLiteral("adReadCompanyField"), QStringLiteral("  Brightside Bank ")));
        QVERIFY(type(QStringLiteral("adReadContentField"),
                     QStringLiteral("Brightside Bank keeps your savings growing.")));
        // The colour field has not been touched yet, so the form must open with a colour that is
        // acceptable as it stands.
        QVERIFY(saveEnabled());
        // A colour is "#RRGGBB": anything else is said as it is typed, and can't be saved.
        QVERIFY(type(QStringLiteral("adReadColorField"), QStringLiteral("#12345")));
        QVERIFY(m_app.waitForText(QStringLiteral("A colour is # and six hex digits, like #2563EB."),
                                  5000, panel()));
        QVERIFY(!saveEnabled());
        // Picking a swatch overwrites the invalid text, which has to clear the problem as well.
        m_app.click(inPanel(QStringLiteral("adReadSwatch3")));
        QTRY_COMPARE(inPanel(QStringLiteral("adReadColorField"))->property("text").toString(),
                     QStringLiteral("#2563EB"));
        QVERIFY(!inPanel(QStringLiteral("adReadFormProblem")));
        // Typed in small letters so that the capitals found in the stored row show the conversion.
        QVERIFY(type(QStringLiteral("adReadColorField"), QStringLiteral("#0ea5e9")));
        QVERIFY(saveEnabled());
        m_app.screenshot(QStringLiteral("adreads-editor-new"), panel());
        m_app.click(inPanel(QStringLiteral("adReadFormSave")));

        // Stored at once, trimmed, the colour in capitals; back in the list, and in the day's
        // order where the order's rules put it (RUZI still first).
        QVERIFY(AppDriver::waitFor([&] { return !storedRead("Brightside Bank").isEmpty(); }));
        const QJsonObject read = storedRead("Brightside Bank");
        QCOMPARE(read["content"].toString(),
                 QStringLiteral("Brightside Bank keeps your savings growing."));
        QCOMPARE(read["color"].toString(), QStringLiteral("#0EA5E9"));
        QVERIFY(m_app.waitForText(QStringLiteral("Read added."), 5000, panel()));
        // Finding the entry's edit button shows two things: the form has given way to the list,
        // and the list holds the new read.
        QVERIFY(
            AppDriver::waitFor([&] { return entryButton("Brightside Bank", "editAdReadButton"); }));
        QVERIFY(AppDriver::waitFor([&] { return tracker()->count() == 7; }));
        // Compares with the order worked out for the current date key instead of a fixed position.
        // This test sets no clock, so the new read's place may differ from day to day.
        QVERIFY(tracker()->adReads() == tracker()->dailyAdReads(tracker()->dateKey()));
        QCOMPARE(tracker()->adReads().first().company, QStringLiteral("RUZI"));
        m_app.screenshot(QStringLiteral("adreads-editor-added"), panel());
        m_app.click(inPanel(QStringLiteral("adReadEditorDone")));
        QVERIFY(AppDriver::waitFor([&] { return !inPanel(QStringLiteral("adReadEditorSheet")); }));
        QVERIFY(AppDriver::waitFor([&] { return queue().contains("Brightside Bank"); }));
    }

    // Over-long texts are said as they are typed; Cancel leaves the backend as it was.
    void saysWhatIsWrongAsThePersonTypes() {
        // Taken before the form opens and compared at the end, so a write made anywhere in between
        // would show.
        const QJsonArray before = stored();
        QVERIFY(openEditor());
        m_app.click(inPanel(QStringLiteral("addAdReadButton")));
        QVERIFY(AppDriver::waitFor([&] { return inPanel(QStringLiteral("adReadCompanyField")); }));
        // 81 characters, one more than the 80 that the message allows.
        QVERIFY(type(QStringLiteral("adReadCompanyField"), QString(81, u'x')));
        // Valid content leaves the company as the one reason why saving is blocked.
        QVERIFY(type(QStringLiteral("adReadContentField"), QStringLiteral("Some text")));
        QVERIFY(m_app.waitForText(QStringLiteral("A company can be at most 80 characters long."),
                                  5000, panel()));
        QVERIFY(!saveEnabled());
        // Return saves only what can be saved.
        QVERIFY(type(QStringLiteral("adReadCompanyField"), QString(81, u'x')));
        // Return must neither store the over-long name nor close the form: the next line still
        // types into it, and the final comparison covers the backend.
        m_app.pressKey(Qt::Key_Return);
        // Blanks alone count as nothing typed: saving is off, but no problem is shown, as in the
        // untouched form.
        QVERIFY(type(QStringLiteral("adReadCompanyField"), QStringLiteral("   ")));
        QVERIFY(!saveEnabled());
        QVERIFY(!inPanel(QStringLiteral("adReadFormProblem")));
        m_app.click(inPanel(QStringLiteral("adReadFormCancel")));
        QVERIFY(AppDriver::waitFor([&] { return inPanel(QStringLiteral("addAdReadButton")); }));
        QCOMPARE(stored(), before);
    }

    // Works on the read that addsAReadByTypingAndClicking stored, and leaves it under a shorter
    // name as the panel's current read. The next test needs both.
    void editsARead() {
        QVERIFY(openEditor());
        // Kept to show later that the same row was changed, not deleted and inserted again under a
        // new id.
        const qint64 id = storedRead("Brightside Bank")["id"].toInteger();
        QQuickItem* edit = entryButton("Brightside Bank", "editAdReadButton");
        QVERIFY(edit);
        m_app.click(edit);
        QVERIFY(AppDriver::waitFor([&] { return inPanel(QStringLiteral("adReadCompanyField")); }));
        // The form must open filled with the stored values, including the trimmed name and the
        // capitalised colour.
        QCOMPARE(inPanel(QStringLiteral("adReadCompanyField"))->property("text").toString(),
                 QStringLiteral("Brightside Bank"));
        QCOMPARE(inPanel(QStringLiteral("adReadColorField"))->property("text").toString(),
                 QStringLiteral("#0EA5E9"));
        QVERIFY(type(QStringLiteral("adReadContentField"), QStringLiteral("Bank on Brightside.")));
        m_app.click(inPanel(QStringLiteral("adReadSwatch4")));
        QVERIFY(type(QStringLiteral("adReadCompanyField"), QStringLiteral("Brightside")));
        // This time the form is saved from the keyboard, without clicking its save button.
        m_app.pressKey(Qt::Key_Return);

        QVERIFY(AppDriver::waitFor([&] { return !storedRead("Brightside").isEmpty(); }));
        const QJsonObject read = storedRead("Brightside");
        QCOMPARE(read["id"].toInteger(), id);
        QCOMPARE(read["content"].toString(), QStringLiteral("Bank on Brightside."));
        QCOMPARE(read["color"].toString(), QStringLiteral("#7C3AED"));
        // Still seven: the rename added no second row.
        QCOMPARE(stored().size(), 7);
        QVERIFY(m_app.waitForText(QStringLiteral("Read saved."), 5000, panel()));
        m_app.click(inPanel(QStringLiteral("adReadEditorDone")));

        // The panel shows it: its queue entry makes it the current read.
        QVERIFY(AppDriver::waitFor([&] { return queue().contains("Brightside"); }));
        // The position in the queue gives the object name: a read at position 3 is
        // adReadQueueEntry3.
        m_app.click(m_app.find(
            QStringLiteral("adReadQueueEntry%1").arg(queue().indexOf("Brightside")), panel()));
        QTRY_COMPARE(inPanel(QStringLiteral("currentAdReadCompany"))->property("text").toString(),
                     QStringLiteral("Brightside"));
        QCOMPARE(inPanel(QStringLiteral("currentAdReadContent"))->property("text").toString(),
                 QStringLiteral("Bank on Brightside."));
    }

    // Another copy reads what this one wrote; what another copy writes reaches this panel over
    // the live feed, with nothing clicked.
    void changesReachEveryCopy() {
        // A second model in the same process plays the other copy. It loads its catalogue from the
        // backend, so it can find the edit only if that was really stored.
        AdReadTrackerModel other;
        TestTask::await(other.loadCatalog());
        QVERIFY(std::any_of(other.catalog().cbegin(), other.catalog().cend(), [](const AdRead& r) {
            return r.company == u"Brightside" && r.content == u"Bank on Brightside.";
        }));

        const QByteArray id = QByteArray::number(storedRead("Brightside")["id"].toInteger());
        // Written straight to the backend, past this application's model and panel. 204 is HTTP's
        // "No Content", the success answer expected here.
        QCOMPARE(m_app.write("PATCH", "/rest/v1/ad_read_content?id=eq." + id,
                             R"({"content":"Brightside, from another copy."})"),
                 204);
        // Relies on editsARead having made this read the current one. The ten seconds leave room
        // for the change to travel through the backend.
        QTRY_COMPARE_WITH_TIMEOUT(
            inPanel(QStringLiteral("currentAdReadContent"))->property("text").toString(),
            QStringLiteral("Brightside, from another copy."), 10000);
        QCOMPARE(inPanel(QStringLiteral("currentAdReadCompany"))->property("text").toString(),
                 QStringLiteral("Brightside"));
    }

    // A read another copy removed while this one edits it: saving says so and stores nothing.
    void savingAReadAnotherCopyRemovedSaysSo() {
        // Inserted behind the application's back, so its entry has to reach the open editor
        // without a click; hence the wait before the edit button is used.
        QCOMPARE(
            m_app.write(
                "POST", "/rest/v1/ad_read_content",
                "{\"company\":\"Fleeting\",\"content\":\"Here and gone.\",\"color\":\"#DC2626\"}"),
            201);
        QVERIFY(openEditor());
        QVERIFY(AppDriver::waitFor([&] { return entryButton("Fleeting", "editAdReadButton"); }));
        m_app.click(entryButton("Fleeting", "editAdReadButton"));
        QVERIFY(AppDriver::waitFor([&] { return inPanel(QStringLiteral("adReadCompanyField")); }));
        // The id has to be read before the delete, as the lookup by company finds nothing
        // afterwards.
        const QByteArray id = QByteArray::number(storedRead("Fleeting")["id"].toInteger());
        // Deleted while the form is open, so the save below addresses a row that no longer exists.
        QCOMPARE(m_app.write("DELETE", "/rest/v1/ad_read_content?id=eq." + id, {}), 204);
        QVERIFY(type(QStringLiteral("adReadContentField"), QStringLiteral("Still here?")));
        m_app.click(inPanel(QStringLiteral("adReadFormSave")));
        QVERIFY(m_app.waitForText(QStringLiteral("Couldn’t save the read: That read is no longer "
                                                 "there. Another copy may have removed it."),
                                  5000, panel()));
        // A save that inserted the missing row again would fail here, and the count would be eight
        // instead of seven.
        QVERIFY(storedRead("Fleeting").isEmpty());
        QCOMPARE(stored().size(), 7);
        m_app.click(inPanel(QStringLiteral("adReadFormCancel")));
        QVERIFY(AppDriver::waitFor([&] { return !entryButton("Fleeting", "editAdReadButton"); }));
    }

    // Goes through the question twice, first cancelling and then confirming, so that both answers
    // are checked on the same read.
    void removingAReadAsksFirst() {
        QVERIFY(openEditor());
        QQuickItem* remove = entryButton("Brightside", "removeAdReadButton");
        QVERIFY(remove);
        m_app.click(remove);
        QVERIFY(m_app.waitForText(QStringLiteral("Remove “Brightside”?"), 5000, panel()));
        m_app.screenshot(QStringLiteral("adreads-editor-remove"), panel());
        m_app.click(inPanel(QStringLiteral("removeAdReadCancel")));
        QVERIFY(m_app.waitUntilGone(QStringLiteral("Remove “Brightside”?"), 5000, panel()));
        // Checked after the question has gone, so the cancelled removal has had its chance to do
        // harm.
        QVERIFY(!storedRead("Brightside").isEmpty());

        m_app.click(entryButton("Brightside", "removeAdReadButton"));
        QVERIFY(AppDriver::waitFor([&] { return inPanel(QStringLiteral("removeAdReadConfirm")); }));
        m_app.click(inPanel(QStringLiteral("removeAdReadConfirm")));
        QVERIFY(AppDriver::waitFor([&] { return storedRead("Brightside").isEmpty(); }));
        // Back to the six reads that initTestCase found.
        QCOMPARE(stored().size(), 6);
        QVERIFY(m_app.waitForText(QStringLiteral("Read removed."), 5000, panel()));
        QVERIFY(AppDriver::waitFor([&] { return !entryButton("Brightside", "editAdReadButton"); }));
        QVERIFY(AppDriver::waitFor([&] { return tracker()->count() == 6; }));
        m_app.click(inPanel(QStringLiteral("adReadEditorDone")));
        QVERIFY(AppDriver::waitFor([&] { return !queue().contains("Brightside"); }));
    }
};

// The macro creates the application object before the test object, so m_app is built with one in
// place. The class has Q_OBJECT in a .cpp file, which is why the moc output is included below.
QTEST_MAIN(TestAdReadsEditorUser)
#include "tst_adreadseditoruser.moc"
