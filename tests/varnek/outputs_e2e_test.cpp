// Whole varnek runs on a GRIB1 file made by ecCodes, as a batch job meets
// them: system calls of the commit failing (injected with strace), real
// signals delivered mid-run, standard output that cannot be written, odd
// parameter lines and input files that cannot be opened. Whatever goes
// wrong, the run says so on standard error with status 2 (128 + the signal
// when killed), and the output directory holds exactly what it held before.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "child_run.h"
#include "make_grib.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

const std::string kModel = "24061512006.OZVwrk", kGds = "gdsinfo.OZVwrk";
const std::string kOlderModel = "older model file", kOlderGds = "older gdsinfo file";

struct Shell {
  int status = -1;
  std::string out, err;
};

// Runs `command` under /bin/bash in `dir` with standard input from `input`
// (unless the command redirects it itself) and the two outputs captured.
Shell shell(const std::string& dir, const std::string& command, const std::string& input = "") {
  const std::string in = dir + "/../stdin.txt", out = dir + "/../stdout.txt",
                    err = dir + "/../stderr.txt";
  { std::ofstream(in, std::ios::binary) << input; }
  const std::string full = "cd '" + dir + "' && { " + command + " ; } <'" + in + "' >'" + out +
                           "' 2>'" + err + "'";
  const int rc = std::system(("/bin/bash -c \"" + full + "\"").c_str());
  Shell s;
  s.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  s.out = e2e::read_file(out);
  s.err = e2e::read_file(err);
  return s;
}

// The directory as name -> bytes.
std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> m;
  for (const std::string& n : e2e::files_in(dir)) m[n] = e2e::read_file(dir + "/" + n);
  return m;
}

const std::map<std::string, std::string> kOlderPair = {{kModel, kOlderModel}, {kGds, kOlderGds}};

class VarnekOutputs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!e2e::ecc_available()) return;
    const std::string d = e2e::fresh_dir("outputs_input");
    grb_ = d + "/small.grb";
    error_ = e2e::make_grib("small", grb_, d + "/small.truth");
    // The pair a run that ends normally writes, for the runs whose commit
    // must go through all the same.
    const std::string out = e2e::fresh_dir("outputs_reference");
    const Shell s = shell(out, VARNEK_EXE, grb_ + "\n" + out + "\n");
    if (s.status == 0) reference_ = contents(out);
  }
  void SetUp() override {
    if (!e2e::ecc_available()) GTEST_SKIP() << "ecCodes (python3-eccodes and its samples) not installed";
    ASSERT_EQ(error_, "");
    ASSERT_EQ(reference_.size(), 2u);
  }
  // A fresh output directory holding an older pair.
  std::string older_pair(const std::string& name) {
    const std::string out = e2e::fresh_dir(name);
    std::ofstream(out + "/" + kModel, std::ios::binary) << kOlderModel;
    std::ofstream(out + "/" + kGds, std::ios::binary) << kOlderGds;
    return out;
  }
  static std::string grb_, error_;
  static std::map<std::string, std::string> reference_;
};
std::string VarnekOutputs::grb_, VarnekOutputs::error_;
std::map<std::string, std::string> VarnekOutputs::reference_;

