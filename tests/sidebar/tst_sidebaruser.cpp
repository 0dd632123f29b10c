#include "appdelegate.h"
#include "appdriver.h"
#include "appmodel.h"
#include "awaittask.h"
#include "gridpanelhandler.h"
#include "plotboardbrowser.h"
#include "sidebarpanelhandler.h"

#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>

namespace {

const QString conflictNotice =
    QStringLiteral("Updated by someone else. Please edit the latest title.");

} // namespace

// The sidebar as a crew member uses it: the demo board on the real backend, the mouse and the
// keyboard, and what the window shows and the backend stored afterwards.
class TestSidebarUser : public QObject {
    Q_OBJECT

    AppDriver m_app;

    QQuickItem* titleField() { return m_app.find(QStringLiteral("streamTitleField")); }

    void typeTitle(const QString& title) {
        QVERIFY(titleField());
        QVERIFY(m_app.replaceText(titleField(), title));
    }

    bool stored(const QString& key, const QString& value) {
        return AppDriver::waitFor([&] { return m_app.setting(key) == value; }, 5000);
    }

    // The section a person reads at the top of the list: the section of the first entry they
    // see there, or, when that is a header not yet scrolled past, the section before it.
    QString sectionAtTopOfList() {
        QQuickItem* list = m_app.find(QStringLiteral("sidebarList"));
        const QRectF area = m_app.visibleRect(list);
        QQuickItem* top = nullptr;
        double topY = 0;
        for (const QString& name : {QStringLiteral("sectionHeader"), QStringLiteral("sidebarPost")})
            for (QQuickItem* item : m_app.shown(name)) {
                const QRectF rect = m_app.visibleRect(item);
                if (!area.intersects(rect))
                    continue;
                const double y = item->mapToScene(QPointF(0, 0)).y();
                if (!top || y < topY)
                    top = item, topY = y;
            }
        if (!top)
            return {};
        QString section = top->property("sectionID").toString();
        const double bottom = topY + top->height();
        if (top->objectName() == QStringLiteral("sectionHeader") && bottom > area.top() + 1 &&
            !top->property("isFirstSection").toBool())
            section = top->property("previousSectionID").toString();
        for (const PlotboardRow& row : m_app.model()->rows())
            if (row.id == section)
                return row.title;
        return {};
    }

    QString selectedPickerTitle() {
        for (QQuickItem* button : m_app.shown(QStringLiteral("rowPickerButton")))
            if (button->property("isSelected").toBool())
                return button->property("title").toString();
        return {};
    }

private slots:
    void initTestCase() { QVERIFY2(m_app.start(), qPrintable(m_app.error())); }

    // Return saves; leaving the field afterwards is no conflict.
    void savedTitleThenClickOutsideIsNoConflict() {
        typeTitle(QStringLiteral("Live from the desk"));
        m_app.pressKey(Qt::Key_Return);
        QVERIFY(stored(QStringLiteral("stream_title"), QStringLiteral("Live from the desk")));

        m_app.click(m_app.find(QStringLiteral("headerTitle")));
        QVERIFY(!titleField()->hasActiveFocus());
        QVERIFY2(!m_app.waitForText(conflictNotice, 2500), "a false conflict was reported");
        QCOMPARE(m_app.setting(QStringLiteral("stream_title")),
                 QStringLiteral("Live from the desk"));
        QCOMPARE(titleField()->property("text").toString(), QStringLiteral("Live from the desk"));
    }

    // With the caret left in the field, every Return saves its edit, once.
    void everyReturnSavesItsEdit() {
        typeTitle(QStringLiteral("First take"));
        m_app.pressKey(Qt::Key_Return);
        QVERIFY(stored(QStringLiteral("stream_title"), QStringLiteral("First take")));
        for (const QString& title : {QStringLiteral("Second take"), QStringLiteral("Third take"),
                                     QStringLiteral("Fourth take")}) {
            QVERIFY2(titleField()->hasActiveFocus(), "the field lost the caret");
            typeTitle(title);
            m_app.pressKey(Qt::Key_Return);
            QVERIFY2(stored(QStringLiteral("stream_title"), title), qPrintable(title));
        }
        QVERIFY(!m_app.findText(conflictNotice));
        m_app.click(m_app.find(QStringLiteral("headerTitle")));
    }

