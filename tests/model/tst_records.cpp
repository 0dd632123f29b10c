/*
 * Checks the value types of the model: how posts, rows, drop slots and page submissions compare,
 * how posts and rows hash, how a person is read from text, and which message each error shows. The
 * post tests start from one fully filled sample and change a copy of it, so a failure points to
 * the field that was changed. Equality and hashing are tested together because QSet and
 * std::unordered_set need equal values to have equal hashes. The error tests go through both the
 * error's own text and localizedDescription, which also has to cope with exceptions of other
 * types.
 */
#include "decodingerror.h"
#include "griddropslot.h"
#include "pagesubmission.h"
#include "plotboarderror.h"
#include "plotboardpost.h"
#include "plotboardrow.h"
#include "settingsperson.h"

#include <QSet>
#include <QTest>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <unordered_set>

using PostChange = std::function<void(PlotboardPost&)>;
// These let the types be columns in a Qt Test table, where values are stored by metatype. The
// macro has to be used outside any namespace, so it comes before the unnamed one.
Q_DECLARE_METATYPE(PostChange)
Q_DECLARE_METATYPE(std::optional<SettingsPerson>)
Q_DECLARE_METATYPE(PlotboardError)

namespace {

// The values are matched to the fields by position, so reordering the members of PlotboardPost
// would change or break this list. The optional fields are filled in, so that resetting one in a
// test is a real change. The fixed UUID keeps the sample the same on each call.
PlotboardPost samplePost() {
    return {7,
            QUrl(QStringLiteral("https://cdn.example/a.jpg")),
            QUrl(QStringLiteral("https://example.com/story")),
            QStringLiteral("brix"),
            QStringLiteral("A"),
            2,
            1.5,
            QStringLiteral("top"),
            QStringLiteral("article"),
            QStringLiteral("Some text"),
            QUuid(QStringLiteral("{8d3c1f3e-2a4b-4c5d-9e6f-7a8b9c0d1e2f}")),
            QStringLiteral("Title"),
            QStringLiteral("Description"),
            {QStringLiteral("Ada"), QStringLiteral("Grace")}};
}

} // namespace

class TestRecords : public QObject {
    Q_OBJECT

private slots:
    void postDiffersInAnyField_data() {
        QTest::addColumn<PostChange>("change");
        // Turns the lambda into a PostChange before it is streamed. Qt Test checks a value's type
        // against its column, and a bare lambda has a type of its own.
        const auto row = [](const char* name, PostChange change) {
            QTest::newRow(name) << change;
        };
        row("id", [](PlotboardPost& p) { p.id = 8; });
        row("imageURL absent", [](PlotboardPost& p) { p.imageURL.reset(); });
        row("imageURL other", [](PlotboardPost& p) { p.imageURL = QUrl("https://cdn.example/b"); });
        row("destinationURL", [](PlotboardPost& p) { p.destinationURL = QUrl("https://e.com/x"); });
        row("users absent", [](PlotboardPost& p) { p.users.reset(); });
        // An optional that holds a null string, unlike the row above where the optional holds
        // nothing. Both are compared with the sample only, not with each other.
        row("users empty", [](PlotboardPost& p) { p.users = QString(); });
        row("rowLabel", [](PlotboardPost& p) { p.rowLabel = QStringLiteral("B"); });
        row("rowPosition", [](PlotboardPost& p) { p.rowPosition = 3; });
        // Goes from 1.5 to 1.25, which share the whole part 1, so a comparison or hash that cut
        // the number to an integer would miss the change.
        row("location", [](PlotboardPost& p) { p.location = 1.25; });
        row("gridSection only", [](PlotboardPost& p) { p.gridSection = QStringLiteral("bottom"); });
        row("gridSection absent", [](PlotboardPost& p) { p.gridSection.reset(); });
        row("type", [](PlotboardPost& p) { p.type = QStringLiteral("text"); });
        row("textContent", [](PlotboardPost& p) { p.textContent = QStringLiteral("Other"); });
        row("articleID", [](PlotboardPost& p) { p.articleID = QUuid::createUuid(); });
        row("articleTitle", [](PlotboardPost& p) { p.articleTitle.reset(); });
        row("articleDescription", [](PlotboardPost& p) { p.articleDescription = QString(); });
        // The same two names in another order, so a hash that merely added up the hashes of the
        // names would fail here.
        row("authors order",
            [](PlotboardPost& p) { std::swap(p.articleAuthors[0], p.articleAuthors[1]); });
        // An extra empty name leaves the joined text "AdaGrace" as it was. The number of authors
        // has to count too.
        row("authors extra", [](PlotboardPost& p) { p.articleAuthors.append(QString()); });
        // One author whose name is the two sample names run together, which catches a hash that
        // feeds in the names without marking where each ends.
        row("authors joined",
            [](PlotboardPost& p) { p.articleAuthors = {QStringLiteral("AdaGrace")}; });
    }

