#include "panelstack.h"

#include <algorithm>

PanelStack::PanelStack(QObject* parent)
    : QObject(parent) {}

PanelStack::Entry& PanelStack::entry(QWindow* window) {
    for (Entry& known : m_entries)
        if (known.window == window)
            return known;
    m_entries.append(Entry{window, false});
    // A panel the person opened loses its place on top once it hides.
    connect(window, &QWindow::visibleChanged, this,
            [this, guarded = QPointer<QWindow>(window)](bool visible) {
                if (visible || !guarded)
                    return;
                for (Entry& known : m_entries)
                    if (known.window == guarded)
                        known.onTop = false;
            });
    return m_entries.last();
}

void PanelStack::moveToTop(QWindow* window, bool onTop) {
    Entry moved = entry(window);
    moved.onTop = onTop;
    m_entries.removeIf([window](const Entry& known) { return known.window == window; });
    // Last of its tier: after every panel of the same tier, before the tier above.
    auto position = m_entries.end();
    if (!onTop)
        position = std::find_if(m_entries.begin(), m_entries.end(),
                                [](const Entry& known) { return known.onTop; });
    m_entries.insert(position, moved);
    restack();
}

void PanelStack::setGridOpen(QWindow* grid, QWindow* sidebar, bool open) {
    if (open) {
        moveToTop(grid, true);
        moveToTop(sidebar, true);
        return;
    }
    for (QWindow* window : {grid, sidebar})
        if (window)
            entry(window).onTop = false;
    // The two stay where they are on screen; they are now ordinary panels at the top of theirs.
    std::stable_partition(m_entries.begin(), m_entries.end(),
                          [](const Entry& known) { return !known.onTop; });
}

void PanelStack::bringToFront(QWindow* panel) {
    moveToTop(panel, true);
}

void PanelStack::raise(QWindow* panel) {
    moveToTop(panel, false);
}

void PanelStack::forgetHidden() {
    m_entries.removeIf([](const Entry& known) { return !known.window; });
}

void PanelStack::restack() {
    forgetHidden();
    for (const Entry& known : m_entries)
        if (known.window->isVisible())
            known.window->raise();
}

QList<QWindow*> PanelStack::order() const {
    QList<QWindow*> shown;
    for (const Entry& known : m_entries)
        if (known.window && known.window->isVisible())
            shown.append(known.window);
    return shown;
}
