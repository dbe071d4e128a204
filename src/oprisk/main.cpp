// oprisk: the global GRIB converter (see driver.h).
#include "driver.h"
#include "runtime.h"

int main() { return rt::run_main(oprisk::degrib2model_driver); }
