/*
 * Computes where an animated frame stands at a given time. progress() turns the time into a
 * fraction from 0 to 1, curveValue() bends it through the chosen curve, and the frame functions
 * interpolate from start to target with the result. No running state is kept: the caller passes
 * now, which must come from the same clock as startTime.
 */
#include "panelanimation.h"

#include <QElapsedTimer>

#include <cmath>

namespace PanelCurves {

// Fast start, slow end: halfway through, 1 - 0.5^4 is already 0.9375.
double easeOutQuartic(double p) {
    const double rest = 1 - p;
    return 1 - rest * rest * rest * rest;
}

// The weights add up to 1, so the curve ends at 1; halfway it has reached only 0.3625.
double easeInBlend(double p) {
    return 0.45 * p + 0.55 * p * p;
}

double smoothstep(double p) {
    return p * p * (3 - 2 * p);
}

// Passes 1 once the cosine turns negative: at p = 0.2 the value is about 1.13, so frames briefly
// go beyond the target.
double dampedSpring(double p) {
    return 1 - std::exp(-7.5 * p) * std::cos(11 * p);
}

} // namespace PanelCurves

namespace {

double lerp(double from, double to, double k) {
    return from + k * (to - from);
}

} // namespace

double FrameAnimation::progress(double now) const {
    // A zero-length animation is over as soon as it starts.
    if (!(duration > 0))
        return 1;
    const double p = (now - startTime) / duration;
    // Written as a negation so that NaN gives 0 too, like a time before startTime.
    if (!(p > 0))
        return 0;
    return p >= 1 ? 1 : p;
}

double FrameAnimation::curveValue(double now) const {
    const double p = progress(now);
    return p >= 1 ? 1 : apply(curve, p);
}

QRectF FrameAnimation::frameAt(double now) const {
    // The last step lands exactly on the target, free of rounding and of the spring's overshoot.
    if (isFinished(now))
        return target;
    const double k = curveValue(now);
    return {lerp(start.x(), target.x(), k), lerp(start.y(), target.y(), k),
            lerp(start.width(), target.width(), k), lerp(start.height(), target.height(), k)};
}

// Animates y and height only; x and width are handed back as the caller gave them, so a sideways
// change made meanwhile is not undone.
QRectF FrameAnimation::verticalFrameAt(double now, double currentX, double currentWidth) const {
    if (isFinished(now))
        return {currentX, target.y(), currentWidth, target.height()};
    const double k = curveValue(now);
    return {currentX, lerp(start.y(), target.y(), k), currentWidth,
            lerp(start.height(), target.height(), k)};
}

double FrameAnimation::apply(Curve curve, double p) {
    switch (curve) {
    case Curve::easeOutQuartic:
        return PanelCurves::easeOutQuartic(p);
    case Curve::easeInBlend:
        return PanelCurves::easeInBlend(p);
    case Curve::smoothstep:
        return PanelCurves::smoothstep(p);
    case Curve::dampedSpring:
        return PanelCurves::dampedSpring(p);
    }
    return p;
}

namespace {

class SystemAnimationClock : public AnimationClock {
public:
    SystemAnimationClock() { m_timer.start(); }
    double seconds() const override { return double(m_timer.nsecsElapsed()) / 1e9; }

private:
    QElapsedTimer m_timer; // monotonic, unaffected by changes of the wall clock
};

} // namespace

AnimationClock* AnimationClock::system() {
    // Created on the first call and shared by all callers, who must not delete it; its seconds
    // count from that first call.
    static SystemAnimationClock clock;
    return &clock;
}
