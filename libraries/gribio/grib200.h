// The 200-integer arrays that mirror GRIB sections (KPDS, kgds, jpds, jgds,
// ksec, kpdsx). Entries are numbered from 1 as in the GRIB tables; at(a, n)
// keeps code next to the octet arithmetic it implements.
#pragma once

#include <array>
#include <cstdint>
#include <span>

using grib200 = std::array<int32_t, 200>;
using grib200_ref = std::span<int32_t, 200>;
using grib200_cref = std::span<const int32_t, 200>;

inline int32_t& at(grib200_ref a, int n) { return a[static_cast<size_t>(n - 1)]; }
inline int32_t at(grib200_cref a, int n) { return a[static_cast<size_t>(n - 1)]; }
inline int32_t& at(grib200& a, int n) { return a[static_cast<size_t>(n - 1)]; }
inline int32_t at(const grib200& a, int n) { return a[static_cast<size_t>(n - 1)]; }
