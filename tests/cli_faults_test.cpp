#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "image_library_files.h"
#include "io_test_files.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The command started in a child with stdout and stderr to `log`, its files
// limited to `fileSizeLimit` bytes when not 0 (SIGXFSZ ignored, so a write
// past it fails with EFBIG as on a full disk).
pid_t startSorvel(const std::vector<std::string>& arguments, const std::string& log, rlim_t fileSizeLimit = 0) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(out, STDERR_FILENO);
  if (fileSizeLimit) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{fileSizeLimit, fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  std::vector<char*> argv{const_cast<char*>(SORVEL_BINARY)};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(SORVEL_BINARY, argv.data());
  ::_exit(127);
}

// Its exit status; 128 + the signal when a signal ended it.
int waitFor(pid_t pid) {
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Waits until process `pid` catches `signal` (its handler is installed), so a
// signal sent then reaches the render and not the default action; false
// after 20 s.
bool waitUntilCatching(pid_t pid, int signal) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < giveUp) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1u)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The demo scene in `folder`/demo; its scene.exr.
std::string makeDemoScene(const iotest::TempFolder& folder, int width, int height) {
  const std::string demo = folder.file("demo");
  const iotest::CommandResult made = iotest::runSorvel("demo --quiet --width " + std::to_string(width) + " --height " +
                                                       std::to_string(height) + " " + demo);
  EXPECT_EQ(made.status, 0) << made.err;
  return demo + "/scene.exr";
}

}  // namespace

TEST(CliFaults, AnInterruptedRenderLeavesTheTargetAsItWas) {
  iotest::TempFolder folder, logs;
  const std::string scene = makeDemoScene(folder, 640, 360);
  const std::string target = folder.file("out.exr");
  struct Case {
    int signal;
    int status;
  };
  for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}}) {
    SCOPED_TRACE(strsignal(c.signal));
    iotest::writeText(target, "an earlier frame");
    // About 13 s on one thread when left to finish.
    const pid_t pid = startSorvel(
        {"render", "--quiet", "--threads", "1", "--input", scene, "--set", "multiplier=256", "-o", target},
        logs.file("log.txt"));
    EXPECT_TRUE(waitUntilCatching(pid, c.signal));
    // Into the rows, which take seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, c.signal);
    const auto signalled = std::chrono::steady_clock::now();
    EXPECT_EQ(waitFor(pid), c.status);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5)) << "rows kept going";
    EXPECT_TRUE(contains(contentOf(logs.file("log.txt")), "interrupted: '" + target + "' not written"))
        << contentOf(logs.file("log.txt"));
    EXPECT_EQ(contentOf(target), "an earlier frame");
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"demo", "out.exr"}));
  }
}

TEST(CliFaults, AnInterruptedSequenceKeepsTheFramesWrittenAndLeavesNothingElse) {
  iotest::TempFolder small, large, shot, outputs, logs;
  const std::string quick = makeDemoScene(small, 48, 27), slow = makeDemoScene(large, 640, 360);
  for (int f = 1; f <= 4; ++f)
    std::filesystem::copy_file(f == 3 ? slow : quick, shot.file("in.000" + std::to_string(f) + ".exr"));
  const std::string second = outputs.file("out.0002.exr");
  // Frame 3 takes seconds on one thread; frame 2 is written meanwhile.
  const pid_t pid = startSorvel({"render", "--quiet", "--threads", "1", "--frames", "1-4", "--frames-in-flight", "3",
                                 "--input", shot.file("in.####.exr"), "--set", "multiplier=256", "-o",
                                 outputs.file("out.####.exr")},
                                logs.file("log.txt"));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(second) && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(pid, SIGINT);
  EXPECT_EQ(waitFor(pid), 130);
  EXPECT_TRUE(contains(contentOf(logs.file("log.txt")),
                       "frame 3: interrupted: '" + outputs.file("out.0003.exr") + "' not written"))
      << contentOf(logs.file("log.txt"));
  EXPECT_EQ(outputs.entries(), (std::vector<std::string>{"out.0001.exr", "out.0002.exr"}));
  EXPECT_FALSE(iotest::pixels(second).empty()) << "written whole";
}

TEST(CliFaults, AFailedWriteIsAFileErrorAndLeavesNothingBehind) {
  iotest::TempFolder folder, logs;
  const std::string scene = makeDemoScene(folder, 160, 90);
  iotest::writeText(folder.file("plain.txt"), "not a folder");
  struct Case {
    const char* name;
    std::string target;
    rlim_t fileSizeLimit;
  };
  const Case cases[] = {
      {"file-size limit", folder.file("out.exr"), 4096},
      {"parent is a file", folder.file("plain.txt") + "/out.exr", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    iotest::writeText(folder.file("out.exr"), "an earlier frame");
    const pid_t pid = startSorvel({"render", "--quiet", "--input", scene, "-o", c.target}, logs.file("log.txt"),
                                  c.fileSizeLimit);
    EXPECT_EQ(waitFor(pid), 3);
    EXPECT_TRUE(contains(contentOf(logs.file("log.txt")), "cannot write '" + c.target + "'"))
        << contentOf(logs.file("log.txt"));
    EXPECT_EQ(contentOf(folder.file("out.exr")), "an earlier frame");
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"demo", "out.exr", "plain.txt"}));
  }
}

