#pragma once

#include "devtoolsmessages.h"

#include <QUrl>
#include <qcoro/qcorotask.h>

// The browser's DevTools endpoint on 127.0.0.1: its page targets and navigation.
namespace DevToolsBrowser {

// The most recently active page target. Throws appleScript("…not running…") when nothing
// answers on the port and appleScript("…no open window…") when there is no page.
QCoro::Task<Page> activePage(quint16 port);
// Loads `url` in that page and brings it to the front.
QCoro::Task<> navigate(quint16 port, QUrl url);
QCoro::Task<bool> isAnswering(quint16 port);

} // namespace DevToolsBrowser
