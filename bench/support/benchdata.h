#pragma once

#include <QByteArray>
#include <QString>

// Board fixtures for the benchmarks, as JSON arrays for a service-key POST.
namespace BenchData {

// Posts: every fifth in the Unsorted row, the rest in 40 labelled rows; each links an article
// (story/{i % articles}) and has an image ({imageBase}{i}.jpg, or {imageBase}{i % images}.png
// when a number of distinct images is given).
QByteArray posts(int count, int articles,
                 const QString& imageBase = QStringLiteral("https://cdn.example.com/"),
                 int images = 0);
// Articles story/{i}, each with an image ({imageBase}a{i}.jpg, or {imageBase}{i % images}.png when
// a number of distinct images is given).
QByteArray articles(int count,
                    const QString& imageBase = QStringLiteral("https://cdn.example.com/"),
                    int images = 0);
QByteArray metadata(int rows);

} // namespace BenchData
