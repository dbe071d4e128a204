// Field search and retrieval: the library's one entry for reading a field.
#pragma once

#include <cstdint>
#include <span>

#include "grib200.h"

// capacity jf: points the caller's lbmap and fld can take (both spans must
// hold at least jf entries; shorter spans lower the capacity to their size).
// Nothing past the capacity is ever written, whatever the message says.
//
// Status: 0 delivered; 96 the index could not be loaded (an unreadable index
// file, or a gribgetm buffer too small for one index record); 97 the message
// found was not read whole; 98 its grid has more points than the capacity;
// 99 no record matches; otherwise the unpacker's status (unpack.h), with no
// field delivered (point count 0).
void gribget(int32_t lugb, int32_t lugi, int32_t jf, int32_t j, grib200_cref jpds,
             grib200_cref jgds, int32_t& kf, int32_t& k, grib200_ref kpds, grib200_ref kgds,
             std::span<uint8_t> lb, std::span<float> f, int32_t& iret);
void gribgetm(int32_t lugb, int32_t lugi, int32_t jf, int32_t j, grib200_cref jpds,
              grib200_cref jgds, int32_t mbuf, std::span<uint8_t> cbuf, int32_t& nlen,
              int32_t& nnum, int32_t& mnum, int32_t& kf, int32_t& k, grib200_ref kpds,
              grib200_ref kgds, std::span<uint8_t> lb, std::span<float> f, int32_t& iret);
void gribsrch(std::span<const uint8_t> cbuf, int32_t nlen, int32_t nnum, int32_t n,
              grib200_cref jpds, grib200_cref jgds, grib200_cref jpdsx, int32_t& k,
              grib200_ref kpds, grib200_ref kgds, grib200_ref kpdsx, int32_t& lskip,
              int32_t& lgrib, int32_t& iret);
// KPDS as gribsrch unpacks it from one index record of length nlen.
void gribsrch_kpds(std::span<const uint8_t> record, int32_t nlen, grib200_ref kpds);
void gribread(int32_t lugb, int32_t lskip, int32_t lgrib, int32_t& kf, grib200_ref kpds,
              grib200_ref kgds, grib200_ref kpdsx, std::span<uint8_t> lb, std::span<float> f,
              int32_t& iret);
int32_t lengds(grib200_cref kgds);
// What a status of gribget means, in a few words (e.g. 11: "packing not
// handled, or no grid point"); "status unknown" for a value it never gives.
const char* gribget_status_text(int32_t status);
// The ensemble values (PDS octets 41-45) of a PDS into kpdsx entries 1-5:
// pdsext up to octet 45; kpdsx keeps its entries when the PDS is shorter.
void pdsext_ensemble(grib200_ref kpdsx, std::span<const uint8_t> pds);
void pdsext(std::span<int32_t, 5> iens, std::span<int32_t, 2> iprob, std::span<float, 2> xprob,
            std::span<int32_t, 16> iclust, std::span<int32_t, 80> imembr, int32_t n,
            std::span<const uint8_t> pds);
