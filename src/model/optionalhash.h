#pragma once

#include <QHashFunctions>

#include <optional>

// Hashes an optional as a presence flag followed by its value, so that "absent" and "present with
// a value that hashes like the flag" stay apart.
template <typename T>
size_t qHashOptional(const std::optional<T>& value, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, value.has_value());
    if (value)
        seed = combine(seed, *value);
    return seed;
}
