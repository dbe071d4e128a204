// tandrel: the tiled converter (see tandrel.h).
#include "runtime.h"
#include "tandrel.h"

int main() { return rt::run_main(tandrel::degrib2model_driver); }
