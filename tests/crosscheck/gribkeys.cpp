// gribkeys: the converters' keyed search, for the ecCodes cross-check.
// Opens FILE on unit 11 and, for each line "param leveltype level [ni]" read
// from standard input, calls gribget with skip count 0, no index file and
// every key -1 except jpds 5, 6 and 7 (and, when ni is given, jpds 3 = 255
// and jgds 2 = ni). Prints one line per query:
//   <status> <record> <KPDS 5> <KPDS 6> <KPDS 7> <kgds 2>
// Test support only; the file layer's opening lines go to standard error.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bfio.h"
#include "runtime.h"
#include "search.h"

int main(int argc, char** argv) {
  rt::startup();
  if (argc != 2) {
    std::fprintf(stderr, "usage: gribkeys FILE < queries\n");
    return 64;
  }
  rt::set_out(&std::cerr);
  int32_t iret = 0;
  bfopen(11, argv[1], iret);
  if (iret != 0) {
    std::fprintf(stderr, "gribkeys: cannot open %s (status %d)\n", argv[1], iret);
    return 2;
  }
  constexpr int32_t cap = 1 << 22;
  std::vector<uint8_t> lb(cap);
  std::vector<float> f(cap);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    int32_t p = 0, lt = 0, lv = 0, ni = -1;
    if (!(in >> p >> lt >> lv)) continue;
    in >> ni;
    grib200 jpds, jgds, kpds{}, kgds{};
    jpds.fill(-1);
    jgds.fill(-1);
    at(jpds, 5) = p;
    at(jpds, 6) = lt;
    at(jpds, 7) = lv;
    if (ni >= 0) {
      at(jpds, 3) = 255;
      at(jgds, 2) = ni;
    }
    int32_t kf = 0, k = 0;
    gribget(11, 0, cap, 0, jpds, jgds, kf, k, kpds, kgds, lb, f, iret);
    std::printf("%d %d %d %d %d %d\n", iret, k, at(kpds, 5), at(kpds, 6), at(kpds, 7), at(kgds, 2));
  }
  return 0;
}
