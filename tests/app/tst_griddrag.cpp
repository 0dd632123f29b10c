/*
 * Checks how a dragged post and a pointer position turn into an insertion, and how the state of a
 * drag starts, changes and ends. One AppModel serves the whole class: it is loaded once from the
 * fixture's server and given fixed slots, and each test starts with editing on and no drag. The
 * expected results rest both on the slot rectangles and on the rows the posts have in the loaded
 * board.
 */
#include "appfixture.h"

// Data columns and QFETCH store values through Qt's metatype system, which has to know this type.
Q_DECLARE_METATYPE(std::optional<GridInsertion>)

namespace {

// Slots laid out as the grid would report them: row A's cards 1, 2, 3 and its end slot on one
// line, row B's card 4 and end slot below, then a stray slot of B naming post 2, and two
// overlapping slots.
QList<GridDropSlot> dropSlots() {
    // Cards are 100 wide with gaps of 10, so row A starts at x 0, 110, 220 and 330. A slot without
    // a post is a row's end. List order matters where slots overlap.
    return {{"A", 1, QRectF(0, 0, 100, 100)},     {"A", 2, QRectF(110, 0, 100, 100)},
            {"A", 3, QRectF(220, 0, 100, 100)},   {"A", std::nullopt, QRectF(330, 0, 100, 100)},
            {"B", 4, QRectF(0, 200, 100, 100)},   {"B", std::nullopt, QRectF(110, 200, 100, 100)},
            {"B", 2, QRectF(220, 200, 100, 100)}, {"B", std::nullopt, QRectF(500, 500, 100, 100)},
            {"A", 1, QRectF(550, 550, 100, 100)}};
}

// The second argument is the post to land in front of; nullopt means the end of the row.
std::optional<GridInsertion> at(const char* section, std::optional<qint64> before) {
    return GridInsertion{QString::fromLatin1(section), before};
}

} // namespace

// The pointer-to-insertion rule of the grid's drag and drop.
class TestGridDrag : public QObject {
    Q_OBJECT

    AppFixture f;
    // A pointer, because the model can be made only once the fixture has started. Declared after
    // the fixture, so it is destroyed first.
    std::unique_ptr<AppModel> m_model;

private slots:
    void initTestCase() {
        QVERIFY2(f.start(), qPrintable(f.server.error()));
        m_model = f.model();
        TestTask::await(m_model->loadPosts(true, false));
        m_model->setGridDropSlots(dropSlots());
    }

    void init() {
        // Editing comes on first, since a test may have left it off and drag updates are ignored
        // then.
        m_model->setEditingGrid(true);
        m_model->cancelGridDrag();
    }

    void insertion_data() {
        QTest::addColumn<qint64>("dragged");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<std::optional<GridInsertion>>("insertion");
        const std::optional<GridInsertion> none;
        // Card 2 spans x 110 to 210, with its middle at 160. At 150 post 1 would go in front of 2,
        // where it already is; at 190 it goes in front of the following card, 3.
        QTest::newRow("left half of the next card: no change")
            << qint64(1) << QPointF(150, 50) << none;
        QTest::newRow("right half of the next card") << qint64(1) << QPointF(190, 50) << at("A", 3);
        QTest::newRow("own card") << qint64(1) << QPointF(20, 50) << none;
        QTest::newRow("own card, last in row") << qint64(3) << QPointF(300, 50) << none;
        QTest::newRow("right half of the last card")
            << qint64(1) << QPointF(300, 50) << at("A", std::nullopt);
        QTest::newRow("left half of a card before") << qint64(3) << QPointF(120, 50) << at("A", 2);
        QTest::newRow("end slot, other row")
            << qint64(2) << QPointF(150, 250) << at("B", std::nullopt);
        QTest::newRow("end slot has no right half")
            << qint64(1) << QPointF(420, 50) << at("A", std::nullopt);
        // Slots accept the pointer up to 5 outside their edge: -4.9 still hits card 1, -5.1 does
        // not.
        QTest::newRow("inside the margin") << qint64(4) << QPointF(-4.9, 50) << at("A", 1);
        QTest::newRow("outside the margin") << qint64(4) << QPointF(-5.1, 50) << none;
        // x 105 is within the margin of cards 1 and 2, but y 150 is 50 away from both lines of
        // slots.
        QTest::newRow("between slots") << qint64(4) << QPointF(105, 150) << none;
        // Post 2 belongs to row A, so row B has no successor to offer for the right half, and the
        // insertion stays in front of 2.
        QTest::newRow("slot post not in its row") << qint64(1) << QPointF(300, 250) << at("B", 2);
        // The point lies in B's end slot (500 to 600) and in A's card 1 (550 to 650).
        QTest::newRow("overlap: first slot wins")
            << qint64(1) << QPointF(560, 560) << at("B", std::nullopt);
        QTest::newRow("other row, own last card") << qint64(4) << QPointF(90, 250) << none;
    }

    void insertion() {
        QFETCH(qint64, dragged);
        QFETCH(QPointF, pointer);
        QFETCH(std::optional<GridInsertion>, insertion);
        m_model->updateGridDrag(dragged, pointer, QSizeF(7, 8));
        QCOMPARE(m_model->gridDraggingPostID(), std::optional<qint64>(dragged));
        QCOMPARE(m_model->gridDragTranslation(), QSizeF(7, 8));
        QCOMPARE(m_model->gridInsertion(), insertion);
    }

    void revisionRisesOncePerDrag() {
        // The model is shared between tests, so the revision is compared with its value at the
        // start and not with a fixed number.
        const qint64 start = m_model->gridPlacementRevision();
        m_model->updateGridDrag(1, QPointF(190, 50), QSizeF());
        m_model->updateGridDrag(1, QPointF(300, 50), QSizeF());
        // The second update moved the insertion from in front of 3 to the row's end, yet the count
        // rose only once. After the cancel, the next update counts as a new drag.
        QCOMPARE(m_model->gridPlacementRevision(), start + 1);
        m_model->cancelGridDrag();
        QVERIFY(!m_model->gridDraggingPostID());
        QVERIFY(!m_model->gridInsertion());
        m_model->updateGridDrag(1, QPointF(190, 50), QSizeF());
        QCOMPARE(m_model->gridPlacementRevision(), start + 2);
    }

    void editModeGuardsAndCallback() {
        QList<bool> changes;
        m_model->gridEditModeDidChange = [&](bool editing) {
            changes << editing;
        };
        m_model->updateGridDrag(1, QPointF(190, 50), QSizeF());
        m_model->setEditingGrid(true); // same value: nothing
        QCOMPARE(changes, QList<bool>());
        m_model->setEditingGrid(false);
        QCOMPARE(changes, QList<bool>{false});
        QVERIFY(!m_model->gridDraggingPostID()); // the change cancelled the drag
        m_model->updateGridDrag(1, QPointF(190, 50), QSizeF());
        QVERIFY(!m_model->gridDraggingPostID()); // ignored outside edit mode
        m_model->moveGridPost(1, "B", std::nullopt);
        QVERIFY(!m_model->isMovingPost());
        // The callback refers to a local list and the model outlives this function, so it must be
        // removed before returning.
        m_model->gridEditModeDidChange = nullptr;
    }
};

QTEST_GUILESS_MAIN(TestGridDrag)
#include "tst_griddrag.moc"
