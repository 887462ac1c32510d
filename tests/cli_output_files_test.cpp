/*
 * Checks where the command may put its outputs, previews and reports, and what it leaves on disk
 * when it refuses. The tests write small scenes into temporary folders, run the command as a
 * separate process and compare its exit status and error text with what is expected. Refusals are
 * also checked against the disk, by a snapshot of the folder before and after or by looking for
 * folders that must not exist. The last test runs the farm submission script instead of the
 * command.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "io/ExrWriter.h"
#include "render/DemoScene.h"
#include "image_library_files.h"
#include "io_test_files.h"

namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
// without the scene. The width sets frames of a sequence apart.
void writeScene(const std::string& path, int width = 48) {
  std::string problem;
  ASSERT_TRUE(sorvel::writeExr(path, sorvel::makeDemoScene(width, 27), "zip", problem)) << problem;
}

// Every entry under `folder`, with its content's first bytes, to see that
// nothing changed.
std::string snapshot(const fs::path& folder) {
  std::string text;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    text += entry.path().string();
    // Links are tested first because is_regular_file follows them and would record the target
    // instead. A FIFO or folder matches neither branch and adds only its path, so a FIFO is never
    // opened, which could block.
    if (entry.is_symlink()) text += " -> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_regular_file()) text += " " + std::to_string(entry.file_size()) + " " + iotest::contentOf(entry.path()).substr(0, 64);
    text += "\n";
  }
  return text;
}

std::string magicOf(const std::string& path) { return iotest::contentOf(path).substr(0, 4); }
// A JPEG is known here by three bytes and a PNG by four, so a JPEG check has to cut the result of
// magicOf to three before comparing.
const std::string kPngMagic = "\x89PNG", kJpegMagic = "\xFF\xD8\xFF";

}  // namespace

TEST(CliOutputFiles, NoFileWrittenIsAnInputOrWrittenTwice) {
  iotest::TempFolder folder;
  // Names are appended straight to this string below, so it has to end in a separator.
  const std::string dir = folder.file("");
  for (const char* name : {"c.1.exr", "c.11.exr", "k.exr"}) writeScene(folder.file(name));
  // Both links lead to the input. The one named .png has a name fit for a preview, so that case
  // gets past the check on the format and reaches the one on the file itself.
  fs::create_symlink("c.1.exr", folder.file("link.png"));
  fs::create_symlink("c.1.exr", folder.file("link.exr"));
  fs::create_directory(folder.file("sub"));
  const std::string in = " --input " + folder.file("c.1.exr");
  struct Case {
    std::string arguments;
    std::string message;
  };
  // Clashes are looked for across the whole sequence, not just within a frame: o.1%d.png at frame
  // 1 and o.%d.png at frame 11 both become o.11.png. The sub/../ paths spell a file differently
  // from its plain name, so comparing the strings alone would miss them.
  const Case cases[] = {
      {in + " -o " + folder.file("o.exr") + " --preview " + folder.file("c.1.exr"), "is an 8-bit picture"},
      {in + " -o " + folder.file("o.exr") + " --preview " + folder.file("link.png"),
       "the preview '" + folder.file("link.png") + "' is the input '" + folder.file("c.1.exr") + "'"},
      {in + " -o " + folder.file("link.exr"), "the output '" + folder.file("link.exr") + "' is the input"},
      {in + " -o " + folder.file("sub/../c.1.exr"), "is the input"},
      {in + " --kernel " + folder.file("k.exr") + " -o " + folder.file("k.exr"), "is the input '" + folder.file("k.exr")},
      {in + " -o " + folder.file("o.png") + " --preview " + folder.file("sub/../o.png"),
       "the preview '" + folder.file("sub/../o.png") + "' is the output '" + folder.file("o.png") + "'"},
      // Frame 1 would write frame 11's input.
      {" --input " + dir + "c.%d.exr --frames 1,11 -o " + dir + "c.1%d.exr",
       "frame 1: the output '" + dir + "c.11.exr' is frame 11's input '" + dir + "c.11.exr'"},
      {" --input " + dir + "c.%d.exr --frames 1,11 -o " + dir + "o.%d.png --preview " + dir + "o.1%d.png",
       "frame 11: the output '" + dir + "o.11.png' is frame 1's preview '" + dir + "o.11.png'"},
      {" --input " + dir + "c.%d.exr --frames 1,11 -o " + dir + "o.%d.exr --preview " + dir + "look.png",
       "the preview " + dir + "look.png has no frame pattern"},
      {in + " -o " + folder.file("o.exr") + " --preview " + folder.file("look.%d.png"), "no frames are given"},
      {in + " -o " + folder.file("o.exr") + " --report " + folder.file("link.exr"),
       "the report '" + folder.file("link.exr") + "' is the input '" + folder.file("c.1.exr") + "'"},
      {" --input " + dir + "c.%d.exr --frames 1,11 -o " + dir + "o.%d.exr --report " + dir + "o.11.exr",
       "the report '" + dir + "o.11.exr' is frame 11's output '" + dir + "o.11.exr'"},
  };
  // One snapshot serves all cases, since none may change the folder; a stray write in one case
  // also fails those after it.
  const std::string before = snapshot(dir);
  for (const Case& c : cases) {
    const iotest::CommandResult r = iotest::runSorvel("render" + c.arguments);
    // Clashing arguments end with status 2; the later tests expect 3 for a path that cannot be
    // written.
    EXPECT_EQ(r.status, 2) << c.arguments << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << c.arguments << "\n" << r.err;
    EXPECT_EQ(snapshot(dir), before) << c.arguments;
  }
}

TEST(CliOutputFiles, EachFrameWritesItsOwnPreviewInTheFormatItsNameAsks) {
  iotest::TempFolder folder;
  // Frame 1 is 48 pixels wide and frame 2 is 56, so their previews cannot be the same file by
  // chance.
  for (int f : {1, 2}) writeScene(folder.file("in." + std::to_string(f) + ".exr"), 40 + 8 * f);
  const iotest::CommandResult sequence =
      iotest::runSorvel("render --quiet --input " + folder.file("in.%d.exr") + " --frames 1-2 -o " +
                        folder.file("out.%d.exr") + " --preview " + folder.file("look.%d.JPG"));
  ASSERT_EQ(sequence.status, 0) << sequence.err;
  for (const char* name : {"look.1.JPG", "look.2.JPG"}) EXPECT_EQ(magicOf(folder.file(name)).substr(0, 3), kJpegMagic);
  // Compared inside EXPECT_TRUE so that a failure does not print the binary contents.
  EXPECT_TRUE(iotest::contentOf(folder.file("look.1.JPG")) != iotest::contentOf(folder.file("look.2.JPG"))) << "each frame its own";
  const iotest::CommandResult lone = iotest::runSorvel("render --quiet --input " + folder.file("in.1.exr") + " -o " +
                                                       folder.file("one.exr") + " --preview " + folder.file("look.png"));
  ASSERT_EQ(lone.status, 0) << lone.err;
  EXPECT_EQ(magicOf(folder.file("look.png")), kPngMagic);
}

TEST(CliOutputFiles, MissingFoldersAreMadeAndBadOnesRefusedBeforeTheFirstFrame) {
  iotest::TempFolder folder;
  for (int f : {1, 2}) writeScene(folder.file("in." + std::to_string(f) + ".exr"));
  const iotest::CommandResult made =
      iotest::runSorvel("render --quiet --input " + folder.file("in.1.exr") + " -o " + folder.file("new/a/out.exr") +
                        " --preview " + folder.file("new/b/look.png"));
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_FALSE(iotest::pixels(folder.file("new/a/out.exr")).empty());
  EXPECT_EQ(magicOf(folder.file("new/b/look.png")), kPngMagic);

  // Frame 2's preview folder is a file: frame 1 renders nothing either.
  iotest::writeText(folder.file("prev2"), "a file");
  // The pattern gives prev1/look.png, which could be made, and prev2/look.png, which cannot
  // because prev2 is a file. The absence of seq and prev1 afterwards shows that every frame's
  // paths are checked before the first folder is made.
  const iotest::CommandResult refused = iotest::runSorvel(
      "render --quiet --input " + folder.file("in.%d.exr") + " --frames 1-2 -o " + folder.file("seq/out.%d.exr") +
      " --preview " + folder.file("prev%d/look.png"));
  EXPECT_EQ(refused.status, 3);
  EXPECT_TRUE(contains(refused.err, "frame 2: cannot write '" + folder.file("prev2/look.png") + "': '" +
                                        folder.file("prev2") + "' is not a folder"))
      << refused.err;
  EXPECT_FALSE(fs::exists(folder.file("seq"))) << "no folder made, no frame written";
  EXPECT_FALSE(fs::exists(folder.file("prev1")));
}

TEST(CliOutputFiles, ALinkIsWrittenThroughAndAFifoOrDeviceRefused) {
  // The links live in one folder and their targets in the other, so a temporary file left beside a
  // target shows up in the listing of `real`.
  iotest::TempFolder folder, real;
  writeScene(folder.file("in.exr"));
  const std::string render = "render --quiet --input " + folder.file("in.exr") + " -o ";
  // A link to a file, kept with its permissions, and a link to a file not made yet.
  iotest::writeText(real.file("old.exr"), "an earlier frame");
  ::chmod(real.file("old.exr").c_str(), 0640);
  fs::create_symlink(real.file("old.exr"), folder.file("old.exr"));
  // This link is relative and dangling: its target is resolved from the link's own folder and does
  // not exist until the command writes it.
  fs::create_symlink(fs::relative(real.file("new.exr"), folder.file("")), folder.file("new.exr"));
  for (const char* name : {"old.exr", "new.exr"}) {
    const iotest::CommandResult r = iotest::runSorvel(render + folder.file(name));
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    EXPECT_TRUE(fs::is_symlink(folder.file(name))) << name;
    EXPECT_FALSE(iotest::pixels(real.file(name)).empty()) << name << " written through";
  }
  // These bits are the 0640 set above. A file newly created in its place would usually get other
  // permissions, so they have to be carried over.
  EXPECT_EQ(fs::status(real.file("old.exr")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(real.entries(), (std::vector<std::string>{"new.exr", "old.exr"})) << "no temporary left";

  ASSERT_EQ(::mkfifo(folder.file("fifo.exr").c_str(), 0644), 0);
  fs::create_symlink("/dev/null", folder.file("null.exr"));
  // The link names itself, so resolving it never reaches a file.
  fs::create_symlink("loop.exr", folder.file("loop.exr"));
  const std::vector<std::pair<std::string, std::string>> refused{
      {"fifo.exr", "it is a FIFO, not a regular file"},
      {"null.exr", "it links to '/dev/null', a device, not a regular file"},
      {"loop.exr", "its symbolic links go round in a loop"},
  };
  const std::string before = snapshot(folder.file(""));
  for (const auto& [name, message] : refused) {
    const iotest::CommandResult r = iotest::runSorvel(render + folder.file(name));
    EXPECT_EQ(r.status, 3) << name;
    EXPECT_TRUE(contains(r.err, "cannot write '" + folder.file(name) + "': " + message)) << r.err;
    EXPECT_EQ(snapshot(folder.file("")), before);
  }
  // Replacing the FIFO by a regular file of the same name would also count as a failure.
  EXPECT_EQ(fs::status(folder.file("fifo.exr")).type(), fs::file_type::fifo);
}

TEST(CliOutputFiles, OnlyTheLeftoversOfKilledRunsHereOfTheSameTargetAreRemoved) {
  iotest::TempFolder folder;
  writeScene(folder.file("in.exr"));
  // The buffer starts zeroed and its last byte is held back, so the name stays terminated even if
  // it is cut short.
  char host[256] = "";
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  // Yields a process id that no longer runs. The child leaves by _exit, which skips the exit
  // handlers and stream flushing inherited from the test program, and it must be waited for, as an
  // unreaped child still holds its id.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  // For target out.exr, machine host and process 1234 this gives .out.exr.sorvel-host-1234-0.tmp,
  // the form the command must recognise as its own leftover.
  auto temporary = [&](const std::string& target, const std::string& machine, pid_t pid) {
    return "." + target + ".sorvel-" + machine + "-" + std::to_string(pid) + "-0.tmp";
  };
  const std::string stale = temporary("out.exr", host, gone);
  // Each of the first three differs from the stale name in one part: a process still running (this
  // test), another machine, another target. The last lacks the machine and process parts, so
  // nothing shows whose it is.
  const std::vector<std::string> kept{temporary("out.exr", host, ::getpid()), temporary("out.exr", "elsewhere", gone),
                                      temporary("other.exr", host, gone), ".out.exr.tmp"};
  for (const std::string& name : kept) iotest::writeText(folder.file(name), "another's");
  iotest::writeText(folder.file(stale), "a killed run's");
  const iotest::CommandResult r =
      iotest::runSorvel("render --quiet --input " + folder.file("in.exr") + " -o " + folder.file("out.exr"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(folder.file(stale)));
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(folder.file(name))) << name;
}

TEST(CliOutputFiles, TheFarmScriptRefusesALogFolderItCannotMakeBeforeSubmitting) {
  iotest::TempFolder folder;
  iotest::writeText(folder.file("plain.txt"), "not a folder");
  // A path below a regular file cannot be made into a folder whatever the user's rights, so the
  // refusal does not depend on who runs the test.
  const std::string logs = folder.file("plain.txt/logs");
  const iotest::CommandResult r = iotest::runProgram(
      "bash", std::string(SORVEL_SOURCE_DIR) + "/../scripts/sorvel-slurm --frames 1-4 --logs " + logs + " -- --input in.exr -o out.exr");
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(contains(r.err, "cannot make the log folder '" + logs + "'")) << r.err;
}
