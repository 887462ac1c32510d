/*
 * Interrupts the command line program, kills it, or makes its writes fail, then checks what is
 * left on disk. Tests with signals start it through startSorvel, wait until it is ready with
 * waitUntilCatching or until a write is under way with waitForTemporary, send the signal and
 * collect the status with waitFor. Targets often hold "an earlier frame" beforehand, which has to
 * survive a failed run. Interrupted runs end with 128 plus the signal number and file errors with
 * 3. The last tests check that NaN and infinite pixels are reported once, counted by pixel.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "image_library_files.h"
#include "io_test_files.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The command started in a child with stdout and stderr to `log`, its files
// limited to `fileSizeLimit` bytes when not 0. SIGXFSZ keeps its default
// action, which ends the process: the command must ignore it itself, so that
// a write past the limit fails with EFBIG as on a full disk.
pid_t startSorvel(const std::vector<std::string>& arguments, const std::string& log, rlim_t fileSizeLimit = 0) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(out, STDERR_FILENO);
  if (fileSizeLimit) {
    // Set explicitly because an ignored signal stays ignored across exec, and a test process that
    // ignores SIGXFSZ would hide a command that does not do so itself.
    std::signal(SIGXFSZ, SIG_DFL);
    // The limit holds for each file the child writes, not for their sum, and leaves the test
    // process untouched.
    const rlimit limit{fileSizeLimit, fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // execv takes non-const pointers but does not write through them. The strings belong to the
  // caller's vector, which outlives their use here, and the list must end in a null pointer. On
  // success execv does not return; on failure _exit(127) ends the child without running the test
  // program's exit handlers.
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
  // A command that handles SIGINT and exits with 130 and one that SIGINT kills both give 130 here,
  // so the tests also look at the log or the files left to tell them apart.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Waits until process `pid` catches `signal` (its handler is installed), so a
// signal sent then reaches the render and not the default action; false
// after 20 s.
bool waitUntilCatching(pid_t pid, int signal) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < giveUp) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // SigCgt is a hexadecimal mask with signal n at bit n - 1: SIGTERM, 15, is bit 14, so a mask
    // of 4000 has it set. substr(7) drops the label, and stoull skips the blank after it.
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1u)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Waits until a temporary of the command shows in `folder` (a write is under
// way); false after 20 s.
bool waitForTemporary(const iotest::TempFolder& folder) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < giveUp) {
    // The size check comes before compare, because a start position past the end of a short name
    // would throw.
    for (const std::string& name : folder.entries())
      if (contains(name, ".sorvel-") && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A 1920 x 1080 frame of noise, which takes OpenEXR about a second to write
// on one thread, and nothing to render without blur.
std::string writeNoise(const iotest::TempFolder& folder) {
  const std::string path = folder.file("noise.exr");
  iotest::writeFlatExr(path, {"R", "G", "B", "A", "Z"}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080},
                       [](int c, int x, int y) {
                         // The products wrap modulo 2^32, as unsigned arithmetic defines. The
                         // shift leaves 24 bits and 16777216 is 2^24, so values lie in [0, 1) and
                         // a float holds them exactly. Noise compresses badly, which keeps the
                         // write long.
                         const unsigned h = (static_cast<unsigned>(x) * 73856093u) ^ (static_cast<unsigned>(y) * 19349663u) ^
                                            (static_cast<unsigned>(c) * 83492791u);
                         return c == 4 ? 100.0f : static_cast<float>((h * 2654435761u) >> 8) / 16777216.0f;
                       });
  return path;
}

// multiplier=0 leaves out the blur and one thread slows the write, so a signal sent when the
// temporary appears falls into the write.
std::vector<std::string> slowWrite(const std::string& input, const std::string& target) {
  return {"render", "--quiet", "--threads", "1", "--input", input, "--set", "multiplier=0", "-o", target};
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
  // The statuses are 128 plus the signal number: 2 for SIGINT, 15 for SIGTERM and 1 for SIGHUP.
  for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
    SCOPED_TRACE(strsignal(c.signal));
    iotest::writeText(target, "an earlier frame");
    // About 13 s on one thread when left to finish.
    const pid_t pid = startSorvel(
        {"render", "--quiet", "--threads", "1", "--input", scene, "--set", "multiplier=256", "-o", target},
        logs.file("log.txt"));
    // Must come before kill: a signal sent before the handler exists would end the process by its
    // default action, with the same status but without the message in the log.
    EXPECT_TRUE(waitUntilCatching(pid, c.signal));
    // Into the rows, which take seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, c.signal);
    const auto signalled = std::chrono::steady_clock::now();
    EXPECT_EQ(waitFor(pid), c.status);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5)) << "rows kept going";
    EXPECT_TRUE(contains(iotest::contentOf(logs.file("log.txt")), "interrupted: '" + target + "' not written"))
        << iotest::contentOf(logs.file("log.txt"));
    EXPECT_EQ(iotest::contentOf(target), "an earlier frame");
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"demo", "out.exr"}));
  }
}

TEST(CliFaults, AnInterruptedSequenceKeepsTheFramesWrittenAndLeavesNothingElse) {
  iotest::TempFolder small, large, shot, outputs, logs;
  const std::string quick = makeDemoScene(small, 48, 27), slow = makeDemoScene(large, 640, 360);
  // Frames 1, 2 and 4 are copies of the 48 x 27 scene and frame 3 of the 640 x 360 one, so the
  // signal finds frame 3 unfinished while two frames are already on disk.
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
  EXPECT_TRUE(contains(iotest::contentOf(logs.file("log.txt")),
                       "frame 3: interrupted: '" + outputs.file("out.0003.exr") + "' not written"))
      << iotest::contentOf(logs.file("log.txt"));
  // Frame 4 must leave no file either, although it is as small as frames 1 and 2 and may be in
  // flight beside frame 3.
  EXPECT_EQ(outputs.entries(), (std::vector<std::string>{"out.0001.exr", "out.0002.exr"}));
  EXPECT_FALSE(iotest::pixels(second).empty()) << "written whole";
}

TEST(CliFaults, ASignalDuringTheWriteLeavesTheTargetAsItWas) {
  iotest::TempFolder inputs, folder, logs;
  const std::string noise = writeNoise(inputs), target = folder.file("out.exr");
  for (const int signal : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    iotest::writeText(target, "an earlier frame");
    const pid_t pid = startSorvel(slowWrite(noise, target), logs.file("log.txt"));
    // The temporary appears in the target's own folder, so watching that folder tells when the
    // write has begun; the signal then arrives while data is going to disk.
    ASSERT_TRUE(waitForTemporary(folder));
    ::kill(pid, signal);
    EXPECT_EQ(waitFor(pid), 128 + signal) << iotest::contentOf(logs.file("log.txt"));
    EXPECT_TRUE(contains(iotest::contentOf(logs.file("log.txt")), "interrupted: '" + target + "' not written"))
        << iotest::contentOf(logs.file("log.txt"));
    EXPECT_EQ(iotest::contentOf(target), "an earlier frame");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.exr"});
  }
}

TEST(CliFaults, TheNextRunRemovesWhatAKilledRunLeft) {
  iotest::TempFolder inputs, folder, logs;
  const std::string noise = writeNoise(inputs), target = folder.file("out.exr");
  const pid_t pid = startSorvel(slowWrite(noise, target), logs.file("log.txt"));
  ASSERT_TRUE(waitForTemporary(folder));
  ::kill(pid, SIGKILL);
  // SIGKILL cannot be caught, so the command has no chance to remove its temporary, and the status
  // comes from WTERMSIG: 128 + 9 = 137.
  EXPECT_EQ(waitFor(pid), 128 + SIGKILL);
  ASSERT_EQ(folder.entries().size(), 1u) << "the killed run's temporary";
  const std::string scene = makeDemoScene(inputs, 48, 27);
  const iotest::CommandResult next = iotest::runSorvel("render --quiet --input " + scene + " -o " + target);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.exr"});
}

TEST(CliFaults, AShortWriteInAnyFormatIsAFileErrorAndLeavesNothingBehind) {
  iotest::TempFolder folder, whole, logs;
  const std::string scene = makeDemoScene(folder, 160, 90);
  struct Case {
    std::string output;
    std::string preview;  // empty: none
  };
  // The limit is a byte short of the last file's size: its very last write fails.
  const Case cases[] = {{"out.exr", ""}, {"out.png", ""}, {"out.jpg", ""}, {"out.tif", ""}, {"out.png", "look.jpg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + " " + c.preview);
    // Positions matter below: index 5 is the output path and index 7 the preview path, which
    // wholeArguments replaces with paths in the other folder.
    std::vector<std::string> arguments{"render", "--quiet", "--input", scene, "-o", folder.file(c.output)};
    if (!c.preview.empty()) arguments.insert(arguments.end(), {"--preview", folder.file(c.preview)});
    std::vector<std::string> wholeArguments = arguments;
    wholeArguments[5] = whole.file(c.output);
    if (!c.preview.empty()) wholeArguments[7] = whole.file(c.preview);
    // A run without a limit comes first to learn the file's size. The limit is then that size
    // minus 1, which relies on both runs writing the same number of bytes.
    EXPECT_EQ(waitFor(startSorvel(wholeArguments, logs.file("log.txt"))), 0) << iotest::contentOf(logs.file("log.txt"));
    const std::string last = c.preview.empty() ? c.output : c.preview;
    if (!c.preview.empty()) {
      ASSERT_LT(iotest::fileSize(whole.file(c.output)), iotest::fileSize(whole.file(c.preview)))
          << "the output fits under the limit: only the preview fails";
    }
    for (const std::string& name : {c.output, c.preview})
      if (!name.empty()) iotest::writeText(folder.file(name), "an earlier frame");
    const std::vector<std::string> before = folder.entries();
    const pid_t pid = startSorvel(arguments, logs.file("log.txt"), iotest::fileSize(whole.file(last)) - 1);
    EXPECT_EQ(waitFor(pid), 3);
    EXPECT_TRUE(contains(iotest::contentOf(logs.file("log.txt")), "cannot write '" + folder.file(last) + "': File too large"))
        << iotest::contentOf(logs.file("log.txt"));
    // With a preview, the output fits under the limit and still has to keep its earlier content:
    // neither file is replaced when one of them fails.
    for (const std::string& name : {c.output, c.preview}) {
      if (name.empty()) continue;
      EXPECT_EQ(iotest::contentOf(folder.file(name)), "an earlier frame") << name;
    }
    EXPECT_EQ(folder.entries(), before);
    for (const std::string& name : {c.output, c.preview})
      if (!name.empty()) std::filesystem::remove(folder.file(name));
  }
}

TEST(CliFaults, TheDemoPastTheFileSizeLimitIsAFileErrorAndLeavesNoTemporary) {
  iotest::TempFolder folder, logs;
  const pid_t pid = startSorvel({"demo", "--quiet", "--width", "160", "--height", "90", folder.file("demo")},
                                logs.file("log.txt"), 16 * 1024);
  EXPECT_EQ(waitFor(pid), 3);
  EXPECT_TRUE(contains(iotest::contentOf(logs.file("log.txt")), "File too large"))
      << iotest::contentOf(logs.file("log.txt"));
  // A file that stays under 16 KiB may be complete by the time another one fails, so the folder is
  // searched for temporaries and not expected to be empty.
  for (const auto& entry : std::filesystem::directory_iterator(folder.file("demo")))
    EXPECT_FALSE(contains(entry.path().filename().string(), ".tmp")) << entry.path();
}

// A disk that is really full: a small tmpfs, mounted where root may.
TEST(CliFaults, AFullDiskIsAFileErrorAndLeavesNothingBehind) {
  iotest::TempFolder folder, disk;
  const std::string scene = makeDemoScene(folder, 160, 90);
  // The user check comes first, so mount is not tried without root. Where root may not mount, the
  // failing command skips the test too.
  if (::geteuid() != 0 || std::system(("mount -t tmpfs -o size=64k tmpfs " + disk.file("") + " 2>/dev/null").c_str()))
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and the right to mount)";
  // Unmounts however the test returns. The guard is declared after disk and so destroyed before
  // it, which frees the mount point before the temporary folder goes away.
  struct Unmount {
    std::string at;
    ~Unmount() { std::system(("umount " + at).c_str()); }
  } unmount{disk.file("")};
  // This takes 60 of the 64 KiB and leaves 4 KiB, too little for the images written below.
  iotest::writeText(disk.file("filler"), std::string(60 * 1024, 'x'));
  for (const char* name : {"out.exr", "out.png", "out.jpg", "out.tif"}) {
    const iotest::CommandResult r = iotest::runSorvel("render --quiet --input " + scene + " -o " + disk.file(name));
    EXPECT_EQ(r.status, 3) << name;
    EXPECT_TRUE(contains(r.err, "cannot write '" + disk.file(name) + "': No space left on device")) << r.err;
    EXPECT_EQ(disk.entries(), std::vector<std::string>{"filler"});
  }
}

TEST(CliFaults, AnOutputFolderThatCannotTakeTheFileIsAFileErrorBeforeTheRender) {
  iotest::TempFolder folder;
  const std::string scene = makeDemoScene(folder, 160, 90);
  iotest::writeText(folder.file("plain.txt"), "not a folder");
  const std::string plain = "'" + folder.file("plain.txt") + "' is not a folder";
  // The second case could make its new folder for the output, but its preview path runs through a
  // plain file. The preview has to be checked before "new" is created.
  const std::pair<std::string, std::string> cases[] = {
      {folder.file("plain.txt/out.exr"), ""},
      {folder.file("new/out.exr"), folder.file("plain.txt/sub/look.png")},
  };
  for (const auto& [output, preview] : cases) {
    SCOPED_TRACE(output + " " + preview);
    const std::string previewOption = preview.empty() ? "" : " --preview " + preview;
    const iotest::CommandResult r =
        iotest::runSorvel("render --quiet --input " + scene + " -o " + output + previewOption);
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(contains(r.err, "cannot write '" + (preview.empty() ? output : preview) + "': " + plain)) << r.err;
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"demo", "plain.txt"})) << "nothing made";
  }
}

// The command rendering into `locked`, a folder it cannot write into. Root
// writes past permissions, so as root the folder is a tmpfs mounted read-only
// in a mount namespace of the command's own, which goes with it; `skip` says
// why when no such mount can be made here.
iotest::CommandResult renderIntoLockedFolder(const std::string& arguments, const std::string& locked,
                                             std::string* skip) {
  // Mode 0555 takes the write permission from the folder; 0755 gives it back, so that the
  // temporary folder can be removed afterwards.
  if (::geteuid() != 0) {
    ::chmod(locked.c_str(), 0555);
    const iotest::CommandResult r = iotest::runSorvel(arguments);
    ::chmod(locked.c_str(), 0755);
    return r;
  }
  // The text opens a single quote that both uses below close, so the arguments must hold no single
  // quote themselves. exec replaces the shell with the command, whose status then comes back as
  // the result, and && keeps the command from running if the mount fails.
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
  EXPECT_TRUE(contains(r.err, "cannot write '" + locked + "/out.exr': no file can be made in the folder")) << r.err;
  // As root this sees the folder underneath, since the read-only mount exists just in the
  // command's own namespace.
  EXPECT_TRUE(std::filesystem::is_empty(locked));
}

// A kernel image's NaN or infinite pixels are taken as 0, saying so: before,
// any of them left the frame unblurred without a word.
TEST(CliFaults, NonFiniteKernelPixelsAreTakenAsZeroWithAWarning) {
  iotest::TempFolder folder;
  const std::string scene = makeDemoScene(folder, 160, 90), kernel = folder.file("bokeh.exr");
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  iotest::writeFlatExr(kernel, {"R", "G", "B", "A"}, {0, 0, 16, 16}, {0, 0, 16, 16}, [&](int c, int x, int y) {
    // A NaN in all four channels of two pixels and an infinity in the alpha of a third make 9 bad
    // values but 3 pixels, and the warning has to count pixels.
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
  // Without kernelType=Input the connected kernel is not used, so its bad pixels must bring no
  // warning.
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
  // Red with alpha meets the pixels (1, 1) and (2, 1), blue just (3, 3), and alpha none. Pixel (2,
  // 1), with a bad red and a bad green, counts once under "all". The blue case also checks the
  // singular "has".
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
