// Stops and I/O failures. Inside run_main they unwind to it as an internal
// exception, so destructors run and the exit status comes back as a value;
// outside run_main they end the process directly. Either way every record
// writer not yet committed is discarded, standard output is flushed, and then
// the stop line or the failure message goes to standard error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cleanup.h"
#include "records.h"
#include "runtime.h"
#include "writers.h"

namespace rt {

namespace {

struct Unwind {
  int status;
  std::string message;  // for standard error, without the newline
};

int main_depth = 0;

std::vector<RecordWriter*>& pending() {
  static std::vector<RecordWriter*> list;
  return list;
}

void finish_output(const std::string& message) {
  detail::discard_all_writers();
  out().flush();
  std::cout.flush();
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
}

[[noreturn]] void end_run(int status, std::string message) {
  // Unwinding is safe only inside run_main and not from a destructor that
  // already runs because of an exception.
  if (main_depth > 0 && std::uncaught_exceptions() == 0) throw Unwind{status, std::move(message)};
  finish_output(message);
  std::exit(status);
}

}  // namespace

namespace detail {
void register_writer(RecordWriter* w) { pending().push_back(w); }
void unregister_writer(RecordWriter* w) {
  auto& l = pending();
  l.erase(std::remove(l.begin(), l.end(), w), l.end());
}
void discard_all_writers() {
  // discard() unregisters the writer, so take them from the back.
  auto& l = pending();
  while (!l.empty()) l.back()->discard();
}
}  // namespace detail

void stop() { end_run(1, " STOP 1"); }

void stop_with_notes(std::span<const std::string> notes) {
  std::string m = " STOP 1";
  for (const std::string& n : notes) {
    m += '\n';
    m += n;
  }
  end_run(1, std::move(m));
}

void stop(int code) { end_run(code & 255, " STOP " + std::to_string(code)); }

namespace {
// A failure of the run that is not a stop on bad data: exit status 2.
[[noreturn]] void failure(std::string_view head, std::string_view name, std::string_view sep,
                          std::string_view cause) {
  std::string m(head);
  m.append(name);
  m.append(sep);
  m.append(cause);
  end_run(2, std::move(m));
}
}  // namespace

void io_failure(std::string_view file, std::string_view cause) {
  failure("I/O failure on '", file, "': ", cause);
}

void cannot_open(std::string_view file, int err) { io_failure_errno(file, "cannot open", err); }

void bad_parameter_line(std::string_view what, std::string_view cause) {
  failure("bad parameter line (", what, "): ", cause);
}

void io_failure_errno(std::string_view file, std::string_view what, int err) {
  std::string cause(what);
  if (err != 0) {
    if (!cause.empty()) cause.append(": ");
    cause.append(std::strerror(err));
  }
  io_failure(file, cause);
}

int run_main(void (*body)()) {
  startup();
  detail::hold_closed_standard_descriptors();
  detail::install_signal_handlers();
  detail::new_run();
  detail::clear_output_error();
  ++main_depth;
  try {
    body();
  } catch (Unwind& u) {
    --main_depth;
    finish_output(u.message);
    return u.status;
  } catch (const std::bad_alloc&) {
    --main_depth;
    finish_output("memory allocation failed");
    return 2;
  } catch (const std::exception& e) {
    --main_depth;
    finish_output(std::string("run aborted: ") + e.what());
    return 2;
  }
  --main_depth;
  // Outputs the body forgot to commit are not complete: they must not appear.
  detail::discard_all_writers();
  std::ostream& o = out();
  o.flush();
  if (!o) {
    std::fprintf(stderr, "I/O failure on 'standard output': write failed\n");
    return 2;
  }
  return 0;
}

}  // namespace rt
