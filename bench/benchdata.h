#pragma once

#include <QByteArray>

// Board fixtures for the benchmarks, as JSON arrays for a service-key POST.
namespace BenchData {

// Posts: every fifth in the Unsorted row, the rest in 40 labelled rows; each links an article
// (story/{i % articles}) and has an image.
QByteArray posts(int count, int articles);
QByteArray articles(int count);
QByteArray metadata(int rows);

} // namespace BenchData
