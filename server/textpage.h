#pragma once

#include "httpmessage.h"

class BoardStore;

// GET /text/{id}: the readable page of a plain-text post, its text escaped.
namespace TextPage {

HttpReply render(BoardStore& store, const QString& idText);

} // namespace TextPage
