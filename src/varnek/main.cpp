// varnek: converts one forecast time of a regional GRIB edition 1 file onto
// 39 isobaric levels (1000 to 50 hPa) and writes the model input file and the
// gdsinfo file. Standard input: line 1 the GRIB file path, line 2 the output
// directory (each used up to its first blank).
#include "runtime.h"
#include "steps.h"

namespace {
void varnek_main() { varnek::degrib2model_driver(39); }
}  // namespace

int main() { return rt::run_main(varnek_main); }
