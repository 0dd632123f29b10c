#pragma once

#include "cancellation.h"
#include "clock.h"
#include "droppedplotboardimage.h"
#include "griddropslot.h"
#include "gridinsertion.h"
#include "pagesubmission.h"
#include "plotboardsetting.h"
#include "plotboardsnapshot.h"
#include "postassignmentcoordinator.h"
#include "postsearch.h"
#include "rowlistmodel.h"
#include "settingsperson.h"
#include "supabaseservice.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>

// The application model: everything the panels show and every user action on the board. One
// instance, owned by the application delegate; all of it lives on the main thread. Operations that
// talk to the backend are coroutines; a task that outlives the model ends quietly.
//
// For QML, optional ids are text ("" for none) or null, and the rows are item models.
class AppModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application delegate owns the model.")

    Q_PROPERTY(RowListModel* rowModel READ rowModel CONSTANT)
    Q_PROPERTY(int totalPostCount READ totalPostCount NOTIFY rowsChanged)
    Q_PROPERTY(QString selectedSectionID READ selectedSectionIDText WRITE setSelectedSectionIDText
                   NOTIFY selectedSectionIDChanged)
    Q_PROPERTY(bool hasSelectedRow READ hasSelectedRow NOTIFY selectedRowChanged)
    Q_PROPERTY(QString selectedRowTitle READ selectedRowTitle NOTIFY selectedRowChanged)
    Q_PROPERTY(QString selectedRowDescription READ selectedRowDescription NOTIFY selectedRowChanged)
    Q_PROPERTY(QString readingArticlePostID READ readingArticlePostID NOTIFY readingArticleChanged)
    // The article the reader shows ("-" for a post without one, "" when the reader is closed).
    Q_PROPERTY(QString readingArticleKey READ readingArticleKey NOTIFY readingArticleChanged)
    Q_PROPERTY(QString loadingArticleID READ loadingArticleIDText NOTIFY loadingArticleIDChanged)
    Q_PROPERTY(
        QString gridDraggingPostID READ gridDraggingPostIDText NOTIFY gridDraggingPostIDChanged)
    Q_PROPERTY(
        QSizeF gridDragTranslation READ gridDragTranslation NOTIFY gridDragTranslationChanged)
    Q_PROPERTY(QVariant gridInsertion READ gridInsertionVariant NOTIFY gridInsertionChanged)
    Q_PROPERTY(
        bool isEditingGrid READ isEditingGrid WRITE setEditingGrid NOTIFY isEditingGridChanged)
    Q_PROPERTY(bool isMovingPost READ isMovingPost NOTIFY isMovingPostChanged)
    Q_PROPERTY(bool isChangingRows READ isChangingRows NOTIFY isChangingRowsChanged)
    // A passing notice over the board ("Post removed."), with an Undo while it shows.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool noticeOffersUndo READ noticeOffersUndo NOTIFY noticeChanged)
    // What the person typed to find a post ("" shows the whole board).
    Q_PROPERTY(QString postFilter READ postFilter WRITE setPostFilter NOTIFY postFilterChanged)
    Q_PROPERTY(int shownPostCount READ shownPostCount NOTIFY shownRowsChanged)
    // Whether the filter holds a word: the board is narrowed, and the grid is not edited.
    Q_PROPERTY(bool isFilteringPosts READ isFilteringPosts NOTIFY postFilterChanged)
    Q_PROPERTY(bool isExpanded READ isExpanded WRITE setIsExpanded NOTIFY isExpandedChanged)
    Q_PROPERTY(bool isSidebarMinimized READ isSidebarMinimized WRITE setSidebarMinimized NOTIFY
                   isSidebarMinimizedChanged)
    Q_PROPERTY(QString sidebarScrollTargetSectionID READ sidebarScrollTargetSectionIDText WRITE
                   setSidebarScrollTargetSectionIDText NOTIFY sidebarScrollTargetSectionIDChanged)
    Q_PROPERTY(QString sidebarScrollTargetPostID READ sidebarScrollTargetPostIDText WRITE
                   setSidebarScrollTargetPostIDText NOTIFY sidebarScrollTargetPostIDChanged)
    Q_PROPERTY(QString selectedPostID READ selectedPostIDText WRITE setSelectedPostIDText NOTIFY
                   selectedPostIDChanged)
    Q_PROPERTY(QString selectedSettingsPerson READ selectedSettingsPersonText NOTIFY
                   selectedSettingsPersonChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isUploadingImages READ isUploadingImages NOTIFY isUploadingImagesChanged)
    Q_PROPERTY(
        QString pageLinkText READ pageLinkText WRITE setPageLinkText NOTIFY pageLinkTextChanged)
    Q_PROPERTY(bool hasPageLink READ hasPageLink NOTIFY pageLinkTextChanged)
    Q_PROPERTY(
        QVariantList pageSubmissions READ pageSubmissionsVariant NOTIFY pageSubmissionsChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool isError READ isError NOTIFY isErrorChanged)
    Q_PROPERTY(QString streamTitle READ streamTitle WRITE setStreamTitle NOTIFY streamTitleChanged)
    Q_PROPERTY(bool isStreamReady READ isStreamReady NOTIFY isStreamReadyChanged)
    Q_PROPERTY(
        bool streamSettingsLoaded READ streamSettingsLoaded NOTIFY streamSettingsLoadedChanged)
    Q_PROPERTY(bool isSavingStreamSettings READ isSavingStreamSettings NOTIFY
                   isSavingStreamSettingsChanged)
    Q_PROPERTY(
        QString streamSettingsNotice READ streamSettingsNotice NOTIFY streamSettingsNoticeChanged)
    Q_PROPERTY(QString browserTrackingNotice READ browserTrackingNotice NOTIFY
                   browserTrackingNoticeChanged)
    Q_PROPERTY(QString browserStartOffer READ browserStartOffer NOTIFY browserStartOfferChanged)
    Q_PROPERTY(bool isStartingBrowser READ isStartingBrowser NOTIFY isStartingBrowserChanged)
    Q_PROPERTY(QVariantList pastShows READ pastShows NOTIFY pastShowsChanged)
    Q_PROPERTY(bool isLoadingPastShows READ isLoadingPastShows NOTIFY pastShowsChanged)
    Q_PROPERTY(QString pastShowsProblem READ pastShowsProblem NOTIFY pastShowsChanged)
    Q_PROPERTY(QString viewedShow READ viewedShow NOTIFY viewedShowChanged)
    Q_PROPERTY(QString viewedShowDetail READ viewedShowDetail NOTIFY viewedShowChanged)
    Q_PROPERTY(QString openingShow READ openingShow NOTIFY viewedShowChanged)
    Q_PROPERTY(bool needsConnection READ needsConnection NOTIFY connectionChanged)
    Q_PROPERTY(QString configurationProblem READ configurationProblem NOTIFY connectionChanged)
    Q_PROPERTY(bool isChoosingConnection READ isChoosingConnection WRITE setChoosingConnection
                   NOTIFY connectionChanged)

