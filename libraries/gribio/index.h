// GRIB message scanning, index records and index files.
#pragma once

#include <cstdint>
#include <span>

void gribseek(int32_t lugb, int32_t iseek, int32_t mseek, int32_t& lskip, int32_t& lgrib);
void ixrec(int32_t lugb, int32_t lskip, int32_t lgrib, int32_t lrec, int32_t nrec,
           int32_t& lrecact, std::span<uint8_t> buf);
void ixscan(int32_t lugb, int32_t msk1, int32_t msk2, int32_t nskip, int32_t mbuf,
            std::span<uint8_t> buf, int32_t& lrec, int32_t& nrec, int32_t& iret);
void ixload(int32_t lugi, int32_t nskip, int32_t mbuf, std::span<uint8_t> buf, int32_t& lrec,
            int32_t& nrec, int32_t& iret);