    // Applies one change to a copy and expects the operators, both hash functions and QSet to tell
    // it from the sample.
    void postDiffersInAnyField() {
        QFETCH(PostChange, change);
        const PlotboardPost base = samplePost();
        PlotboardPost changed = base;
        change(changed);
        QVERIFY(!(changed == base));
        QVERIFY(changed != base);
        // Unequal values may share a hash in general. Requiring a difference here shows that the
        // changed field goes into the hash at all.
        QVERIFY(qHash(changed) != qHash(base));
        QVERIFY(std::hash<PlotboardPost>()(changed) != std::hash<PlotboardPost>()(base));
        QCOMPARE(QSet<PlotboardPost>({base, changed}).size(), 2);
    }

    // 0.0 and -0.0 compare equal but differ in their sign bit. A hash over the raw bytes of the
    // number would give equal posts different hashes, and a set could then hold both.
    void negativeZeroLocationIsEqualAndHashesAlike() {
        PlotboardPost positive = samplePost();
        positive.location = 0.0;
        PlotboardPost negative = positive;
        negative.location = -0.0;
        // Makes sure the sign was really stored; without it the comparisons below would prove
        // nothing.
        QVERIFY(std::signbit(negative.location));
        QCOMPARE(negative, positive);
        // The same seed goes to both calls, since hashes made with different seeds cannot be
        // compared.
        QCOMPARE(qHash(negative, 42), qHash(positive, 42));
        QCOMPARE(std::hash<PlotboardPost>()(negative), std::hash<PlotboardPost>()(positive));
        // The extra parentheses keep the preprocessor from taking the comma inside the braces as a
        // separator between macro arguments.
        QCOMPARE((std::unordered_set<PlotboardPost>{positive, negative}.size()), size_t(1));
    }

    void rowsCompareAllFields() {
        const PlotboardRow row{
            QStringLiteral("A"), QStringLiteral("Row A"), QString(), {samplePost()}};
        PlotboardRow otherPosts = row;
        // The difference lies in a field of a post inside the row, so comparing rows must compare
        // their posts in full. Writing to the copy detaches its list and leaves the original row
        // untouched.
        otherPosts.posts.first().gridSection.reset();
        PlotboardRow otherTitle = row;
        otherTitle.title = QStringLiteral("Openers");
        PlotboardRow same = row;

        QCOMPARE(same, row);
        QCOMPARE(qHash(same), qHash(row));
        QVERIFY(otherPosts != row);
        QVERIFY(qHash(otherPosts) != qHash(row));
        QVERIFY(otherTitle != row);
        // Four rows go in and three remain, because one of them equals the first.
        QCOMPARE(QSet<PlotboardRow>({row, same, otherPosts, otherTitle}).size(), 3);
    }