bool have_strace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// Faults of the commit and signals at chosen system calls, delivered by
// strace to the running converter. The commit syncs the gdsinfo file, then
// the model input file, names both (linkat), renames them back to back and
// syncs the directory (the third fsync).
TEST_F(VarnekOutputs, FaultsAndSignalsDuringTheCommitKeepTheOlderPair) {
  if (!have_strace()) GTEST_SKIP() << "strace not installed";
  struct Case {
    const char* name;
    const char* inject;
    int status;
    std::string err;  // what standard error holds; the output directory is the older pair
    bool committed = false;  // instead: the new pair
  } cases[] = {
      {"fsync of the gdsinfo file", "fsync:error=EIO:when=1", 2,
       "@OUT@/" + kGds + "': write failed: Input/output error"},
      {"fsync of the model input file", "fsync:error=EIO:when=2", 2,
       "@OUT@/" + kModel + "': write failed: Input/output error"},
      {"fsync of the directory", "fsync:error=EIO:when=3", 2,
       "@OUT@': cannot sync the directory: Input/output error"},
      {"naming the gdsinfo file", "linkat:error=ENOSPC:when=1", 2,
       "@OUT@/" + kGds + "': cannot create: No space left on device"},
      {"keeping the older model file", "link:error=EMLINK:when=2", 2,
       "@OUT@/" + kModel + "': cannot keep the older file: Too many links"},
      {"renaming the model input file", "rename:error=EIO:when=2", 2,
       "@OUT@/" + kModel + "': cannot replace: Input/output error"},
      {"renaming the gdsinfo file", "rename:error=EACCES:when=1", 2,
       "@OUT@/" + kGds + "': cannot replace: Permission denied"},
      {"SIGTERM while syncing", "fsync:signal=SIGTERM:when=2", 143, ""},
      {"SIGINT while writing", "writev:signal=SIGINT:when=1", 130, ""},
      {"SIGHUP while naming", "linkat:signal=SIGHUP:when=2", 129, ""},
      // Nothing to clean up: the temporaries are still unnamed (the shell
      // reports the kill).
      {"SIGKILL while syncing", "fsync:signal=SIGKILL:when=2", 128 + 9, "Killed"},
      // Held during the renames: the pair is committed whole and the run ends.
      {"SIGTERM between the renames", "rename:signal=SIGTERM:when=1", 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = older_pair("commit_fault");
    const std::string call = std::string(c.inject).substr(0, std::string(c.inject).find(':'));
    const Shell s = shell(out, "strace -qq -o /dev/null -e trace=" + call + " -e inject=" +
                                   c.inject + " " + VARNEK_EXE,
                          grb_ + "\n" + out + "\n");
    EXPECT_EQ(s.status, c.status);
    std::string err = c.err;
    if (err == "Killed") {
      EXPECT_NE(s.err.find("Killed"), std::string::npos) << s.err;
    } else {
      if (!err.empty()) err = "I/O failure on '" + err.replace(err.find("@OUT@"), 5, out) + "\n";
      EXPECT_EQ(s.err, err);
    }
    EXPECT_EQ(contents(out), c.committed ? reference_ : kOlderPair);
  }
}

// Standard output is part of the run: a failed write to it commits nothing.
TEST_F(VarnekOutputs, StandardOutputThatCannotBeWrittenCommitsNothing) {
  struct Case {
    const char* name;
    const char* redirect;
    std::string err;
  } cases[] = {
      {"full disk", " >/dev/full", "No space left on device"},
      {"closed", " >&-", "Bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = older_pair("stdout_fault");
    const Shell s = shell(out, std::string(VARNEK_EXE) + c.redirect, grb_ + "\n" + out + "\n");
    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(s.err, "I/O failure on 'standard output': write failed: " + c.err + "\n");
    EXPECT_EQ(contents(out), kOlderPair);
  }
  // A pipe whose reader has gone: SIGPIPE is ignored, so the write fails.
  const std::string out = older_pair("stdout_pipe");
  const e2e::Child c =
      e2e::run(VARNEK_EXE, out, grb_ + "\n" + out + "\n", 0, e2e::Stdout::broken_pipe);
  EXPECT_EQ(c.status, 2);
  EXPECT_EQ(c.err, "I/O failure on 'standard output': write failed: Broken pipe\n");
  EXPECT_EQ(contents(out), kOlderPair);
}

// A file-size limit fails the write (SIGXFSZ is ignored): an output failure.
TEST_F(VarnekOutputs, AFileSizeLimitIsAnOutputFailure) {
  const std::string out = older_pair("fsize");
  const Shell s = shell(out, "ulimit -f 1; " + std::string(VARNEK_EXE) + " >/dev/null",
                        grb_ + "\n" + out + "\n");
  EXPECT_EQ(s.status, 2);
  EXPECT_EQ(s.err.rfind("I/O failure on '" + out + "/", 0), 0u) << s.err;
  EXPECT_NE(s.err.find("': write failed: File too large\n"), std::string::npos) << s.err;
  EXPECT_EQ(contents(out), kOlderPair);
}

// Parameter lines: names that would not fit whole, and an empty directory,
// are refused before any work; a CR before the line end belongs to the line
// ending; bytes above 127 belong to the name.
TEST_F(VarnekOutputs, ParameterLines) {
  const std::string base = e2e::fresh_dir("lines");
  // An existing directory whose name is 245 characters long: the model input
  // file's name would be 263.
  std::string long_dir = base + "/";
  long_dir += std::string(245 - long_dir.size(), 'd');
  fs::create_directories(long_dir);
  const std::string utf8_dir = base + "/donn\xc3\xa9" "es";
  fs::create_directories(utf8_dir);
  fs::copy_file(grb_, utf8_dir + "/f.grb");
  const std::string out = base + "/out";
  const std::string refused = "bad parameter line (output directory): ";
  struct Case {
    const char* name;
    std::string input;
    int status;
    std::string err;
    std::string dir_checked;  // holds the pair after a normal end, else stays empty
  } cases[] = {
      {"directory of 245 characters", grb_ + "\n" + long_dir + "\n", 2,
       refused + "the file name " + long_dir + "/YYMMDDHHFFF.OZVnnn is longer than 255 characters\n",
       long_dir},
      {"directory line without a blank in 255 characters", grb_ + "\n" + long_dir + "/" +
       std::string(20, 'e') + "\n", 2,
       refused + "the name does not end within the line's 255 characters\n", long_dir},
      {"GRIB line without a blank in 255 characters",
       base + "/" + std::string(260, 'g') + "\n" + out + "\n", 2,
       "bad parameter line (GRIB file): the name does not end within the line's 255 characters\n",
       out},
      {"empty directory line", grb_ + "\n\n", 2,
       refused + "empty directory name (the line is empty or begins with a blank; write / for "
                 "the root directory)\n", out},
      {"directory line beginning with a blank", grb_ + "\n " + out + "\n", 2,
       refused + "empty directory name (the line is empty or begins with a blank; write / for "
                 "the root directory)\n", out},
      {"CR LF line ends", grb_ + "\r\n" + out + "\r\n", 0, "", out},
      {"UTF-8 path", utf8_dir + "/f.grb\n" + out + "\n", 0, "", out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out);
    fs::create_directories(out);
    const Shell s = shell(base, VARNEK_EXE, c.input);
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.err, c.err);
    if (c.status == 0) {
      EXPECT_EQ(contents(c.dir_checked), reference_);
    } else {
      EXPECT_EQ(s.out, "") << "refused before any work";
      EXPECT_TRUE(e2e::files_in(c.dir_checked).empty());
    }
    EXPECT_EQ(e2e::files_in(base).size(), 3u) << "nothing written beside the directories";
  }
}

// A GRIB file or standard input that cannot be read: the converter's own
// line, then the file and the operating system's cause, status 2.
TEST_F(VarnekOutputs, InputsThatCannotBeOpened) {
  const std::string base = e2e::fresh_dir("inputs");
  const std::string out = older_pair("inputs_out");
  const std::string unreadable = base + "/unreadable.grb";
  fs::copy_file(grb_, unreadable);
  fs::permissions(unreadable, fs::perms::owner_write);
  // Permissions do not bind root: read it as nobody then.
  std::string as;
  if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0) {
    as = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
    fs::permissions(fs::path(base).parent_path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(base, fs::perms::all, fs::perm_options::add);
  }
  const std::string error_opening = " Error opening unit=11, file name = ";
  struct Case {
    const char* name;
    std::string command, input, cause;
    std::string file;       // the file named on standard error
    std::string last_line;  // the converter's own line about it
  } cases[] = {
      {"missing", VARNEK_EXE, base + "/absent.grb\n" + out + "\n", "No such file or directory",
       base + "/absent.grb", error_opening + base + "/absent.grb iostat =  -4"},
      {"a directory", VARNEK_EXE, base + "\n" + out + "\n", "Is a directory", base,
       error_opening + base + " iostat =  -4"},
      {"empty name", VARNEK_EXE, "\n" + out + "\n", "No such file or directory", "",
       error_opening + " iostat =  -4"},
      {"unreadable", as + VARNEK_EXE, unreadable + "\n" + out + "\n", "Permission denied",
       unreadable, error_opening + unreadable + " iostat =  -4"},
      // Opened for the grid summaries, refused at the opening for the reads.
      {"refused at the third opening",
       "strace -qq -o /dev/null -P " + grb_ + " -e trace=openat -e inject=openat:error=EACCES:when=3 " +
           VARNEK_EXE,
       grb_ + "\n" + out + "\n", "Permission denied", grb_, " BFOPEN TROUBLE!!!!  -4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "unreadable" && geteuid() == 0 && as.empty()) continue;
    if (c.command.rfind("strace", 0) == 0 && !have_strace()) continue;
    const Shell s = shell(base, c.command, c.input);
    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(s.err, "I/O failure on '" + c.file + "': cannot open: " + c.cause + "\n");
    const auto lines = e2e::lines_of(s.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last_line);
    EXPECT_EQ(contents(out), kOlderPair);
  }
  const Shell s = shell(base, std::string(VARNEK_EXE) + " </");
  EXPECT_EQ(s.status, 2);
  EXPECT_EQ(s.err, "I/O failure on 'standard input': read failed: Is a directory\n");
  EXPECT_EQ(s.out, "");
}

}  // namespace
