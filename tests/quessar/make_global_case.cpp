// Writes the input files of one quessar run: InputModelInf.txt and adate.txt
// into DIR, the global field file to GLOBAL_FILE, for an NX x NY grid on NZ
// levels (26 gives the 1-degree global levels, 1000 to 10 hPa).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "global_case.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: make_global_case NX NY NZ DIR GLOBAL_FILE\n");
    return 2;
  }
  e2e::GlobalCase c;
  c.nx = std::atoi(argv[1]);
  c.ny = std::atoi(argv[2]);
  c.nz = std::atoi(argv[3]);
  if (c.nx < 2 || c.ny < 2 || c.nz < 1) {
    std::fprintf(stderr, "make_global_case: NX, NY >= 2 and NZ >= 1\n");
    return 2;
  }
  e2e::write_global_case(c, argv[4], argv[5]);
  return 0;
}