    void rowDefaultTitles() {
        QCOMPARE(PlotboardRow::defaultTitle(QStringLiteral("_ungrouped")),
                 QStringLiteral("Unsorted"));
        QCOMPARE(PlotboardRow::defaultTitle(QStringLiteral("B")), QStringLiteral("Row B"));
        // Only the exact lower-case id gets the special title. With a capital U it is treated as
        // an ordinary label and prefixed with "Row ".
        QCOMPARE(PlotboardRow::defaultTitle(QStringLiteral("_Ungrouped")),
                 QStringLiteral("Row _Ungrouped"));
    }

    void dropSlotsCompareFramesExactly() {
        // The two frames differ only in the last bits of x, so this passes only if the slot
        // compares coordinates exactly instead of relying on QRectF's operator.
        const GridDropSlot slot{QStringLiteral("A"), 3, QRectF(0.3, 10, 100, 40)};
        GridDropSlot nearly = slot;
        nearly.frame = QRectF(0.1 + 0.2, 10, 100, 40); // 0.30000000000000004
        QVERIFY(nearly.frame == slot.frame);           // Qt's own comparison is fuzzy
        QVERIFY(nearly != slot);

        GridDropSlot endSlot = slot;
        // A slot without a post id must differ from one with an id, even when the label and frame
        // are the same.
        endSlot.postID.reset();
        QVERIFY(endSlot != slot);
        QCOMPARE(GridDropSlot(slot), slot);
    }

