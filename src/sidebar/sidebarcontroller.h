#pragma once

#include "cancellation.h"
#include "sidebarsectionheaderposition.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <optional>

class AppModel;

// The sidebar view's own state and the actions its QML calls: following the list's scrolling,
// the scrolls the model asks for, image drops, and the clicks that start model work.
class SidebarController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool isProgrammaticSidebarScroll READ isProgrammaticSidebarScroll NOTIFY
                   isProgrammaticSidebarScrollChanged)
    Q_PROPERTY(bool didPerformInitialSidebarScroll READ didPerformInitialSidebarScroll NOTIFY
                   didPerformInitialSidebarScrollChanged)
    Q_PROPERTY(bool hasImageDropTarget READ hasImageDropTarget NOTIFY imageDropTargetChanged)
    Q_PROPERTY(QString dropSectionID READ dropSectionID NOTIFY imageDropTargetChanged)
    Q_PROPERTY(int dropPosition READ dropPosition NOTIFY imageDropTargetChanged)

public:
    static constexpr qint64 sectionScrollGuardMs = 50;
    static constexpr qint64 postScrollGuardMs = 80;

    explicit SidebarController(QObject* parent = nullptr);
    ~SidebarController() override;

    AppModel* model() const { return m_model; }
    void setModel(AppModel* model);
    bool isProgrammaticSidebarScroll() const { return m_isProgrammaticSidebarScroll; }
    bool didPerformInitialSidebarScroll() const { return m_didPerformInitialSidebarScroll; }
    const std::optional<SidebarImageDropTarget>& imageDropTarget() const {
        return m_imageDropTarget;
    }
    bool hasImageDropTarget() const { return m_imageDropTarget.has_value(); }
    QString dropSectionID() const;
    int dropPosition() const;

    // The list reports its section headers ({sectionID, previousSectionID or "" with
    // isFirstSection, transitionY}) in list order whenever one moves.
    Q_INVOKABLE void reportHeaderPositions(const QVariantList& positions);
    void reportHeaderPositions(const QList<SidebarSectionHeaderPosition>& positions);
    // The list has appeared: the first scroll to the selected section, once.
    Q_INVOKABLE void listAppeared();

    // A click on a post card; the article button; the stream title's save and the Ready button.
    Q_INVOKABLE void openPost(const QString& postID);
    Q_INVOKABLE void readSummary(const QString& postID);
    Q_INVOKABLE void saveStreamTitle();
    Q_INVOKABLE void saveStreamTitleAndToggleReady();

    // Finding a post: Up and Down move the selection through the posts shown (`step` -1 or 1),
    // from the first or last when the selection is not among them, and the list follows it;
    // Return opens the selected post as a click does. False when there is none to go to.
    Q_INVOKABLE bool selectShownPost(int step);
    // Where a place in the list (a row and an index among the posts it shows) is on the board.
    int boardPosition(const QString& sectionID, int position) const;
    Q_INVOKABLE bool openSelectedPost();

    // Image drags over a post (before it) or a section's end zone.
    Q_INVOKABLE bool offersImages(const QStringList& formats, const QList<QUrl>& urls) const;
    Q_INVOKABLE QString imageDataFormat(const QStringList& formats) const;
    Q_INVOKABLE void dragEntered(const QString& sectionID, int position);
    Q_INVOKABLE void dragExited(const QString& sectionID, int position);
    // Imports what was dropped and hands it to the model; accepted when it held an image.
    Q_INVOKABLE bool dropImages(const QString& sectionID, int position, const QByteArray& imageData,
                                const QList<QUrl>& urls);

signals:
    void modelChanged();
    void isProgrammaticSidebarScrollChanged();
    void didPerformInitialSidebarScrollChanged();
    void imageDropTargetChanged();
    // The list puts the section's first post (or its header) or the post at its top edge.
    void scrollToSectionRequested(const QString& sectionID);
    void scrollToPostRequested(const QString& postID);
    // Opens or closes the expanded grid.
    void toggleExpansion();

private:
    void setProgrammaticScroll(bool on);
    void setImageDropTarget(const std::optional<SidebarImageDropTarget>& target);
    void scrollTargetSectionChanged();
    void scrollTargetPostChanged();
    QCoro::Task<> finishProgrammaticSidebarScroll(qint64 delayMs);
    QCoro::Task<> runSaveStreamTitle(bool toggleReady);

    QPointer<AppModel> m_model;
    bool m_isProgrammaticSidebarScroll = false;
    bool m_didPerformInitialSidebarScroll = false;
    std::optional<SidebarImageDropTarget> m_imageDropTarget;
    quint64 m_scrollGeneration = 0; // the latest scroll's guard is the one that clears the flag
    CancellationToken m_guards;     // ends the guards' waits when the view goes
};