public:
    static inline const QString settingsPersonKey = QStringLiteral("plotboard.settings.person");
    static constexpr qint64 largestImage = 26'214'400;
    static constexpr qint64 sentSubmissionPauseMs = 3000;
    static constexpr qint64 readyWaitMs = 50;
    static constexpr double dropSlotMargin = 5;
    static constexpr qint64 trackingRetryPauseMs = 30000;
    static inline const QString lastPublishedKeyPrefix =
        QStringLiteral("plotboard.browser.lastPublished.");

    explicit AppModel(Clock* clock = Clock::system(), QObject* parent = nullptr);
    ~AppModel() override;

    // Callback slots the application delegate installs.
    std::function<void(bool)> gridEditModeDidChange;
    std::function<void()> pageSubmissionsDidChange;
    std::function<void(SettingsPerson)> selectedSettingsPersonDidChange;

    // --- State ---
    const QList<PlotboardRow>& rows() const { return m_rows; }
    RowListModel* rowModel() const { return m_rowModel; }
    std::optional<PlotboardRow> selectedRow() const;
    int totalPostCount() const;
    const std::optional<QString>& selectedSectionID() const { return m_selectedSectionID; }
    void setSelectedSectionID(const std::optional<QString>& id);
    const std::optional<PlotboardPost>& readingArticle() const { return m_readingArticle; }
    void setReadingArticle(const std::optional<PlotboardPost>& post);
    Q_INVOKABLE void closeArticleReader() { setReadingArticle(std::nullopt); }
    const std::optional<QUuid>& loadingArticleID() const { return m_loadingArticleID; }
    const std::optional<qint64>& gridDraggingPostID() const { return m_gridDraggingPostID; }
    QSizeF gridDragTranslation() const { return m_gridDragTranslation; }
    const std::optional<GridInsertion>& gridInsertion() const { return m_gridInsertion; }
    bool isEditingGrid() const { return m_isEditingGrid; }
    void setEditingGrid(bool editing);
    bool isMovingPost() const { return m_isMovingPost; }
    bool isChangingRows() const { return m_isChangingRows; }
    const QString& notice() const { return m_notice; }
    bool noticeOffersUndo() const { return m_noticeOffersUndo; }
    bool isExpanded() const { return m_isExpanded; }
    void setIsExpanded(bool expanded);
    bool isSidebarMinimized() const { return m_isSidebarMinimized; }
    void setSidebarMinimized(bool minimized);
    const std::optional<QString>& sidebarScrollTargetSectionID() const {
        return m_scrollTargetSectionID;
    }
    void setSidebarScrollTargetSectionID(const std::optional<QString>& id);
    const std::optional<qint64>& sidebarScrollTargetPostID() const { return m_scrollTargetPostID; }
    void setSidebarScrollTargetPostID(const std::optional<qint64>& id);
    const std::optional<qint64>& selectedPostID() const { return m_selectedPostID; }
    void setSelectedPostID(const std::optional<qint64>& id);
    SettingsPerson selectedSettingsPerson() const { return m_selectedSettingsPerson; }
    bool isLoading() const { return m_isLoading; }
    bool isUploadingImages() const { return m_isUploadingImages; }
    const QString& pageLinkText() const { return m_pageLinkText; }
    void setPageLinkText(const QString& text);
    bool hasPageLink() const { return !m_pageLinkText.trimmed().isEmpty(); }
    const QList<PageSubmission>& pageSubmissions() const { return m_pageSubmissions; }
    const QString& status() const { return m_status; }
    bool isError() const { return m_isError; }
    const QString& streamTitle() const { return m_streamTitle; }
    void setStreamTitle(const QString& title);
    bool isStreamReady() const { return m_isStreamReady; }
    bool streamSettingsLoaded() const { return m_streamSettingsLoaded; }
    bool isSavingStreamSettings() const { return m_isSavingStreamSettings; }
    const QString& streamSettingsNotice() const { return m_streamSettingsNotice; }
    const QString& browserTrackingNotice() const { return m_browserTrackingNotice; }
    void setBrowserTrackingNotice(const QString& notice);
    // The line the sidebar shows with its "Start browser" button: set while the last look at
    // the browser found none to control and Plotboard's own can be started; empty otherwise.
    const QString& browserStartOffer() const { return m_browserStartOffer; }
    bool isStartingBrowser() const { return m_isStartingBrowser; }

    // Plain fields.
    const QList<GridDropSlot>& gridDropSlots() const { return m_gridDropSlots; }
    void setGridDropSlots(QList<GridDropSlot> dropSlots) { m_gridDropSlots = std::move(dropSlots); }
    qint64 gridPlacementRevision() const { return m_gridPlacementRevision; }
    const QList<PlotboardSetting>& streamSettings() const { return m_streamSettings; }
    bool isEditingStreamTitle() const { return m_isEditingStreamTitle; }
    const std::optional<SupabaseService>& service() const { return m_service; }
    Clock* clock() const { return m_clock; }
    bool hasCachedArticleText(const QUuid& id) const { return m_articleTextCache.contains(id); }
    std::optional<ArticleText> cachedArticleText(const QUuid& id) const;

    // --- Board loading and selection ---
    QCoro::Task<> loadPosts(bool showLoading, bool duringMove, CancellationToken token = {});
    Q_INVOKABLE void selectSection(const QString& sectionID);
    Q_INVOKABLE void reflectVisibleSection(const QString& sectionID);
    Q_INVOKABLE void setExpanded(bool expanded);

    // --- The board this copy is connected to ---
    // No board yet: the configuration is missing or could not be read.
    bool needsConnection() const { return !m_service; }
    // The person is choosing another board (from Settings).
    bool isChoosingConnection() const { return m_isChoosingConnection; }
    // Why the saved configuration could not be used; empty when there is none or it works.
    const QString& configurationProblem() const { return m_configurationProblem; }
    void setChoosingConnection(bool choosing);
    // Connects a copy that has no board yet and starts loading it; false when it already has
    // one (work in flight holds on to that one, so changing it takes a restart).
    bool connectTo(const SupabaseConfiguration& configuration);

    // --- Adding posts, pages and images ---
    QCoro::Task<bool> addPost(QString linkText, std::optional<QString> sectionID, qint64 position);
    Q_INVOKABLE void addPage();
    void submitPage(const QString& link);
    void updateSubmission(const QUuid& id, const PageSubmission::State& state);
    void dismissSubmission(const QUuid& id);
    void retrySubmission(const QUuid& id);
    Q_INVOKABLE void dismissSubmission(const QString& id) { dismissSubmission(QUuid(id)); }
    Q_INVOKABLE void retrySubmission(const QString& id) { retrySubmission(QUuid(id)); }
    void uploadDroppedImages(const QList<DroppedPlotboardImage>& images, const QString& sectionID,
                             qint64 position);

    // --- Grid editing ---
    Q_INVOKABLE void cancelGridDrag();
    void updateGridDrag(qint64 postID, QPointF location, QSizeF translation);
    void moveGridPost(qint64 postID, const QString& sectionID, std::optional<qint64> beforePostID);

    // --- Rows (the grid's edit mode) ---
    // One change at a time; each is written at once and the board reloaded. A title or
    // description the backend would refuse is refused here first, with the same text.
    Q_INVOKABLE void addRow(const QString& title);
    Q_INVOKABLE void updateRow(const QString& sectionID, const QString& title,
                               const QString& description);
    Q_INVOKABLE void moveRow(const QString& sectionID, int offset); // -1 up, 1 down
    Q_INVOKABLE void removeRow(const QString& sectionID);
    // What is wrong with a title (or description) for the row `sectionID` ("" for a new row); ""
    // when nothing is.
    Q_INVOKABLE QString rowEditProblem(const QString& sectionID, const QString& title,
                                       const QString& description = QString()) const;
    // The labels of the rows the person orders: every row but Unsorted, as shown.
    QStringList rowOrder() const;

    // --- Ending the show (grid toolbar) ---
    // "Show of 14 Dec 2026", for today.
    Q_INVOKABLE QString defaultShowName() const;
    // What the backend would refuse in a name without asking it (a taken name it says itself);
    // "" when nothing is.
    Q_INVOKABLE QString showNameProblem(const QString& name) const;
    // Archives every post on the board as the show `name`; the rows stay, empty. Not undoable.
    Q_INVOKABLE void endShow(const QString& name);

    // --- Past shows (grid toolbar) ---
    // Reads the list of shows that ended again.
    Q_INVOKABLE void loadPastShows();
    // Shows a past show's board in the grid, read-only, in place of today's.
    Q_INVOKABLE void viewShow(const QString& name);
    Q_INVOKABLE void viewToday();
    // A post of the show being viewed, copied to the end of today's Unsorted row.
    Q_INVOKABLE void bringPostBack(const QString& postID);
    bool isViewingPastShow() const { return m_viewedShow.has_value(); }
    QString viewedShow() const { return m_viewedShow ? m_viewedShow->name : QString(); }
    // What the grid shows: the past show being viewed, or today's board.
    const QList<PlotboardRow>& gridRows() const { return m_viewedShow ? m_viewedShowRows : m_rows; }
    std::optional<PlotboardPost> viewedShowPost(qint64 id) const;
    // Each show's "name" and "detail" (when it ended, how many posts), the latest first.
    QVariantList pastShows() const;
    bool isLoadingPastShows() const { return m_isLoadingPastShows; }
    QString pastShowsProblem() const { return m_pastShowsProblem; }
    QString openingShow() const { return m_openingShow; }

    // --- Taking posts off, moving them by menu, taking changes back ---
    static constexpr qint64 noticeMs = 8000;
    // Archives the post (it leaves the board at once) and offers Undo for a while.
    Q_INVOKABLE void removePost(const QString& postID);
    // To the end of a row, as a drop on its "+" card does; in or out of edit mode.
    Q_INVOKABLE void movePostToRow(const QString& postID, const QString& sectionID);
    // Takes back this copy's last removal or move of a post, or its last row change, unless the
    // post or row has changed since; says why when it cannot.
    Q_INVOKABLE void undo();

    // --- Stream title and readiness ---
    QCoro::Task<> refreshStreamSettings();
    Q_INVOKABLE void beginStreamTitleEdit();
    QCoro::Task<> saveStreamTitle();
    QCoro::Task<> toggleStreamReady();

    // --- People and assignment ---
    void choosePerson(SettingsPerson person);
    Q_INVOKABLE void choosePerson(const QString& rawValue);
    void assignSelectedPerson(const PlotboardPost& post);
    static bool postIsAssigned(const PlotboardPost& post, const QString& name);

    // --- Articles ---
    QCoro::Task<std::optional<ArticleText>> fetchArticleText(QUuid id);
    // Opens the reader on an article post; false (and nothing changed) for any other post.
    bool prepareArticleReader(const PlotboardPost& post);

    // --- Browser tracking and jumps ---
    QCoro::Task<> refreshBrowserLocations(CancellationToken token = {});
    QCoro::Task<bool> openLatestPost(SettingsPerson person);
    std::optional<std::pair<PlotboardPost, QString>> assignedPost(SettingsPerson person) const;
    void openURL(const QUrl& url);
    Q_INVOKABLE void openURL(const QString& url) { openURL(QUrl(url)); }
    const QMap<SettingsPerson::Value, QUrl>& browserLocations() const { return m_browserLocations; }
    QDateTime browserTrackingRetryAfter() const { return m_browserTrackingRetryAfter; }
    bool isRefreshingBrowserLocations() const { return m_isRefreshingBrowserLocations; }
    // Starts Plotboard's browser (the sidebar's "Start browser"); failures go to the status line.
    Q_INVOKABLE void startBrowser();

    // The status line: a text and whether it reports a failure.
    void setStatus(const QString& text, bool isError);
    void setErrorStatus(std::exception_ptr error);

    // Looks a post up on the board by id.
    std::optional<PlotboardPost> post(qint64 id) const;

    // --- Finding a post ---
    const QString& postFilter() const { return m_postFilter; }
    // A filter with words ends edit mode: the grid shows only some of each row's posts, and its
    // row controls and new row would then act on rows the person can't see whole.
    void setPostFilter(const QString& text);
    bool isFilteringPosts() const { return !m_postFilterTerms.isEmpty(); }
    // The rows as the filter shows them: only the posts it finds, rows without any left out; all
    // of them while it is empty. The same list until the rows or the filter change.
    const QList<PlotboardRow>& shownRows() const { return m_shownRows; }
    int shownPostCount() const;

