#pragma once

#include "horizontalonlypanel.h"
#include "screendescription.h"

#include <QPointer>
#include <QRectF>

#include <optional>

// Where the sidebar is, for the panels placed beside it: its frame and its screen, or the main
// screen while there is no sidebar. The sidebar's handler sets the panel once it is made.
class SidebarAnchor {
public:
    void setPanel(HorizontalOnlyPanel* panel) { m_panel = panel; }
    HorizontalOnlyPanel* panel() const { return m_panel; }

    std::optional<QRectF> frame() const;
    std::optional<ScreenDescription> screen() const;
    // The sidebar's screen, else the main one; none when there is no screen at all.
    std::optional<ScreenDescription> screenOrMain() const;
    // The visible frame of the sidebar's screen, else of the main screen, else a fallback.
    QRectF visibleFrame() const;

private:
    QPointer<HorizontalOnlyPanel> m_panel;
};
