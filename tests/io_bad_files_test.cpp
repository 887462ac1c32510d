/*
 * Feeds missing, damaged and unsuitable image files to the reader and to whole render jobs, and
 * checks that each is refused with a message naming the file and that no output is left behind. A
 * table pairs a function that makes the bad file in a fresh temporary folder with the text its
 * message must contain; two tests run through that same table, one with `ImageFileReader` alone,
 * one with `RenderJob`. The remaining tests cover a sound image that lacks depth and deep files
 * that are incomplete.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "TestOps.h"
#include "image_library_files.h"
#include "io/ImageFileReader.h"
#include "io_test_files.h"
#include "render/RenderJob.h"

using namespace DD::Image;

namespace {

// A 64 x 64 RGBAZ EXR of noise, so compression leaves it large enough to cut.
std::string writeNoiseExr(const iotest::TempFolder& folder) {
  const std::string path = folder.file("noise.exr");
  iotest::writeFlatExr(path, {"R", "G", "B", "A", "Z"}, {0, 0, 64, 64}, {0, 0, 64, 64}, [](int c, int x, int y) {
    // Seeding for each value makes the noise the same whatever order the pixels are asked for.
    // With five channels no two values share a seed: channel 2 at (3, 1) gets 1 + 2 + 5 * 67 =
    // 338. The 1 keeps the seed off 0, which this generator treats like 1.
    std::minstd_rand random(static_cast<unsigned>(1 + c + 5 * (x + 64 * y)));
    return static_cast<float>(random()) / static_cast<float>(std::minstd_rand::max());
  });
  return path;
}

struct BadFile {
  const char* what;
  std::function<std::string(const iotest::TempFolder&)> make;  // returns the path
  const char* message;                                         // part of the message
};

const std::vector<BadFile>& badFiles() {
  // Built once and shared by the tests, but it holds only functions; the files are made anew in
  // the folder each caller passes.
  static const std::vector<BadFile> files{
      {"missing file", [](const auto& f) { return f.file("absent.exr"); }, "no such file"},
      {"text file", [](const auto& f) {
         iotest::writeText(f.file("text.exr"), "this is not an image\n");
         return f.file("text.exr");
       }, "not an image file"},
      {"empty file", [](const auto& f) {
         iotest::writeText(f.file("empty.exr"), "");
         return f.file("empty.exr");
       }, "not an image file"},
      {"folder", [](const auto& f) {
         std::filesystem::create_directory(f.file("folder.exr"));
         return f.file("folder.exr");
       }, "it is a directory"},
      {"truncated file", [](const auto& f) {
         const std::string whole = writeNoiseExr(f);
         // Keeps the first 60 percent, so 1000 bytes would become 600.
         iotest::writeTruncatedCopy(whole, f.file("cut.exr"), iotest::fileSize(whole) * 6 / 10);
         return f.file("cut.exr");
       }, "truncated or corrupt"},
      {"corrupt file", [](const auto& f) {
         iotest::writeScrambledCopy(writeNoiseExr(f), f.file("scrambled.exr"));
         return f.file("scrambled.exr");
       }, "truncated or corrupt"},
      {"deep file as a flat image", [](const auto& f) {
         // This file is well formed; what is wrong is only its use where a flat image is expected.
         iotest::writeDeepExr(f.file("deep.exr"), {"A", "Z"}, 2, 2,
                              [](int, int) { return std::vector<std::vector<float>>{{1, 1}}; }, false);
         return f.file("deep.exr");
       }, "is a deep image"},
  };
  return files;
}

sorvel::RenderSettings settingsFor(const std::string& input, const std::string& output) {
  sorvel::RenderSettings settings;
  settings.inputs.image = input;
  settings.output = output;
  // This output type needs depth, which is why the image without a Z channel is refused further
  // down.
  settings.knobSettings = {"outputType=Focal Distance Visualization"};
  settings.threads = 4;
  return settings;
}

}  // namespace

TEST(IoBadFiles, ReaderNamesTheFileAndWhatIsWrong) {
  for (const BadFile& bad : badFiles()) {
    iotest::TempFolder folder;
    const std::string path = bad.make(folder);
    sorvel::ImageFileReader reader(path);
    reader.validate(true);
    reader.open();
    // Looked at after both steps, so it does not matter whether `validate` or `open` finds the
    // problem.
    ASSERT_TRUE(reader.hasError()) << bad.what;
    EXPECT_NE(reader.errorMessage().find("'" + path + "'"), std::string::npos) << reader.errorMessage();
    EXPECT_NE(reader.errorMessage().find(bad.message), std::string::npos) << bad.what << ": " << reader.errorMessage();
    // A reader in error can still be asked for rows, and gives zeros.
    EXPECT_EQ(testops::rowValues(reader, 0, 0, 4, Chan_Red), std::vector<float>(4, 0.0f)) << "reads as black";
  }
}

TEST(IoBadFiles, RenderFailsWithoutWritingAnything) {
  for (const BadFile& bad : badFiles()) {
    iotest::TempFolder folder;
    const std::string path = bad.make(folder);
    // Listed after the bad file is made, since making it may leave several files: the truncated
    // case has both the whole image and the cut copy.
    const auto before = folder.entries();
    auto node = testops::makeSorvel();
    sorvel::RenderJob job(*node, settingsFor(path, folder.file("out.exr")));
    // `render` runs only if `prepare` succeeds, so a file may be refused at either stage.
    EXPECT_FALSE(job.prepare() && job.render()) << bad.what;
    EXPECT_NE(job.problem().find(path), std::string::npos) << job.problem();
    EXPECT_EQ(folder.entries(), before) << bad.what << ": no output, no temporary file";
  }
}

TEST(IoBadFiles, ImageWithoutTheDepthItNeedsIsRefused) {
  iotest::TempFolder folder;
  const std::string path = folder.file("flat.exr");
  iotest::writeFlatExr(path, {"R", "G", "B", "A"}, {0, 0, 8, 8}, {0, 0, 8, 8}, [](int, int, int) { return 0.5f; });
  auto node = testops::makeSorvel();
  sorvel::RenderJob job(*node, settingsFor(path, folder.file("out.exr")));
  // Here `prepare` itself has to refuse, as the missing channel is known before any pixel is
  // rendered.
  EXPECT_FALSE(job.prepare());
  EXPECT_NE(job.problem().find("'" + path + "' has no channel Z for \"Depth Channel\""), std::string::npos)
      << job.problem();
  EXPECT_FALSE(std::filesystem::exists(folder.file("out.exr")));
}

TEST(IoBadFiles, IncompleteRealDeepFilesStopTheRender) {
  for (const char* name : {"cortex/deepIncomplete.exr", "cortex/tiledDeepIncomplete.exr"}) {
    const std::string path = iotest::realData(name);
    // Skipping returns from the whole test, so one absent image also leaves out the files after
    // it.
    if (path.empty()) GTEST_SKIP() << "real test images absent";
    iotest::TempFolder folder;
    const std::string flat = folder.file("flat.exr");
    // The flat input is sound and has its Z channel, so that the failure can be put down to the
    // deep file.
    iotest::writeFlatExr(flat, {"R", "A", "Z"}, {0, 0, 32, 32}, {0, 0, 32, 32}, [](int, int, int) { return 1.0f; });
    sorvel::RenderSettings settings = settingsFor(flat, folder.file("out.exr"));
    settings.inputs.deep = path;
    auto node = testops::makeSorvel();
    sorvel::RenderJob job(*node, settings);
    EXPECT_FALSE(job.prepare() && job.render()) << name;
    EXPECT_NE(job.problem().find("truncated or corrupt"), std::string::npos) << job.problem();
    // The deep file lies outside the temporary folder, so the flat input must be its only entry:
    // neither an output nor a temporary file remains.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"flat.exr"});
  }
}