    void settingsPersonFromRawValue_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<std::optional<SettingsPerson>>("person");
        QTest::newRow("Brix") << "Brix" << std::optional<SettingsPerson>(SettingsPerson::brix);
        QTest::newRow("Calum") << "Calum" << std::optional<SettingsPerson>(SettingsPerson::calum);
        QTest::newRow("Other") << "Other" << std::optional<SettingsPerson>(SettingsPerson::other);
        // This is what lowercasedName gives for the first person, yet it is not accepted as a raw
        // value. Matching is exact in case and spacing, and anything else gives an empty optional.
        QTest::newRow("lower case") << "brix" << std::optional<SettingsPerson>();
        QTest::newRow("upper case") << "CALUM" << std::optional<SettingsPerson>();
        QTest::newRow("padded") << " Brix" << std::optional<SettingsPerson>();
        QTest::newRow("empty") << "" << std::optional<SettingsPerson>();
        QTest::newRow("unknown") << "Nobody" << std::optional<SettingsPerson>();
    }

    void settingsPersonFromRawValue() {
        QFETCH(QString, raw);
        QFETCH(std::optional<SettingsPerson>, person);
        QCOMPARE(SettingsPerson::fromRawValue(raw), person);
        // When a person was found, converting back must return the text it was read from.
        if (person)
            QCOMPARE(person->rawValue(), raw);
    }

    void settingsPersonCases() {
        const QList<SettingsPerson> all = SettingsPerson::allCases();
        QCOMPARE(all.size(), 3);
        QStringList raw;
        QStringList lowered;
        for (SettingsPerson person : all) {
            raw << person.rawValue();
            lowered << person.lowercasedName();
        }
        // The order is part of the check, so moving an entry in allCases fails here.
        QCOMPARE(raw, QStringList({"Brix", "Calum", "Other"}));
        QCOMPARE(lowered, QStringList({"brix", "calum", "other"}));
        QCOMPARE(QSet<SettingsPerson>(all.cbegin(), all.cend()).size(), 3);
    }

    void errorDescriptions_data() {
        QTest::addColumn<PlotboardError>("error");
        QTest::addColumn<QString>("description");
        QTest::newRow("requestFailed 503")
            << PlotboardError::requestFailed(503) << "Supabase returned HTTP 503.";
        QTest::newRow("requestFailed 0")
            << PlotboardError::requestFailed(0) << "Supabase returned HTTP 0.";
        QTest::newRow("requestFailed negative")
            << PlotboardError::requestFailed(-1) << "Supabase returned HTTP -1.";
        // The number is written without digit grouping, as 1000000 and not 1,000,000. Zero and
        // negative codes are put into the sentence in the same way.
        QTest::newRow("requestFailed large")
            << PlotboardError::requestFailed(1000000) << "Supabase returned HTTP 1000000.";
        QTest::newRow("imageUploadRequestFailed 0") << PlotboardError::imageUploadRequestFailed(0)
                                                    << "The image upload service returned HTTP 0.";
        QTest::newRow("imageUploadRequestFailed 413")
            << PlotboardError::imageUploadRequestFailed(413)
            << "The image upload service returned HTTP 413.";
        QTest::newRow("appleScript")
            << PlotboardError::appleScript(
                   "Chrome has no open window. Open a Chrome window and try again.")
            << "Chrome has no open window. Open a Chrome window and try again.";
        // An empty message stays empty; no default text replaces it.
        QTest::newRow("appleScript empty") << PlotboardError::appleScript(QString()) << "";
        QTest::newRow("configurationMissing") << PlotboardError::configurationMissing()
                                              << "SupabaseConfig.plist is missing from the app.";
        QTest::newRow("configurationInvalid")
            << PlotboardError::configurationInvalid() << "The Supabase configuration is invalid.";
        QTest::newRow("invalidURL")
            << PlotboardError::invalidURL() << "That post does not contain a valid HTTPS link.";
        QTest::newRow("hydratedPostNotFound")
            << PlotboardError::hydratedPostNotFound()
            << "The link was hydrated, but the resulting post could not be found.";
        QTest::newRow("imageUploadFailed")
            << PlotboardError::imageUploadFailed()
            << "The image upload completed without returning a post.";
    }

    void errorDescriptions() {
        QFETCH(PlotboardError, error);
        QFETCH(QString, description);
        QCOMPARE(error.errorDescription(), description);
        // what() returns bytes, so the text is read back as UTF-8 before comparing.
        QCOMPARE(QString::fromUtf8(error.what()), description);
        // Thrown and caught as any exception, it still shows its own text.
        try {
            throw error;
        } catch (const std::exception& caught) {
            // The caught reference has the static type std::exception, so the text must be found
            // through the object's real type or its what().
            QCOMPARE(localizedDescription(caught), description);
        }
        // The overload for std::exception_ptr has to give the same text as the one taking a
        // reference.
        QCOMPARE(localizedDescription(std::make_exception_ptr(error)), description);
    }

    void otherErrorsShowTheirOwnDescription() {
        QCOMPARE(localizedDescription(std::runtime_error("The network connection was lost.")),
                 QStringLiteral("The network connection was lost."));
        // The decoding error's own text appears after a general introduction, unlike the
        // runtime_error above, whose text is shown unchanged.
        const DecodingError decoding(QStringLiteral("“body_text” is missing."));
        QCOMPARE(localizedDescription(decoding),
                 QStringLiteral("The data couldn’t be read: “body_text” is missing."));
        // An exception_ptr can hold a value that is no std::exception, here an int. There is no
        // what() to read, so a fixed sentence is expected.
        QCOMPARE(localizedDescription(std::make_exception_ptr(42)),
                 QStringLiteral("An unknown error occurred."));
    }

    void pageSubmissionStates() {
        using State = PageSubmission::State;
        QCOMPARE(State::failed("No link").message(), QStringLiteral("No link"));
        QVERIFY(State::failed("No link").isFailed());
        // The message takes part in the comparison, so two failures with different reasons are
        // different states.
        QVERIFY(State::failed("a") != State::failed("b"));
        QVERIFY(State::sending() != State::sent());
        QCOMPARE(State::sent().message(), QString());

        PageSubmission submission{QUuid::createUuid(), QStringLiteral("https://example.com"),
                                  State::sending()};
        PageSubmission retried = submission;
        retried.state = State::failed(QStringLiteral("Supabase returned HTTP 500."));
        // A copy with a new state keeps its identity although the two submissions are unequal.
        // Code that tracks a submission across a retry should therefore compare identities, not
        // whole values.
        QCOMPARE(retried.identity(), submission.identity());
        QVERIFY(retried != submission);
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
