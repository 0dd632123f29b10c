/*
 * Answers where the sidebar is through a QPointer, so once the panel is destroyed the answers turn
 * to the main screen, or to none, by themselves.
 */
#include "sidebaranchor.h"

#include "screenspace.h"

std::optional<QRectF> SidebarAnchor::frame() const {
    if (m_panel)
        return m_panel->frame();
    return std::nullopt;
}

std::optional<ScreenDescription> SidebarAnchor::screen() const {
    if (m_panel)
        return m_panel->screenDescription();
    return std::nullopt;
}

std::optional<ScreenDescription> SidebarAnchor::screenOrMain() const {
    // A panel that reports no screen falls back just like a missing panel.
    if (const auto own = screen())
        return own;
    const ScreenList screens = ScreenSpace::screens();
    return screens.isEmpty() ? std::nullopt : std::optional<ScreenDescription>(screens.first());
}

QRectF SidebarAnchor::visibleFrame() const {
    if (const auto own = screen())
        return own->visibleFrame;
    // screens() lists the primary screen first, so first() is the main one.
    const ScreenList screens = ScreenSpace::screens();
    return screens.isEmpty() ? PanelConstants::fallbackVisibleFrame : screens.first().visibleFrame;
}
