// sulmet: the converter of the institution's own 40 km run. It runs varnek's
// flow (src/varnek/steps.h) unchanged in its order, with these choices:
//
//   level list      the fixed 22-level table 1020 .. 50 hPa, one "PRESS " line each
//   surface reads   the institution's keys on level type 1 (no land/sea mask;
//                   planes 2 and 3 hPa -> Pa; each soil record into two planes)
//   level reads     one "LEVEL " line per level
//   date string     forecast hour in four digits (12 characters)
//   surface fill    without the zero defaults
//   dumps           level 10 (650 hPa)
//   get_fullgds     no key lines; kgds 4, 5, 7, 8 rescaled x 100 through a 32-bit real
#pragma once

#include <array>
#include <cstdint>

#include "grib200.h"
#include "steps.h"

namespace sulmet {

inline constexpr int32_t nz = 22;

// Level 1 (the lowest) first.
inline constexpr std::array<float, 22> levels22 = {1020, 1000, 950, 925, 900, 850, 800, 750,
                                                   700,  650,  600, 550, 500, 450, 400, 350,
                                                   300,  250,  200, 150, 100, 50};

// The eleven surface reads, in the order they run.
extern const std::array<varnek::SurfaceRead, 11> surface_table;

// One kgds entry times 100 as sulmet's gdsinfo record carries it: the integer
// to a 32-bit real, times 100.0 rounded to nearest, back by truncation.
int32_t times100(int32_t entry);
// Entries 4, 5, 7 and 8 of kgds through times100, in that order, in place.
void rescale_kgds(grib200& kgds);

// sulmet's choices for the shared steps (every other setting is the base one).
inline constexpr varnek::DateStringSettings date_settings{.hour_digits = 4};
inline constexpr varnek::LevelReadSettings level_read_settings{.level_line = true};
inline constexpr varnek::SurfaceFillSettings fill_settings{.zero_defaults = false};
inline constexpr int32_t dump_level = 10;
inline constexpr varnek::FullGdsSettings fullgds_settings{.key_lines = false,
                                                          .after_search = rescale_kgds};

// All of them together, as the flow takes them.
extern const varnek::FlowSettings flow;

}  // namespace sulmet
