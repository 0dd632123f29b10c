#pragma once

#include <QUrl>

class BoardStore;
class MediaStore;

// A demo board for a new database: rows A, B and C with titles, posts of every kind (X posts,
// articles with summaries and full texts, an uploaded image, a plain-text post), posts assigned to
// both hosts, the Unsorted row, a stream title and six ad reads. Images are drawn locally, so the
// demo needs no network.
namespace DemoSeed {

// Seeds only a database without posts; returns whether it did.
bool seedIfEmpty(BoardStore& store, MediaStore& media, const QUrl& publicBase);

} // namespace DemoSeed
