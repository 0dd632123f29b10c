#pragma once

#include "supabaseconfiguration.h"

#include <qcoro/qcorotask.h>

#include <optional>

// Tries a configuration before it is saved: reads the board once and asks for the newest of the
// board's functions with a post that cannot exist, which changes nothing. The answer is none when
// the board can be used, else what is wrong, in words for the person setting it up.
namespace ConnectionTest {

// How long each of the two requests may take.
inline constexpr int timeoutMs = 8000;

QCoro::Task<std::optional<QString>> problemWith(SupabaseConfiguration configuration);

} // namespace ConnectionTest
