// Large arrays that a run writes whole are cheaper in huge pages: one fault
// and one clearing of 2 MiB in place of 512 faults of 4 KiB, which is most
// of the kernel's work for freshly touched arrays. The block starts on a
// 2 MiB boundary so that an array of little more than 2 MiB still gets one;
// the huge pages are only advice: a system without them (or one that
// refuses) gives small pages with the same zero contents.
#include <sys/mman.h>

#include <cstdint>

#include "runtime.h"

namespace rt {

namespace {
constexpr uintptr_t kHuge = uintptr_t{2} << 20;
constexpr uintptr_t kPage = 4096;
uintptr_t round_up(uintptr_t x, uintptr_t to) { return (x + to - 1) & ~(to - 1); }
}  // namespace

void* huge_zeroed(size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX - kHuge - kPage) return nullptr;
  const size_t len = round_up(bytes, kPage);
  void* q = ::mmap(nullptr, len + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (q == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(q);
  const uintptr_t first = round_up(start, kHuge);
  // Give back the slack in front of the boundary and behind the block.
  if (first > start) ::munmap(q, first - start);
  if (start + len + kHuge > first + len)
    ::munmap(reinterpret_cast<void*>(first + len), start + len + kHuge - (first + len));
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void*>(first), len, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(first);
}

void huge_free(void* p, size_t bytes) {
  if (p != nullptr) ::munmap(p, round_up(bytes, kPage));
}

}  // namespace rt