signals:
    void rowsChanged();
    void postFilterChanged();
    // After every load and every change of the filter.
    void shownRowsChanged();
    void selectedSectionIDChanged();
    void selectedRowChanged();
    void readingArticleChanged();
    void loadingArticleIDChanged();
    void gridDraggingPostIDChanged();
    void gridDragTranslationChanged();
    void gridInsertionChanged();
    void isEditingGridChanged();
    void isMovingPostChanged();
    void isChangingRowsChanged();
    void noticeChanged();
    // A row change was written (`sectionID` is the row's label; "" after a removal).
    void rowChanged(const QString& sectionID);
    void isExpandedChanged();
    void isSidebarMinimizedChanged();
    void sidebarScrollTargetSectionIDChanged();
    void sidebarScrollTargetPostIDChanged();
    void selectedPostIDChanged();
    void selectedSettingsPersonChanged();
    void isLoadingChanged();
    void isUploadingImagesChanged();
    void pageLinkTextChanged();
    void pageSubmissionsChanged();
    void statusChanged();
    void isErrorChanged();
    void connectionChanged();
    void streamTitleChanged();
    void isStreamReadyChanged();
    void streamSettingsLoadedChanged();
    void isSavingStreamSettingsChanged();
    void streamSettingsNoticeChanged();
    void browserTrackingNoticeChanged();
    void browserLocationsChanged();
    void browserStartOfferChanged();
    void isStartingBrowserChanged();
    void pastShowsChanged();
    // The grid switched between today's board and a past show (or began or gave up opening one).
    void viewedShowChanged();

