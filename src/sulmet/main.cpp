// sulmet: converts one forecast time of the institution's 40 km run (one GRIB
// edition 1 file) into the model input file and the gdsinfo file on 22
// isobaric levels (1020 to 50 hPa). Standard input: line 1 the GRIB file path,
// line 2 the output directory (each used up to its first blank).
#include "runtime.h"
#include "sulmet.h"

namespace {
void sulmet_main() { varnek::degrib2model_driver(sulmet::nz, sulmet::flow); }
}  // namespace

int main() { return rt::run_main(sulmet_main); }
