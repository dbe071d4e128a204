// Standard input, output and error go through three files in the working
// directory (.stdin, .stdout, .stderr), removed once the child has ended.
#include "child_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "test_files.h"

namespace e2e {

Child run(const std::string& exe, const std::string& dir, const std::string& input,
          unsigned long long memory_limit, Stdout stdout_to) {
  const std::string in = dir + "/.stdin", out = dir + "/.stdout", err = dir + "/.stderr";
  { std::ofstream(in, std::ios::binary) << input; }
  Child c;
  int pipe_ends[2] = {-1, -1};
  if (stdout_to == Stdout::broken_pipe) {
    if (::pipe(pipe_ends) != 0) return c;
    ::close(pipe_ends[0]);
  }
  const pid_t pid = ::fork();
  if (pid < 0) return c;
  if (pid == 0) {
    // Opened before the change of directory, so a relative `dir` works too.
    const int i = ::open(in.c_str(), O_RDONLY);
    const int o = stdout_to == Stdout::broken_pipe
                      ? pipe_ends[1]
                      : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (i < 0 || o < 0 || e < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    if (memory_limit > 0) {
      const rlimit lim{memory_limit, memory_limit};
      ::setrlimit(RLIMIT_AS, &lim);
    }
    ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
  int ws = 0;
  struct rusage ru {};
  if (::wait4(pid, &ws, 0, &ru) == pid) {
    if (WIFEXITED(ws)) c.status = WEXITSTATUS(ws);
    c.peak_kb = ru.ru_maxrss;
  }
  c.out = read_file(out);
  c.err = read_file(err);
  ::unlink(in.c_str());
  ::unlink(out.c_str());
  ::unlink(err.c_str());
  return c;
}

}  // namespace e2e
