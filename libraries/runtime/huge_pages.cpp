// Large arrays that a run writes whole are cheaper in huge pages: one fault
// and one clearing of 2 MiB in place of 512 faults of 4 KiB, which is most
// of the kernel's work for freshly touched arrays. Only advice: a system
// without transparent huge pages (or one that refuses) keeps small pages and
// the same contents.
#include <sys/mman.h>

#include <cstdint>

#include "runtime.h"

namespace rt {

void prefer_huge_pages(void* p, size_t bytes) {
  constexpr uintptr_t huge = uintptr_t{2} << 20;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(p);
  // Only whole huge pages inside the block: the advice must not reach
  // memory that is not the caller's.
  const uintptr_t first = (begin + huge - 1) & ~(huge - 1);
  const uintptr_t last = (begin + bytes) & ~(huge - 1);
#ifdef MADV_HUGEPAGE
  if (p != nullptr && last > first)
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)first;
  (void)last;
#endif
}

}  // namespace rt
