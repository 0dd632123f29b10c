#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>

class QQuickWindow;
class QTemporaryDir;

// What the benchmarks that show windows share: the screen they run on, a frame's cost, the
// pictures they serve, and the memory they report.
namespace BenchWindows {

// A laptop's full-HD screen, offscreen with software rendering, for this process and the apps
// it starts, unless the environment already chose a platform or a renderer. The configuration
// file lives in `folder`. Call before the application object is made.
void useOffscreenFullHdScreen(const QTemporaryDir& folder);

// One frame's work after a change: the change itself, then the frame the window draws for it,
// from the start of its layout pass (polish) through scene sync and drawing to the swap. The wait
// for the window system's next frame is not counted.
double frameMs(QQuickWindow* window, const std::function<void()>& change);

// A 1170 × 2000 phone screenshot of a post with twenty lines of text, PNG-encoded; each index
// has its own colour and text.
QByteArray screenshot(int index);

// The resident memory of a process (this one for 0), from /proc; 0 where it cannot be read.
qint64 residentBytes(qint64 pid = 0);

} // namespace BenchWindows
