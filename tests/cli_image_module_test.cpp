/*
 * Runs a copy of the command from a folder without the image library module and checks both sides
 * of that state: EXR work succeeds, and what needs the module fails with a message that names it.
 * Each test fills its own temporary folder with the copy and a small EXR, runs command lines on
 * them, then judges the exit status, the error text or the files left.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "image_library_files.h"
#include "io_test_files.h"

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The command copied into a folder of its own, without the image library
// module beside it.
std::string commandAlone(const iotest::TempFolder& folder) {
  const std::string copy = folder.file("sorvel");
  fs::copy_file(SORVEL_BINARY, copy);
  return copy;
}

std::string writeFlat(const iotest::TempFolder& folder) {
  const std::string path = folder.file("in.exr");
  // Colour and alpha are a constant 0.25; Z is a ramp over the columns, 10 at x = 0 up to 17 at x
  // = 7.
  iotest::writeFlatExr(path, {"R", "G", "B", "A", "Z"}, {0, 0, 8, 6}, {0, 0, 8, 6},
                       [](int c, int x, int) { return c < 4 ? 0.25f : 10.0f + static_cast<float>(x); });
  return path;
}

}  // namespace

TEST(CliImageModule, EveryExrCommandWorksWithoutIt) {
  iotest::TempFolder folder;
  const std::string sorvel = commandAlone(folder), in = writeFlat(folder);
  for (const std::string& arguments : {std::string("--version"), std::string("knobs"), "info " + in,
                                       "render --input " + in + " --set multiplier=3 -o " + folder.file("out.exr")}) {
    const auto run = iotest::runProgram(sorvel, arguments);
    EXPECT_EQ(run.status, 0) << arguments << "\n" << run.err;
  }
  EXPECT_EQ(iotest::pixels(folder.file("out.exr")).size(), 8u * 6u * 5u);
}

TEST(CliImageModule, OtherFormatsWithoutItNameTheModule) {
  iotest::TempFolder folder;
  const std::string sorvel = commandAlone(folder), in = writeFlat(folder);
  const std::string module = folder.file("sorvel-image-library.so");
  iotest::writeText(folder.file("picture.png"), "not read: the module is missing");
  struct Case {
    std::string arguments, names;
  };
  // The second case reads and writes EXR, but --proxy 0.5 needs the module too, so there the
  // message has to name the input; the first names the output instead.
  const std::vector<Case> cases{
      {"render --input " + in + " -o " + folder.file("out.png"), folder.file("out.png")},
      {"render --input " + in + " --proxy 0.5 -o " + folder.file("small.exr"), in},
      {"render --input " + folder.file("picture.png") + " -o " + folder.file("from-png.exr"), folder.file("picture.png")},
      {"info " + folder.file("picture.png"), folder.file("picture.png")},
  };
  for (const Case& c : cases) {
    const auto run = iotest::runProgram(sorvel, c.arguments);
    EXPECT_NE(run.status, 0) << c.arguments;
    EXPECT_TRUE(contains(run.err, module)) << c.arguments << "\n" << run.err;
    EXPECT_TRUE(contains(run.err, c.names)) << c.arguments << "\n" << run.err;
  }
  // An output written by one of the cases would show up here as an extra entry.
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.exr", "picture.png", "sorvel"})) << "nothing written";
}
