#pragma once

#include "panelanimation.h"
#include "screendescription.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <map>
#include <optional>

class AppModel;
class PlotboardPanel;
class QQmlEngine;
class QQuickItem;
class SidebarAnchor;

// The small floating panels that show the model's page submissions, one each, stacked in columns
// from the top-left of the sidebar's screen, beside the sidebar; a panel whose submission is gone
// slides out to the left and is closed. Owned by the application delegate; main thread only.
class SendingPanels : public QObject {
    Q_OBJECT

public:
    static constexpr double slideOutDuration = 0.16;
    // Preference that turns the slide off (the workspace's reduce-motion setting).
    static inline const QString reduceMotionKey = QStringLiteral("plotboard.reduceMotion");

    // `screen`: the screen the panels go on (the sidebar's, else the main one), none when there
    // is no screen at all.
    SendingPanels(QQmlEngine* engine, AppModel* model, AnimationClock* clock,
                  const SidebarAnchor* sidebar, QObject* parent = nullptr);
    ~SendingPanels() override;

    // Brings the panels in line with the model's submissions.
    void update();

    // The panel of a submission; the panels in the model's order.
    PlotboardPanel* panel(const QUuid& id) const;
    QList<PlotboardPanel*> panels() const;
    // Panels sliding out, until they close.
    int slidingCount() const { return int(m_slides.size()); }

private:
    struct Slide {
        QPointer<PlotboardPanel> panel;
        QPointer<QQuickItem> content;
        FrameAnimation animation;
    };

    void slideOut(PlotboardPanel* panel);
    void stepSlides();

    QQmlEngine* m_engine;
    QPointer<AppModel> m_model;
    AnimationClock* m_clock;
    const SidebarAnchor* m_sidebar;
    std::map<QUuid, QPointer<PlotboardPanel>> m_panels;
    QList<Slide> m_slides;
    QTimer m_slideTimer;
};
