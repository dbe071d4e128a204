// Process start-up: flush-to-zero and denormals-are-zero for the whole run.
#include <xmmintrin.h>
#include <pmmintrin.h>

#include "runtime.h"

namespace rt {

void startup() {
  _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
  _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
}

}  // namespace rt
