// Unpacking of one GRIB edition 1 message held in memory.
#pragma once

#include <cstdint>
#include <span>

#include "bits.h"
#include "grib200.h"

// lbmap and fld are the caller's arrays; their sizes are the capacity. A
// message with more points than they hold is refused with a status, never
// written past their ends.
void gribunpk(bytes_view msg, grib200_ref kpds, grib200_ref kgds, std::span<uint8_t> lbmap,
              std::span<float> fld, grib200_ref ksec, int32_t& iret);
void unpk1(bytes_view msg, grib200_ref ksec, grib200_ref kpds, int32_t& iret);
void unpk2(bytes_view msg, grib200_ref ksec, grib200_ref kpds, int32_t& iret);
void unpk3(bytes_view msg, grib200_ref ksec, grib200_ref kgds, int32_t& iret);
void unpk4(bytes_view msg, grib200_ref ksec, grib200_ref kpds, grib200_ref kgds,
           std::span<uint8_t> lbmap, int32_t& iret);
void unpk4x(int32_t n, int32_t pos, bytes_view msg, std::span<uint8_t> lbmap);
void unpk7(int32_t& count, grib200_ref kpds, grib200_ref kgds, int32_t& iret);
void unpk5(bytes_view msg, grib200_ref ksec, grib200_ref kpds, grib200_ref kgds,
           std::span<const uint8_t> lbmap, std::span<float> fld, int32_t& iret);
void unpk6(std::span<float> fld, bytes_view msg, std::span<const uint8_t> lbmap, float r,
           grib200_ref ksec, grib200_ref kpds, grib200_ref kgds);
void unsord(std::span<float> fld, int32_t n, float first, float firstdiff, int32_t scale2,
            int32_t d, grib200_ref kpds, grib200_ref kgds);