    // Ready after Return stores the title and toggles readiness; no conflict.
    void readyAfterReturnToggles() {
        const bool wasReady = m_app.model()->isStreamReady();
        typeTitle(QStringLiteral("Ready for air"));
        m_app.pressKey(Qt::Key_Return);
        // The button is dimmed while the title is being saved; the person presses it after.
        QQuickItem* ready = m_app.find(QStringLiteral("readyButton"));
        QVERIFY(AppDriver::waitFor([ready] { return ready->isEnabled(); }));
        m_app.click(ready);
        QVERIFY(stored(QStringLiteral("stream_title_ready"),
                       wasReady ? QStringLiteral("false") : QStringLiteral("true")));
        QCOMPARE(m_app.setting(QStringLiteral("stream_title")), QStringLiteral("Ready for air"));
        QVERIFY(AppDriver::waitFor([&] { return m_app.model()->isStreamReady() != wasReady; }));
        QVERIFY2(!m_app.waitForText(conflictNotice, 1500), "a false conflict was reported");
    }

    // Another copy changing the title while this one edits is still a conflict.
    void aRealConflictIsCaught() {
        auto other = m_app.secondCopy();
        TestTask::await(other->refreshStreamSettings());
        typeTitle(QStringLiteral("Mine"));

        other->beginStreamTitleEdit();
        other->setStreamTitle(QStringLiteral("Theirs"));
        TestTask::await(other->saveStreamTitle());
        QCOMPARE(m_app.setting(QStringLiteral("stream_title")), QStringLiteral("Theirs"));

        m_app.pressKey(Qt::Key_Return);
        QVERIFY(m_app.waitForText(conflictNotice));
        QVERIFY(AppDriver::waitFor(
            [&] { return titleField()->property("text").toString() == QStringLiteral("Theirs"); }));
        QCOMPARE(m_app.setting(QStringLiteral("stream_title")), QStringLiteral("Theirs"));
        m_app.click(m_app.find(QStringLiteral("headerTitle")));
    }

