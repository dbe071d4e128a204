// Writes the input files of one quessar run: InputModelInf.txt and adate.txt
// into DIR, the global field file to GLOBAL_FILE, for an NX x NY grid on NZ
// levels: the LEVELs given (hPa, bottom first), or without them the 1-degree
// global levels (1000 to 10 hPa) for NZ = 26 and equal steps from 1000 to
// 10 hPa otherwise.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "global_case.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: make_global_case NX NY NZ DIR GLOBAL_FILE [LEVEL...]\n");
    return 2;
  }
  e2e::GlobalCase c;
  c.nx = std::atoi(argv[1]);
  c.ny = std::atoi(argv[2]);
  c.nz = std::atoi(argv[3]);
  for (int a = 6; a < argc; ++a) c.plev.push_back(std::strtof(argv[a], nullptr));
  if (c.nx < 2 || c.ny < 2 || c.nz < 1 || (!c.plev.empty() && c.plev.size() != size_t(c.nz))) {
    std::fprintf(stderr, "make_global_case: NX, NY >= 2, NZ >= 1 and NZ levels or none\n");
    return 2;
  }
  e2e::write_global_case(c, argv[4], argv[5]);
  return 0;
}
