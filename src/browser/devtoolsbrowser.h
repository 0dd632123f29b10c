#pragma once

#include "devtoolsmessages.h"

#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>

// The browser's DevTools endpoint on 127.0.0.1: its page targets and navigation.
namespace DevToolsBrowser {

// The most recently active page target. Throws appleScript(ChromeController::notControllable)
// when nothing answers on the port and appleScript(ChromeController::noWindow) when there is no
// page.
QCoro::Task<Page> activePage(quint16 port);
// Loads `url` in that page and brings it to the front.
QCoro::Task<> navigate(quint16 port, QUrl url);
QCoro::Task<bool> isAnswering(quint16 port);
// The path of the browser target ("/devtools/browser/<id>") of what answers on the port; none
// when nothing does.
QCoro::Task<std::optional<QString>> browserPath(quint16 port);
QCoro::Task<bool> hasPage(quint16 port);

} // namespace DevToolsBrowser
