// Stop lines, exit statuses and the fate of pending outputs, seen from
// outside: the real process end of a small program built on the run-time
// layer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Result {
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened gives an empty string, the same as an empty file, so tests that
// care whether a file exists ask outputs().
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class Child : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rt_child_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the child through the shell. args goes in unquoted, so callers put quotes around paths;
  // as is a command prefix that must end in a blank. The shell opens the three redirections before
  // the prefix takes effect, so a child under another user still gets its streams.
  Result run(const std::string& args, const std::string& input = "", const std::string& as = "") {
    fs::path in = dir / "stdin.txt";
    std::ofstream(in) << input;
    std::string cmd = as + std::string(RT_CHILD) + " " + args + " <'" + in.string() + "' >'" +
                      (dir / "stdout.txt").string() + "' 2>'" + (dir / "stderr.txt").string() + "'";
    int rc = std::system(cmd.c_str());
    Result r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = slurp(dir / "stdout.txt");
    r.err = slurp(dir / "stderr.txt");
    return r;
  }

  // Everything in the directory but the harness's own files.
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string n = e.path().filename().string();
      if (n != "stdin.txt" && n != "stdout.txt" && n != "stderr.txt") names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir;
};

// The length is given because the bytes include zeros; without it the string would end after the
// first byte.
const std::string kRecord39("\x04\0\0\0\x27\0\0\0\x04\0\0\0", 12);

TEST_F(Child, PlainStopIsAFailure) {
  Result r = run("stop");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, " Height data missing at level:  900.\n");
  EXPECT_EQ(r.err, " STOP 1\n");
}

// An exit status keeps only the low 8 bits: 999 - 3 * 256 = 231. The full 999 is still printed in
// the stop line.
TEST_F(Child, Stop999ExitsWith231) {
  Result r = run("stop999");
  EXPECT_EQ(r.status, 231);
  EXPECT_EQ(r.out, " unrecognised grid\n");
  EXPECT_EQ(r.err, " STOP 999\n");
}

TEST_F(Child, IoFailureExitsWith2AndNamesTheFile) {
  Result r = run("iofail");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "I/O failure on 'some/file': cannot open: No such file or directory\n");
}

TEST_F(Child, StopHalfwayLeavesNoPartialFile) {
  for (const char* mode : {"halfway", "halfway_heap", "outside", "forgotten"}) {
    Result r = run(std::string(mode) + " '" + (dir / "model.OZVwrk").string() + "'");
    // The forgotten run ends with status 0 and still leaves no file: an output that is not
    // committed is dropped even at a normal end.
    EXPECT_EQ(r.status, std::string(mode) == "forgotten" ? 0 : 1) << mode;
    EXPECT_TRUE(outputs().empty()) << mode;
  }
}

TEST_F(Child, StopHalfwayLeavesAnOlderFileUntouched) {
  fs::path p = dir / "gdsinfo.OZVwrk";
  std::ofstream(p, std::ios::binary) << "older contents";
  for (const char* mode : {"halfway", "halfway_heap", "outside"}) {
    Result r = run(std::string(mode) + " '" + p.string() + "'");
    EXPECT_EQ(r.status, 1) << mode;
    EXPECT_EQ(r.err, " STOP 1\n") << mode;
    EXPECT_EQ(slurp(p), "older contents") << mode;
    EXPECT_EQ(outputs(), std::vector<std::string>{"gdsinfo.OZVwrk"}) << mode;
  }
}

TEST_F(Child, CommitReplacesAnOlderFile) {
  fs::path p = dir / "gdsinfo.OZVwrk";
  // 30 bytes against the 12 of the new record: writing over the old file without truncating it
  // would leave a tail that the comparison catches.
  std::ofstream(p, std::ios::binary) << "older contents that are longer";
  Result r = run("commit '" + p.string() + "'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " done\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(slurp(p), kRecord39);
  EXPECT_EQ(outputs(), std::vector<std::string>{"gdsinfo.OZVwrk"});
}

TEST_F(Child, FailedWriteIsAnIoFailureAndLeavesNothing) {
  fs::path p = dir / "big.OZVwrk";
  std::ofstream(p, std::ios::binary) << "older";
  Result r = run("fsize '" + p.string() + "'");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "I/O failure on '" + p.string() + "': write failed: File too large\n");
  EXPECT_EQ(slurp(p), "older");
  EXPECT_EQ(outputs(), std::vector<std::string>{"big.OZVwrk"});
}

TEST_F(Child, UncreatableOutputIsAnIoFailure) {
  fs::path p = dir / "no_such_dir" / "gdsinfo.OZVwrk";
  Result r = run("create '" + p.string() + "'");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "I/O failure on '" + p.string() + "': cannot create: No such file or directory\n");
  r = run("create '" + dir.string() + "'");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "I/O failure on '" + dir.string() + "': cannot create: Is a directory\n");
}

