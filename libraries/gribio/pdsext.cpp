// Product definition extension: PDS octets 41 to 86 (ensemble, probability,
// cluster and membership values) up to a given last octet.
//
//   41-45 ensemble values        46-47 probability values
//   48-51, 52-55 probability limits (IBM floats)
//   61-76 cluster values         77-86 membership bits (80, first bit first)
#include <algorithm>
#include <array>

#include "bits.h"
#include "search.h"

void pdsext(std::span<int32_t, 5> iens, std::span<int32_t, 2> iprob, std::span<float, 2> xprob,
            std::span<int32_t, 16> iclust, std::span<int32_t, 80> imembr, int32_t n,
            std::span<const uint8_t> pds) {
  if (pds.size() < 3) return;
  int32_t len = 0;
  bitget(pds, len, 0, 24);
  // Octets the bytes at hand do not hold are not read.
  if (n > len || n < 41 || static_cast<size_t>(n) > pds.size()) return;
  auto octet = [&](int o) { return static_cast<int32_t>(pds[static_cast<size_t>(o - 1)]); };
  for (int i = 0; i < 5; ++i) iens[i] = octet(41 + i);
  const size_t have = pds.size();
  if (n >= 46) {  // fields past n are read as far as the bytes at hand hold them
    iprob[0] = octet(46);
    if (have >= 47) iprob[1] = octet(47);
    if (have >= 51) xprob[0] = ibm_float(pds, 8 * 47);
    if (have >= 55) xprob[1] = ibm_float(pds, 8 * 51);
  }
  if (n >= 61 && have >= 76)
    for (int i = 0; i < 16; ++i) iclust[i] = octet(61 + i);
  if (n >= 77 && have >= 86)
    for (int i = 0; i < 80; ++i) imembr[i] = (octet(77 + i / 8) >> (7 - i % 8)) & 1;
}

void pdsext_ensemble(grib200_ref kpdsx, std::span<const uint8_t> pds) {
  std::array<int32_t, 5> iens;
  std::copy_n(kpdsx.begin(), 5, iens.begin());
  std::array<int32_t, 2> iprob{};
  std::array<float, 2> xprob{};
  std::array<int32_t, 16> iclust{};
  std::array<int32_t, 80> imembr{};
  pdsext(iens, iprob, xprob, iclust, imembr, 45, pds);
  std::copy_n(iens.begin(), 5, kpdsx.begin());
}
