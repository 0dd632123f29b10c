#pragma once

#include <QRectF>

// The curves of the panel animations, for progress p in 0…1.
namespace PanelCurves {
double easeOutQuartic(double p); // 1 − (1 − p)⁴
double easeInBlend(double p);    // 0.45 p + 0.55 p²
double smoothstep(double p);     // p² (3 − 2p)
double dampedSpring(double p);   // 1 − e^(−7.5 p) · cos(11 p): overshoots, settles
} // namespace PanelCurves

// One frame-by-frame animation: from `start` to `target` over `duration` seconds from
// `startTime`. p ≤ 0 gives the start, p ≥ 1 the exact target.
struct FrameAnimation {
    enum class Curve { easeOutQuartic, easeInBlend, smoothstep, dampedSpring };

    QRectF start;
    QRectF target;
    double startTime = 0;
    double duration = 0;
    Curve curve = Curve::easeOutQuartic;
    double stepInterval = 1.0 / 240;

    double progress(double now) const;
    double curveValue(double now) const; // 1 once finished
    bool isFinished(double now) const { return progress(now) >= 1; }
    QRectF frameAt(double now) const;
    // The spring resize moves only y and height; x and width are the panel's own at that moment.
    QRectF verticalFrameAt(double now, double currentX, double currentWidth) const;

    static double apply(Curve curve, double p);
};

// A monotonic time in seconds for the animations; the real one, or one that tests set.
class AnimationClock {
public:
    virtual ~AnimationClock() = default;
    virtual double seconds() const = 0;
    static AnimationClock* system();
};

class ManualAnimationClock : public AnimationClock {
public:
    double seconds() const override { return m_seconds; }
    void set(double seconds) { m_seconds = seconds; }
    void advance(double seconds) { m_seconds += seconds; }

private:
    double m_seconds = 0;
};
