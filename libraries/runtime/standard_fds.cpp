// Standard input, output and error closed when the run starts: each is held
// by a descriptor of /dev/null opened the wrong way round, so that its reads
// or writes fail (EBADF) as on the closed stream, and no file that the run
// opens can take its number. Otherwise the first output file would get
// descriptor 1 and the progress lines would land inside it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cleanup.h"

namespace rt::detail {

void hold_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

}  // namespace rt::detail
