#include <OpenImageIO/imagebuf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "io/DeepExrWriter.h"
#include "io/ExrWriter.h"
#include "io_test_files.h"
#include "render/DeepDemoScene.h"
#include "render/DemoScene.h"

// The frame's memory estimate (with what the process held before it) against
// the peak resident memory the command reaches, for each kind of frame
// bench/memory_figures.sh measures and the ones that once went astray: a band
// of -5 % to +25 %, so that no frame that fits is refused and none is let
// through to be killed part way.
namespace {

namespace fs = std::filesystem;

struct Frame {
  const char* name;
  const char* input;  // "bench", "bench.tif", "flat WxH" or "deep WxH"
  int blur;
  const char* more;  // further arguments
};

std::ostream& operator<<(std::ostream& out, const Frame& f) { return out << f.name; }

// Mebibytes of "N UNIT" at `at` in `text`.
double mebibytes(const std::string& text, std::size_t at) {
  double n = 0;
  char unit[8] = "";
  if (std::sscanf(text.c_str() + at, "%lf %7s", &n, unit) != 2) return -1;
  const std::string u = unit;
  return u == "GiB" ? n * 1024 : u == "KiB" ? n / 1024 : u == "B" ? n / 1048576 : n;
}

// The bench lens of ../shared/bench/README.md at a 64 or 256 px blur.
std::string benchLens(int blur) {
  return std::string(" --set realWorldLens=1 --set focalLength=50 --set focalPlane=6 --set worldScale=m") +
         " --set filmFormat=9 --set apertureWidth=36 --set apertureHeight=20.25 --set correctiveSlices=10" +
         (blur == 64 ? " --set fStop=1.3389" : " --set fStop=0.334725") + " --set max_kernelsize=" + std::to_string(blur);
}

// The frame's files made in `folder` and the arguments that render it; empty
// when the bench frame is not there.
std::string inputArguments(const Frame& f, const iotest::TempFolder& folder) {
  const std::string input = f.input;
  const std::string bench = iotest::realData("../../bench/scene_1920x1080.exr");
  if (input == "bench") return bench.empty() ? "" : "--input " + bench + benchLens(f.blur);
  if (input == "bench.tif") {
    if (bench.empty()) return "";
    OIIO::ImageBuf(bench).write(folder.file("scene.tif"), OIIO::TypeDesc::FLOAT);
    return "--input " + folder.file("scene.tif") + " --set depthChannel=channel4" + benchLens(f.blur);
  }
  int width = 0, height = 0;
  std::sscanf(input.c_str() + 5, "%dx%d", &width, &height);
  const sorvel::PlanarImage scene = sorvel::makeDemoScene(width, height);
  const std::string path = folder.file(input.substr(0, 4) + ".exr");
  std::string problem;
  const bool written = input.rfind("deep", 0) == 0
                           ? sorvel::writeDeepExr(path, *sorvel::makeDeepDemoScene(scene), problem)
                           : sorvel::writeExr(path, scene, "zip", problem);
  EXPECT_TRUE(written) << problem;
  const std::string knobs = " --set focalPlane=280 --set focusRegionSize=50 --set multiplier=" +
                            std::to_string(f.blur) + " --set max_kernelsize=" + std::to_string(f.blur);
  return (input.rfind("deep", 0) == 0 ? "--deep " : "--input ") + path + knobs;
}

class MemoryBand : public testing::TestWithParam<Frame> {};

TEST_P(MemoryBand, TheEstimateIsWithinTheBandOfThePeak) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory is no part of the frame";
#endif
  iotest::TempFolder folder;
  const std::string arguments = inputArguments(GetParam(), folder);
  if (arguments.empty()) GTEST_SKIP() << "the bench frame (../shared/bench) is not here";
  const auto run = iotest::runSorvel("render " + arguments + " " + GetParam().more + " --stats -o " +
                                     folder.file("out.exr"));
  ASSERT_EQ(run.status, 0) << run.err;
  // "memory: estimated N UNIT (...) beside N UNIT in use before, peak resident N UNIT"
  const std::size_t line = run.out.find("memory: estimated ");
  ASSERT_NE(line, std::string::npos) << run.out;
  const double estimate = mebibytes(run.out, line + 18);
  const double inUse = mebibytes(run.out, run.out.find(" beside ", line) + 8);
  const double peak = mebibytes(run.out, run.out.find("peak resident ", line) + 14);
  const double ratio = (estimate + inUse) / peak;
  EXPECT_GE(ratio, 0.95) << run.out;
  EXPECT_LE(ratio, 1.25) << run.out;
}

const Frame kFrames[] = {
    {"FlatBench64", "bench", 64, ""},
    {"FlatBench256", "bench", 256, ""},
    {"Flat4K64", "flat 3840x2160", 64, ""},
    {"Flat4K256", "flat 3840x2160", 256, ""},
    {"Deep1080p64", "deep 1920x1080", 64, ""},
    {"Deep1080p256", "deep 1920x1080", 256, ""},
    {"Deep4K64", "deep 3840x2160", 64, ""},
    {"Deep4K256", "deep 3840x2160", 256, ""},
    {"FlatBenchAt1024Threads", "bench", 64, "--threads 1024"},
    {"FlatBenchRevealingTheBackground", "bench", 64, "--set revealBackground=1"},
    {"FlatBenchAtHalfProxy", "bench", 64, "--proxy 0.5"},
    {"FlatBenchFromTiff", "bench.tif", 64, ""},
};

INSTANTIATE_TEST_SUITE_P(CliMemory, MemoryBand, testing::ValuesIn(kFrames),
                         [](const testing::TestParamInfo<Frame>& info) { return std::string(info.param.name); });

}  // namespace
