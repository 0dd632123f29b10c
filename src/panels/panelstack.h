#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWindow>

// The order of the app's panels on screen, kept by the app rather than left to the window system
// (which raises whatever was shown or clicked last): while the grid is open it and the sidebar
// stay above the other panels, a panel the person opens comes to the front, and a panel that
// appears on its own (the ad reads sliding in when Brix is chosen) goes in under the panels the
// person is using. Every change is applied to the real windows at once, bottom to top.
class PanelStack : public QObject {
    Q_OBJECT

public:
    explicit PanelStack(QObject* parent = nullptr);

    // The grid is open: the grid and the sidebar (in that order) go above every other panel
    // until it folds. Raises both.
    void setGridOpen(QWindow* grid, QWindow* sidebar, bool open);
    // A panel the person opened: above everything, until it hides.
    void bringToFront(QWindow* panel);
    // A panel that appears or is brought forward without the person asking for it: above the
    // other panels of its kind, under those the person is using.
    void raise(QWindow* panel);
    // Puts the real windows in this order again (after the window system raised one).
    void restack();

    // Shown panels, bottom to top.
    QList<QWindow*> order() const;

private:
    struct Entry {
        QPointer<QWindow> window;
        // Open grid and its sidebar, or a panel the person opened.
        bool onTop = false;
    };

    Entry& entry(QWindow* window);
    void moveToTop(QWindow* window, bool onTop);
    void forgetHidden();

    // Bottom to top within each tier; the tier of panels on top lies above the rest.
    QList<Entry> m_entries;
};