TEST_F(Child, ReadOnlyOlderFileIsNotReplaced) {
  // Permissions do not bind root: run the child as nobody then.
  std::string as;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root without setpriv";
    as = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
    // mkdtemp gives the directory to its owner alone; opened up, it lets the child create files
    // there, so the refusal must come from the read-only target. A rename by itself would not
    // fail, as it needs write permission on the directory and not on the file.
    fs::permissions(dir, fs::perms::all);
  }
  fs::path p = dir / "gdsinfo.OZVwrk";
  std::ofstream(p, std::ios::binary) << "protected";
  fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Result r = run("commit '" + p.string() + "'", "", as);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "I/O failure on '" + p.string() + "': cannot create: Permission denied\n");
  EXPECT_EQ(slurp(p), "protected");
  EXPECT_EQ(outputs(), std::vector<std::string>{"gdsinfo.OZVwrk"});
}

TEST_F(Child, ParameterLinesAndEndOfInput) {
  // A parameter ends at its first blank: the first line is cut to /data/f.grb, and the second,
  // which starts with a blank, comes out empty.
  Result r = run("params", "/data/f.grb rest\n /data/out\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " [/data/f.grb]\n []\n");
  r = run("params", "only one line\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, " [only]\n");
  EXPECT_EQ(r.err, "I/O failure on 'standard input': end of file while reading a parameter line\n");
  r = run("params", "");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
}

// A run killed by a real signal once both of its outputs are written (but
// not committed): the temporary files go, the older pair stays byte for byte,
// and the status is 128 + the signal. With unnamed temporaries not even
// SIGKILL leaves a file behind.
TEST_F(Child, SignalsRemoveTheTemporariesAndKeepTheOlderPair) {
  // named is false where the temporaries have no directory entry. SIGKILL appears only in that
  // form, since it gives a process no chance to delete a named file.
  struct Case {
    int sig;
    bool named;
  } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGTERM, true},
               {SIGINT, true},   {SIGHUP, true},  {SIGKILL, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.named ? ", named temporaries" : ""));
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    std::ofstream(dir / "gdsinfo.OZVwrk") << "";  // not one of the pair: must stay too
    std::ofstream(dir / "gdsinfo.OZV221", std::ios::binary) << "older gdsinfo";
    std::ofstream(dir / "24061512006.OZV221", std::ios::binary) << "older model file";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // Forked directly and not through run(), because the signal must reach the child itself and
    // not a shell around it.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execl(RT_CHILD, RT_CHILD, c.named ? "pair_named" : "pair", dir.c_str(), nullptr);
      // Reached only if execl fails; _exit skips the exit handlers and buffered output copied from
      // the test process.
      _exit(127);
    }
    // While the parent held a write end, read would never report end of file, and a child that
    // died early would hang the test.
    close(out[1]);
    std::string got;
    char buf[256];
    ssize_t n;
    // A pipe may deliver the line in pieces, so this reads on to the newline. Waiting for it puts
    // the signal after the writing of both outputs.
    while (got.find('\n') == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0)
      got.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(got, " both written\n");
    // Both temporaries exist now: named ones beside their targets.
    EXPECT_EQ(outputs().size(), c.named ? 5u : 3u);
    kill(pid, c.sig);
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    close(out[0]);
    // SIGKILL cannot be caught and shows as a death by signal. For the others the child must catch
    // the signal and exit: SIGTERM is 15, so 143; SIGINT gives 130 and SIGHUP 129.
    if (c.sig == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(ws));
    } else {
      ASSERT_TRUE(WIFEXITED(ws));
      EXPECT_EQ(WEXITSTATUS(ws), 128 + c.sig);
    }
    EXPECT_EQ(outputs(), (std::vector<std::string>{"24061512006.OZV221", "gdsinfo.OZV221",
                                                   "gdsinfo.OZVwrk"}));
    EXPECT_EQ(slurp(dir / "gdsinfo.OZV221"), "older gdsinfo");
    EXPECT_EQ(slurp(dir / "24061512006.OZV221"), "older model file");
  }
}

// Standard streams closed at the start fail as closed streams do; no output
// file takes their descriptors.
TEST_F(Child, ClosedStandardStreams) {
  const std::string p = (dir / "gdsinfo.OZVwrk").string();
  std::ofstream(p, std::ios::binary) << "older";
  // run() redirects each standard stream, so these commands are built by hand. With descriptor 1
  // closed, the next file opened could get that number and receive the printed line; the expected
  // write failure shows that it does not.
  int rc = std::system((std::string(RT_CHILD) + " line_commit '" + p + "' >&- 2>'" +
                        (dir / "stderr.txt").string() + "'").c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 2);
  EXPECT_EQ(slurp(dir / "stderr.txt"),
            "I/O failure on 'standard output': write failed: Bad file descriptor\n");
  EXPECT_EQ(slurp(p), "older");
  rc = std::system((std::string(RT_CHILD) + " params <&- >'" + (dir / "stdout.txt").string() +
                    "' 2>'" + (dir / "stderr.txt").string() + "'").c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 2);
  EXPECT_EQ(slurp(dir / "stderr.txt"),
            "I/O failure on 'standard input': read failed: Bad file descriptor\n");
}

}  // namespace