    // Scrolling down and back up, the header and the picker name the section at the top.
    void headerFollowsScrolling() {
        QQuickItem* list = m_app.find(QStringLiteral("sidebarList"));
        QVERIFY(list);
        QSet<QString> seen;
        const auto check = [&](const char* direction, int notch) {
            const QString expected = sectionAtTopOfList();
            const QString where = QStringLiteral("%1, notch %2: expected %3")
                                      .arg(QLatin1String(direction))
                                      .arg(notch)
                                      .arg(expected);
            QVERIFY2(!expected.isEmpty(), qPrintable(where));
            QVERIFY2(AppDriver::waitFor(
                         [&] {
                             return m_app.find(QStringLiteral("headerTitle"))
                                        ->property("text")
                                        .toString() == expected;
                         },
                         2000),
                     qPrintable(where));
            QVERIFY2(AppDriver::waitFor([&] { return selectedPickerTitle() == expected; }, 2000),
                     qPrintable(where + QStringLiteral(", picker ") + selectedPickerTitle()));
            seen.insert(expected);
        };
        for (int notch = 1; notch <= 120 && !list->property("atYEnd").toBool(); ++notch) {
            m_app.scrollWheel(list, 1);
            check("down", notch);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(list->property("atYEnd").toBool());
        QCOMPARE(seen.size(), m_app.model()->rows().size());
        QVERIFY(m_app.screenshot(QStringLiteral("sidebar-scrolled-to-end")));
        for (int notch = 1; notch <= 120 && !list->property("atYBeginning").toBool(); ++notch) {
            m_app.scrollWheel(list, -1);
            check("up", notch);
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(m_app.find(QStringLiteral("headerTitle"))->property("text").toString(),
                 m_app.model()->rows().first().title);
    }

    // A tooltip goes on press, and does not come back under a pointer that has not moved.
    void tooltipsHideOnPressAndMove() {
        QQuickItem* expand = m_app.find(QStringLiteral("expandButton"));
        m_app.hover(expand);
        QVERIFY(AppDriver::waitFor(
            [&] { return m_app.shownToolTips().contains(QStringLiteral("Expand plotboard")); }));
        m_app.click(expand); // the grid opens
        QVERIFY2(!AppDriver::waitFor([&] { return !m_app.shownToolTips().isEmpty(); }, 1500),
                 qPrintable(m_app.shownToolTips().join(u'|')));

        // Away and back: it shows again, for what the button does now.
        m_app.moveMouse(m_app.sidebar(), QPointF(m_app.sidebar()->width() / 2, 200));
        m_app.hover(expand);
        QVERIFY(AppDriver::waitFor(
            [&] { return m_app.shownToolTips().contains(QStringLiteral("Collapse plotboard")); }));
        m_app.click(expand);
        QVERIFY(AppDriver::waitFor([&] {
            return !m_app.model()->isExpanded() &&
                   !m_app.delegate()->grid()->isAnimatingExpansion();
        }));

        // Minimise and restore with the pointer resting where the button was.
        QQuickItem* minimize = m_app.find(QStringLiteral("minimizeButton"));
        m_app.click(minimize);
        QVERIFY(AppDriver::waitFor([&] { return m_app.model()->isSidebarMinimized(); }));
        QVERIFY(AppDriver::waitFor([&] { return !m_app.delegate()->sidebar()->isAnimating(); }));
        m_app.click(m_app.find(QStringLiteral("minimizeButton")));
        QVERIFY(AppDriver::waitFor([&] { return !m_app.model()->isSidebarMinimized(); }));
        QVERIFY(AppDriver::waitFor([&] { return !m_app.delegate()->sidebar()->isAnimating(); }));
        QVERIFY2(!AppDriver::waitFor([&] { return !m_app.shownToolTips().isEmpty(); }, 1500),
                 qPrintable(m_app.shownToolTips().join(u'|')));
        m_app.moveMouse(m_app.sidebar(), QPointF(5, m_app.sidebar()->height() / 2));
    }

    // The header keeps its height when an error needs two lines; the whole text is in its
    // tooltip.
    void headerHeightStaysWithALongError() {
        QQuickItem* header = m_app.find(QStringLiteral("sidebarHeader"));
        const double height = header->height();
        const QString error = QStringLiteral(
            "Couldn’t load the plotboard: the backend answered with something that is not the "
            "board at all, and it says so at length.");
        m_app.model()->setStatus(error, true);
        QQuickItem* subtitle = nullptr;
        QVERIFY(AppDriver::waitFor([&] {
            subtitle = m_app.find(QStringLiteral("headerSubtitle"));
            return subtitle && subtitle->property("text").toString() == error;
        }));
        QCOMPARE(header->height(), height);
        QVERIFY(subtitle->mapRectToItem(header, QRectF(0, 0, subtitle->width(), subtitle->height()))
                    .bottom() <= height);
        m_app.hover(subtitle);
        QVERIFY(AppDriver::waitFor([&] { return m_app.shownToolTips().contains(error); }));
        QVERIFY(m_app.screenshot(QStringLiteral("sidebar-long-error")));
        m_app.moveMouse(m_app.sidebar(), QPointF(5, m_app.sidebar()->height() / 2));
        m_app.model()->setStatus(QStringLiteral("12 posts"), false);
    }

    // The backend gone and back: the error the board load showed goes with the next load.
    void staleErrorClearsAfterRecovery() {
        m_app.killBackend();
        QVERIFY(AppDriver::waitFor([&] { return m_app.model()->isError(); }, 15000));
        const QString error = m_app.model()->status();
        QVERIFY(m_app.waitForText(error));
        QVERIFY(m_app.screenshot(QStringLiteral("sidebar-backend-gone")));

        QVERIFY2(m_app.restartBackend(), qPrintable(m_app.backend().error()));
        QVERIFY(AppDriver::waitFor([&] { return !m_app.model()->isError(); }, 15000));
        QVERIFY(m_app.waitUntilGone(error));
        QCOMPARE(m_app.find(QStringLiteral("headerTitle"))->property("text").toString(),
                 m_app.model()->property("selectedRowTitle").toString());
    }

    // A double-click on the header or either drag strip folds the sidebar and unfolds it.
    void doubleClicksFoldTheSidebar() {
        const double fullHeight = m_app.sidebar()->height();
        const auto folded = [&](bool minimized) {
            return AppDriver::waitFor([&] {
                return m_app.model()->isSidebarMinimized() == minimized &&
                       !m_app.delegate()->sidebar()->isAnimating() &&
                       m_app.sidebar()->height() == (minimized ? 88 : fullHeight);
            });
        };
        m_app.doubleClick(m_app.find(QStringLiteral("headerSubtitle")));
        QVERIFY(folded(true));
        QVERIFY(!m_app.find(QStringLiteral("footer")));
        m_app.doubleClick(m_app.find(QStringLiteral("headerTitle")));
        QVERIFY(folded(false));
        m_app.doubleClick(m_app.find(QStringLiteral("bottomDragStrip")));
        QVERIFY(folded(true));
        m_app.doubleClick(m_app.find(QStringLiteral("headerDragStrip")));
        QVERIFY(folded(false));
        m_app.doubleClick(m_app.find(QStringLiteral("topDragStrip")));
        QVERIFY(folded(true));
        QVERIFY(m_app.click(QStringLiteral("minimizeButton")));
        QVERIFY(folded(false));
    }

    // "Go to Calum" reaches for Calum's post; without a browser the header says why not.
    void jumpToTheOtherHost() {
        QVERIFY(m_app.click(QStringLiteral("goToCalum")));
        QVERIFY(m_app.waitForText(
            QStringLiteral("Plotboard can’t find the browser at %1.")
                .arg(QSettings().value(PlotboardBrowser::executableKey).toString())));
        QVERIFY(m_app.model()->isError());
    }

    // Opening a post with no browser to open it in: the post is assigned all the same, and the
    // reason stays in the header after the board reloads with the assignment.
    void openingAPostWithoutABrowserSaysWhy() {
        const QString reason =
            QStringLiteral("Plotboard can’t find the browser at %1.")
                .arg(QSettings().value(PlotboardBrowser::executableKey).toString());
        QQuickItem* card = nullptr;
        for (QQuickItem* shown : m_app.shown(QStringLiteral("postCard")))
            if (m_app.visibleRect(shown).height() >= 60 &&
                !shown->property("users").toString().contains(QStringLiteral("brix"))) {
                card = shown;
                break;
            }
        QVERIFY(card);
        const QString postID = card->property("postID").toString();
        m_app.model()->setStatus(QStringLiteral("12 posts"), false); // nothing said yet
        m_app.click(card);
        const auto users = [&] {
            const QJsonArray rows =
                m_app.read("/rest/v1/sms?select=users&id=eq." + postID.toUtf8());
            return rows.isEmpty()
                       ? QString()
                       : rows.first().toObject().value(QStringLiteral("users")).toString();
        };
        QVERIFY2(AppDriver::waitFor([&] { return users().contains(QStringLiteral("brix")); }),
                 qPrintable(users()));
        // The board reloaded with the assignment: the card shows it.
        QVERIFY(AppDriver::waitFor([&] {
            const auto post = m_app.model()->post(postID.toLongLong());
            return post && post->users && post->users->contains(QStringLiteral("brix"));
        }));
        QVERIFY(m_app.findText(reason));
        QVERIFY(m_app.model()->isError());
    }

    // A host's badge on a card covers none of its text (the article just assigned among them).
    void hostBadgesHideNoText() {
        int checked = 0;
        for (QQuickItem* card : m_app.shown(QStringLiteral("postCard"))) {
            QQuickItem* badge = card->findChild<QQuickItem*>(QStringLiteral("hostBadge"));
            auto* contents = card->findChild<QQuickItem*>(QStringLiteral("postCardContents"));
            if (!badge || !contents || !m_app.isShown(badge))
                continue;
            const QStringList covered = m_app.coveredTexts(badge, contents);
            QVERIFY2(covered.isEmpty(),
                     qPrintable(QStringLiteral("the badge covers ") + covered.join(u", ")));
            ++checked;
        }
        QVERIFY(checked > 0);
    }

    // A pasted link that is on the board already is named first; pressing again sends it anyway.
    void duplicatePageLinkIsNamedFirst() {
        const PlotboardRow first = m_app.model()->rows().first();
        const QString link = first.posts.first().destinationURL.toString();
        const auto copies = [&] {
            int count = 0;
            for (const QJsonValue& row : m_app.read("/rest/v1/sms?select=content"))
                count += row.toObject().value(QStringLiteral("content")).toString().contains(link);
            return count;
        };
        const int before = copies();
        QQuickItem* field = m_app.find(QStringLiteral("pageLinkField"));
        QVERIFY(m_app.replaceText(field, link));
        m_app.pressKey(Qt::Key_Return);
        const QString notice = QStringLiteral("Already on the board in %1.").arg(first.title);
        QVERIFY(m_app.waitForText(notice));
        QVERIFY(m_app.model()->pageSubmissions().isEmpty());
        QCOMPARE(field->property("text").toString(), link);
        QVERIFY(m_app.screenshot(QStringLiteral("sidebar-duplicate-link")));

        m_app.click(m_app.find(QStringLiteral("addPageButton")));
        QVERIFY(m_app.waitUntilGone(notice));
        QVERIFY(AppDriver::waitFor([&] { return copies() == before + 1; }, 20000));
        QCOMPARE(field->property("text").toString(), QString());
    }

    void closeButtonEndsTheApplication() {
        QVERIFY(m_app.quitsAfter([this] { m_app.click(QStringLiteral("closeButton")); }));
    }
};

QTEST_MAIN(TestSidebarUser)
#include "tst_sidebaruser.moc"
