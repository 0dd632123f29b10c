#pragma once

#include "awaittask.h"
#include "chromecontroller.h"
#include "plotboarderror.h"

#include <QString>
#include <QTest>

// The active tab of the browser the bridge controls, as tests look at it.
namespace BrowserTab {

// Its address, or the bridge's error text when it cannot be read.
inline QString address() {
    try {
        return TestTask::await(ChromeController::activeTabURL()).toString();
    } catch (const std::exception& error) {
        return localizedDescription(error);
    }
}

// A page that cannot load turns into the browser's error page: the tab shows the address only
// for a while, so it counts once seen.
inline bool reaches(const QString& url, int timeoutMs = 20000) {
    bool seen = false;
    return QTest::qWaitFor([&] { return seen = address() == url; }, timeoutMs) || seen;
}

} // namespace BrowserTab