// The command rendering into `locked`, a folder it cannot write into. Root
// writes past permissions, so as root the folder is a tmpfs mounted read-only
// in a mount namespace of the command's own, which goes with it; `skip` says
// why when no such mount can be made here.
iotest::CommandResult renderIntoLockedFolder(const std::string& arguments, const std::string& locked,
                                             std::string* skip) {
  if (::geteuid() != 0) {
    ::chmod(locked.c_str(), 0555);
    const iotest::CommandResult r = iotest::runSorvel(arguments);
    ::chmod(locked.c_str(), 0755);
    return r;
  }
  const std::string mount = "--mount -- sh -c 'mount -t tmpfs -o ro tmpfs " + locked + " && exec ";
  const iotest::CommandResult probe = iotest::runProgram("unshare", mount + "true'");
  if (probe.status != 0) {
    *skip = "running as root, and no read-only mount can be made here: " + probe.err;
    return probe;
  }
  return iotest::runProgram("unshare", mount + SORVEL_BINARY + " " + arguments + "'");
}

TEST(CliFaults, AReadOnlyFolderIsAFileError) {
  iotest::TempFolder folder;
  const std::string scene = makeDemoScene(folder, 160, 90);
  const std::string locked = folder.file("locked");
  std::filesystem::create_directory(locked);
  std::string skip;
  const iotest::CommandResult r =
      renderIntoLockedFolder("render --quiet --input " + scene + " -o " + locked + "/out.exr", locked, &skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(contains(r.err, "cannot write '" + locked + "/out.exr'")) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(locked));
}

// A kernel image's NaN or infinite pixels are taken as 0, saying so: before,
// any of them left the frame unblurred without a word.
TEST(CliFaults, NonFiniteKernelPixelsAreTakenAsZeroWithAWarning) {
  iotest::TempFolder folder;
  const std::string scene = makeDemoScene(folder, 160, 90), kernel = folder.file("bokeh.exr");
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  iotest::writeFlatExr(kernel, {"R", "G", "B", "A"}, {0, 0, 16, 16}, {0, 0, 16, 16}, [&](int c, int x, int y) {
    if (y == 4 && (x == 4 || x == 9)) return nan;
    if (c == 3 && y == 11 && x == 6) return inf;
    return 1.0f;
  });
  const std::string render = "render --input " + scene + " --kernel " + kernel + " --set multiplier=12 -o ";
  const iotest::CommandResult used = iotest::runSorvel(render + folder.file("used.exr") + " --set kernelType=Input");
  EXPECT_EQ(used.status, 0) << used.err;
  EXPECT_TRUE(contains(used.err, "3 pixels of " + kernel + " have non-finite values (NaN or infinity); the kernel "
                                  "takes them as 0"))
      << used.err;
  EXPECT_NE(iotest::pixels(folder.file("used.exr")), iotest::pixels(scene)) << "the frame is blurred";
  const iotest::CommandResult unused = iotest::runSorvel(render + folder.file("unused.exr"));
  EXPECT_FALSE(contains(unused.err, "non-finite")) << "the drawn aperture reads no kernel image: " << unused.err;
}

TEST(CliFaults, NonFiniteColourIsCountedOnceOnTheProcessedChannels) {
  iotest::TempFolder folder;
  const std::string path = folder.file("nan.exr");
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Three pixels: a NaN red, a NaN red with an infinite green, an infinite blue.
  iotest::writeFlatExr(path, {"R", "G", "B", "A", "Z"}, {0, 0, 16, 8}, {0, 0, 16, 8}, [&](int c, int x, int y) {
    if (c == 0 && y == 1 && (x == 1 || x == 2)) return nan;
    if (c == 1 && y == 1 && x == 2) return inf;
    if (c == 2 && y == 3 && x == 3) return -inf;
    return c == 4 ? 150.0f : 0.5f;
  });
  struct Case {
    const char* channels;
    std::string expected;  // empty: no warning
  };
  const Case cases[] = {
      {"all", "3 pixels of " + path + " have non-finite colour values (NaN or infinity)"},
      {"rgba.red,rgba.alpha", "2 pixels of " + path + " have"},
      {"rgba.blue", "1 pixel of " + path + " has"},
      {"rgba.alpha", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    const iotest::CommandResult r = iotest::runSorvel("render --input " + path + " --set sorvelChannels=" +
                                                      c.channels + " -o " + folder.file("out.exr"));
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.expected.empty()) {
      EXPECT_FALSE(contains(r.err, "non-finite")) << r.err;
    } else {
      EXPECT_TRUE(contains(r.err, c.expected)) << r.err;
      const std::size_t first = r.err.find("non-finite");
      EXPECT_EQ(r.err.find("non-finite", first + 1), std::string::npos) << "warned twice: " << r.err;
    }
  }
}