private:
    void updateShownRows();
    // Setters that notify only on a real change.
    void setRows(QList<PlotboardRow> rows);
    void setLoading(bool loading);
    void setMovingPost(bool moving);
    // What Undo takes back: a post taken off (by its stamp) or moved (from where), or a row
    // added, edited, moved or removed.
    struct UndoStep {
        enum class Kind { removal, move, rowAdded, rowEdited, rowsOrdered, rowRemoved };
        Kind kind = Kind::removal;
        qint64 postID = 0;
        QString stamp;                    // removal
        QString fromSectionID;            // move: where it was
        std::optional<qint64> fromBefore; // move: the post it was in front of
        QString toSectionID;              // move: where it went; a row change: the row
        QString title, description;       // a row added or edited: what it is now
        QString previousTitle, previousDescription;
        QStringList order, previousOrder; // rows ordered (a row removed: the order before)
        QList<qint64> postIDs;            // a row removed: its posts, in order
    };
    void setChangingRows(bool changing);
    // Awaits a row change (its result: the row to select after it, or ""), then reloads the
    // board; a failure puts back `previous` when given (a change shown before it was written).
    QCoro::Task<> runRowChange(QCoro::Task<QString> change, QString done, QString failed,
                               QList<PlotboardRow> previous, std::optional<UndoStep> step);
    // Undo of a row change, when the row is still as this copy left it.
    void undoRowChange(const UndoStep& step);
    void setUploadingImages(bool uploading);
    void setLoadingArticleID(const std::optional<QUuid>& id);
    void setGridDraggingPostID(const std::optional<qint64>& id);
    void setGridDragTranslation(QSizeF translation);
    void setGridInsertion(const std::optional<GridInsertion>& insertion);
    void setStreamReady(bool ready);
    void setStreamSettingsLoaded(bool loaded);
    void setSavingStreamSettings(bool saving);
    void setStreamSettingsNotice(const QString& notice);
    void rememberStoredTitle(const QString& title);
    void setPageSubmissions(QList<PageSubmission> submissions);
    bool validLink(const QString& text, QUrl* url);

    QCoro::Task<> runSubmission(QUuid id, QString link);
    QCoro::Task<> runUploads(QList<DroppedPlotboardImage> images, QString sectionID,
                             std::optional<qint64> anchor);
    void startMove(qint64 postID, const QString& sectionID, std::optional<qint64> beforePostID,
                   bool undoable);
    void showNotice(const QString& text, bool offersUndo);
    QCoro::Task<> runRemoval(qint64 postID, QList<PlotboardRow> previous);
    QCoro::Task<> runUndo(UndoStep step);
    QCoro::Task<> runMove(qint64 postID, QString sectionID, std::optional<qint64> beforePostID,
                          QList<PlotboardRow> previous, std::optional<UndoStep> step);
    QCoro::Task<> runAssignment(QString name, qint64 postID);
    QCoro::Task<> runLoadPastShows();
    QCoro::Task<> runViewShow(PastShowRecord show);
    QCoro::Task<> runBringPostBack(qint64 postID, QUrl link);
    QString viewedShowDetail() const;
    static QString showDetail(const PastShowRecord& show);

    // QML-facing forms.
    QString selectedSectionIDText() const { return m_selectedSectionID.value_or(QString()); }
    void setSelectedSectionIDText(const QString& id);
    bool hasSelectedRow() const { return selectedRow().has_value(); }
    QString selectedRowTitle() const;
    QString selectedRowDescription() const;
    QString readingArticlePostID() const;
    QString readingArticleKey() const;
    QString loadingArticleIDText() const;
    QString gridDraggingPostIDText() const;
    QVariant gridInsertionVariant() const;
    QString sidebarScrollTargetSectionIDText() const {
        return m_scrollTargetSectionID.value_or(QString());
    }
    void setSidebarScrollTargetSectionIDText(const QString& id);
    QString sidebarScrollTargetPostIDText() const;
    void setSidebarScrollTargetPostIDText(const QString& id);
    QString selectedPostIDText() const;
    void setSelectedPostIDText(const QString& id);
    QString selectedSettingsPersonText() const { return m_selectedSettingsPerson.rawValue(); }
    QVariantList pageSubmissionsVariant() const;
    QVariantMap browserLocationsVariant() const;
    QCoro::Task<> runOpenURL(QUrl url);
    // `pauses`: whether publishing waits out trackingRetryPauseMs before trying again.
    void trackingFailed(const QString& description, bool pauses = true);
    QCoro::Task<> runStartBrowser();
    void setStartingBrowser(bool starting);
    // Offers the start when no browser is controllable and one can be started.
    void reflectBrowserReach(bool controllable);
    // After a browser operation, before its result is shown: a failure looks whether any browser
    // answers. False when the model went away meanwhile.
    QCoro::Task<bool> noteBrowserOutcome(std::exception_ptr failure);

    Clock* m_clock;
    RowListModel* m_rowModel;
    QList<PlotboardRow> m_rows;
    QString m_postFilter;
    QStringList m_postFilterTerms;
    PostSearch m_postSearch;
    QList<PlotboardRow> m_shownRows;
    QList<PlotboardRow> m_shownRowsSource; // the rows m_shownRows was made from
    std::optional<QString> m_selectedSectionID;
    std::optional<PlotboardPost> m_readingArticle;
    std::optional<QUuid> m_loadingArticleID;
    std::optional<qint64> m_gridDraggingPostID;
    QSizeF m_gridDragTranslation;
    std::optional<GridInsertion> m_gridInsertion;
    bool m_isEditingGrid = false;
    bool m_isMovingPost = false;
    bool m_isChangingRows = false;
    QString m_notice;
    bool m_noticeOffersUndo = false;
    CancellationToken m_noticeWait;
    std::optional<UndoStep> m_undo;
    bool m_isExpanded = false;
    bool m_isSidebarMinimized = false;
    std::optional<QString> m_scrollTargetSectionID;
    std::optional<qint64> m_scrollTargetPostID;
    std::optional<qint64> m_selectedPostID;
    SettingsPerson m_selectedSettingsPerson = SettingsPerson::other;
    bool m_isLoading = false;
    bool m_isUploadingImages = false;
    QString m_pageLinkText;
    QList<PageSubmission> m_pageSubmissions;
    QString m_status = QStringLiteral("Loading plotboard…");
    bool m_isError = false;
    bool m_isChoosingConnection = false;
    QString m_configurationProblem;
    QString m_streamTitle;
    bool m_isStreamReady = false;
    bool m_streamSettingsLoaded = false;
    bool m_isSavingStreamSettings = false;
    QString m_streamSettingsNotice;
    QString m_browserTrackingNotice;
    QString m_browserStartOffer;
    bool m_isStartingBrowser = false;

    std::map<QUuid, ArticleText> m_articleTextCache;
    qint64 m_gridPlacementRevision = 0;
    QList<GridDropSlot> m_gridDropSlots;
    QList<PlotboardSetting> m_streamSettings;
    std::optional<PlotboardSetting> m_streamTitleEditBase;
    bool m_isEditingStreamTitle = false;
    qint64 m_streamSettingsRevision = 0;
    bool m_statusIsBoardLoadError = false; // the status line shows a board load's failure
    QMap<SettingsPerson::Value, QUrl> m_browserLocations;
    bool m_isRefreshingBrowserLocations = false;
    QDateTime m_browserTrackingRetryAfter; // invalid: the distant past
    bool m_browserWasReachable = false;    // at the last tracking pass
    bool m_browserIsOpening = false;       // came up, and not yet read
    bool m_isJumpingToPerson = false;
    quint64 m_latestOpenRequest = 0;
    QList<PastShowRecord> m_pastShows;
    bool m_isLoadingPastShows = false;
    QString m_pastShowsProblem;
    std::optional<PastShowRecord> m_viewedShow;
    QList<PlotboardRow> m_viewedShowRows;
    QString m_openingShow;
    quint64 m_latestShowRequest = 0;
    std::optional<SupabaseService> m_service;
    std::optional<PostAssignmentCoordinator> m_assignmentCoordinator;
};
