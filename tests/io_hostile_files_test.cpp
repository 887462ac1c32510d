#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_inputs.h"
#include "image_library_files.h"
#include "io/DeepExrWriter.h"
#include "io/DeepImageOp.h"
#include "io_test_files.h"

// Files made to hurt: each ends in a frame or in a message naming the file,
// with nothing written.
namespace {

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeContents(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::int32_t int32At(const std::string& bytes, std::size_t at) {
  std::int32_t v;
  std::memcpy(&v, &bytes[at], 4);
  return v;
}

void putInt32(std::string& bytes, std::size_t at, std::int32_t v) { std::memcpy(&bytes[at], &v, 4); }

// Sets the box2i header attribute `name` of an EXR to (0, 0) - (w - 1, h - 1).
void claimWindow(std::string& exr, const std::string& name, int w, int h) {
  const std::size_t at = exr.find(name + std::string("\0box2i\0", 7));
  ASSERT_NE(at, std::string::npos) << name;
  const std::size_t value = at + name.size() + 7 + 4;
  putInt32(exr, value, 0);
  putInt32(exr, value + 4, 0);
  putInt32(exr, value + 8, w - 1);
  putInt32(exr, value + 12, h - 1);
}

// Where the offset table of a single-part EXR starts: after the header's
// attributes (name, type, size, value) and the empty name ending them.
std::size_t offsetTable(const std::string& exr) {
  std::size_t at = 8;
  while (exr[at] != 0) {
    at = exr.find('\0', at) + 1;  // name
    at = exr.find('\0', at) + 1;  // type
    at += 4 + int32At(exr, at);
  }
  return at + 1;
}

// Sets the compression attribute of an EXR to its number `compression`.
void claimCompression(std::string& exr, char compression) {
  const std::string name("compression\0compression\0", 24);
  const std::size_t at = exr.find(name);
  ASSERT_NE(at, std::string::npos);
  exr[at + name.size() + 4] = compression;
}

constexpr char kPiz = 4;

// An 8 x 8 RGBAZ file whose windows claim 100 000 x 100 000 pixels, with
// `padding` zeros after its offset table, compressed as claimed (by number)
// or as written.
std::string writeHugeWindow(const iotest::TempFolder& folder, std::size_t padding, char compression = -1) {
  const std::string path = folder.file("huge.exr");
  iotest::writeFlatExr(path, {"R", "G", "B", "A", "Z"}, {0, 0, 8, 8}, {0, 0, 8, 8}, [](int, int, int) { return 1.0f; });
  std::string exr = contents(path);
  claimWindow(exr, "dataWindow", 100000, 100000);
  claimWindow(exr, "displayWindow", 100000, 100000);
  if (compression >= 0) claimCompression(exr, compression);
  exr.insert(offsetTable(exr), std::string(padding, '\0'));
  writeContents(path, exr);
  return path;
}

std::string writeScene(const iotest::TempFolder& folder, int width = 32, int height = 24) {
  const std::string path = folder.file("scene.exr");
  iotest::writeFlatExr(path, {"R", "G", "B", "A", "Z"}, {0, 0, width, height}, {0, 0, width, height},
                       [](int c, int x, int y) { return c == 4 ? 100.0f + 10.0f * x : 0.1f * ((x + y + c) % 5); });
  return path;
}

// 12 x 10 pixels of 0 to 3 samples, uncompressed unless asked otherwise.
std::string writeDeep(const iotest::TempFolder& folder, const std::string& compression = "none") {
  const std::string path = folder.file("deep.exr");
  iotest::writeDeepExr(path, {"R", "A", "Z", "ZBack"}, 12, 10, [](int x, int y) {
    std::vector<std::vector<float>> samples;
    for (int s = 0; s < (x + y) % 4; ++s) samples.push_back({0.5f, 0.5f, 10.0f + s, 10.5f + s});
    return samples;
  }, false, {0, 0}, compression);
  return path;
}

// Every value of every channel of an EXR is finite.
bool allFinite(const std::string& path) {
  auto in = OIIO::ImageInput::open(path);
  if (!in) return false;
  const OIIO::ImageSpec& spec = in->spec();
  std::vector<float> pixels(static_cast<std::size_t>(spec.image_pixels()) * spec.nchannels);
  if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, pixels.data())) return false;
  for (float v : pixels)
    if (!std::isfinite(v)) return false;
  return true;
}

const char* kRender = "render --quiet --threads 4 --set focalPlane=150 --set multiplier=8 ";

}  // namespace

TEST(IoHostileFiles, AHugeDataWindowWithAlmostNoDataIsRefusedWithoutAllocatingIt) {
  // Bare, or padded with room for the offsets of every line but no pixels.
  for (const auto& [role, padding] : {std::pair{"--input", 0}, {"--input", 800000}, {"--kernel", 0}, {"--mattes", 0}}) {
    SCOPED_TRACE(std::string(role) + " padded by " + std::to_string(padding));
    iotest::TempFolder folder;
    const std::string scene = writeScene(folder);
    const std::string hostile = writeHugeWindow(folder, padding);
    const auto before = folder.entries();
    const std::string input = std::string(role) == "--input" ? "" : "--input " + scene + " ";
    const auto run = iotest::runSorvel(kRender + input + role + " " + hostile + " -o " + folder.file("out.exr"));
    EXPECT_EQ(run.status, 3) << "a file that cannot be read: " << run.err;
    EXPECT_NE(run.err.find("'" + hostile + "'"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("truncated or corrupt"), std::string::npos) << run.err;
    EXPECT_EQ(folder.entries(), before) << "nothing written";
  }
}

TEST(IoHostileFiles, AHugeDataWindowTheFileCouldHoldIsRefusedByTheMemoryEstimate) {
  // PIZ values may shrink without bound, so room for the offsets of every
  // block is all the file needs to hold; the pixels would need 186 GiB.
  iotest::TempFolder folder;
  const std::string hostile = writeHugeWindow(folder, 100000, kPiz);
  const auto before = folder.entries();
  const auto run = iotest::runSorvel(kRender + std::string("--input ") + hostile + " -o " + folder.file("out.exr"));
  EXPECT_EQ(run.status, 1) << "refused as a node or resource error: " << run.err;
  EXPECT_NE(run.err.find("the frame needs about"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("input planes of '" + hostile + "'"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("GiB"), std::string::npos) << run.err;
  EXPECT_EQ(folder.entries(), before) << "nothing written";
}

TEST(IoHostileFiles, DeepSampleCountsClaimingBillionsAreRefused) {
  iotest::TempFolder folder;
  const std::string path = writeDeep(folder);
  std::string exr = contents(path);
  // Each line's chunk: y, three sizes of 8 bytes, then the running sample
  // count of each pixel; its last pixel now claims 2^31 - 1 samples.
  const std::size_t table = offsetTable(exr);
  for (int line = 0; line < 10; ++line) {
    std::uint64_t chunk;
    std::memcpy(&chunk, &exr[table + 8 * line], 8);
    putInt32(exr, chunk + 28 + 4 * 11, 2147483647);
  }
  writeContents(path, exr);
  const std::string problem = fuzzinputs::readDeepFile(path);
  EXPECT_NE(problem.find("'" + path + "'"), std::string::npos) << problem;
  EXPECT_NE(problem.find("truncated or corrupt"), std::string::npos) << problem;
}

TEST(IoHostileFiles, TruncatedDeepFilesAreDetected) {
  for (const char* compression : {"none", "zips"}) {
    iotest::TempFolder folder;
    const std::string whole = writeDeep(folder, compression);
    ASSERT_EQ(fuzzinputs::readDeepFile(whole), "");
    const std::size_t size = iotest::fileSize(whole);
    for (std::size_t bytes : {std::size_t{7}, size / 10, size / 3, size / 2, size * 3 / 4, size * 9 / 10, size - 1}) {
      SCOPED_TRACE(std::string(compression) + ", cut at " + std::to_string(bytes) + " of " + std::to_string(size));
      const std::string cut = folder.file("cut.exr");
      iotest::writeTruncatedCopy(whole, cut, bytes);
      const std::string problem = fuzzinputs::readDeepFile(cut);
      EXPECT_NE(problem.find("'" + cut + "'"), std::string::npos) << problem;
    }
  }
}

TEST(IoHostileFiles, BitFlippedFilesReadOrFailNamingTheFile) {
  iotest::TempFolder folder;
  struct Kind {
    std::string path;
    std::string (*read)(const std::string&);
  };
  const std::string flat = writeScene(folder, 12, 10);
  for (const Kind& kind : {Kind{writeDeep(folder, "zips"), &fuzzinputs::readDeepFile},
                           Kind{writeDeep(folder), &fuzzinputs::readDeepFile}, Kind{flat, &fuzzinputs::readFlatFile}}) {
    const std::string original = contents(kind.path);
    const std::string flipped = folder.file("flipped.exr");
    // A spread of single bit flips, header and pixels alike.
    for (std::size_t at = 3; at < original.size(); at += original.size() / 97 + 1) {
      SCOPED_TRACE(kind.path + " flipped at byte " + std::to_string(at));
      std::string bytes = original;
      bytes[at] = static_cast<char>(bytes[at] ^ (1 << (at % 8)));
      writeContents(flipped, bytes);
      const std::string problem = kind.read(flipped);
      if (!problem.empty()) {
        EXPECT_NE(problem.find("'" + flipped + "'"), std::string::npos) << problem;
      }
    }
  }
}

TEST(IoHostileFiles, OddKernelImagesRenderAFrame) {
  struct KernelImage {
    const char* what;
    int width, height;
    float value;
    int dataX;  // where the data window starts in an 8-wide display window
  };
  for (const KernelImage& k : {KernelImage{"one pixel", 1, 1, 1.0f, 0}, KernelImage{"all black", 16, 16, 0.0f, 0},
                               KernelImage{"4096 x 4096", 4096, 4096, 1.0f, 0},
                               KernelImage{"data outside its frame", 8, 8, 1.0f, 100}}) {
    SCOPED_TRACE(k.what);
    iotest::TempFolder folder;
    const std::string scene = writeScene(folder);
    const std::string kernel = folder.file("kernel.exr");
    iotest::writeFlatExr(kernel, {"R", "G", "B", "A"}, {0, 0, std::max(k.width, 8), std::max(k.height, 8)},
                         {k.dataX, 0, k.width, k.height}, [&](int, int, int) { return k.value; });
    const std::string out = folder.file("out.exr");
    const auto run = iotest::runSorvel(kRender + std::string("--set kernelType=Input --input ") + scene + " --kernel " +
                                       kernel + " -o " + out);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(allFinite(out));
  }
}

// Mattes and a deep image lie over the input pixel for pixel: of another size
// they are refused, naming both sizes, and nothing is written (before, the
// mattes were cut or stretched by the edge repeat and the deep image sat in
// a corner).
TEST(IoHostileFiles, MattesOrADeepImageOfAnotherSizeAreRefused) {
  iotest::TempFolder folder;
  const std::string scene = writeScene(folder), deep = writeDeep(folder), out = folder.file("out.exr");
  struct Case {
    std::string options;
    std::string expected;
  };
  std::vector<Case> cases{{"--deep " + deep, "the deep image '" + deep + "' is 12x10 but '" + scene + "' is 32x24"}};
  for (int size : {1, 8, 200}) {
    const std::string mattes = folder.file("mattes" + std::to_string(size) + ".exr");
    iotest::writeFlatExr(mattes, {"R", "G", "B", "A"}, {0, 0, size, size}, {0, 0, size, size},
                         [](int c, int x, int) { return 0.25f * c + 0.01f * x; });
    const std::string sized = std::to_string(size) + "x" + std::to_string(size);
    cases.push_back({"--mattes " + mattes + " --set defocusMatteChannel=rgba.red --set bloomMatteChannel=rgba.alpha",
                     "the mattes '" + mattes + "' is " + sized + " but '" + scene + "' is 32x24"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const auto run = iotest::runSorvel(kRender + std::string("--input ") + scene + " " + c.options + " -o " + out);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// 32 x 32 pixels of 4000 samples each, 64 MB of values: under a limit they
// do not fit in, the frame is refused once their counts are read, before
// memory for the values is taken.
TEST(IoHostileFiles, DeepSamplesThatDoNotFitAreRefusedBeforeTheirValuesAreRead) {
  iotest::TempFolder folder;
  const std::string path = folder.file("deep.exr");
  DD::Image::DeepPlane plane(DD::Image::Box(0, 0, 32, 32), DD::Image::ChannelSet{DD::Image::Chan_Red, DD::Image::Chan_Alpha,
                                                                               DD::Image::Chan_DeepFront,
                                                                               DD::Image::Chan_DeepBack});
  const std::vector<float> zeros(4000 * 4, 0.0f);
  for (int p = 0; p < 32 * 32; ++p) plane.addPixel(zeros.data(), 4000);
  plane.finish();
  sorvel::DeepImageOp image(DD::Image::Format(32, 32), std::move(plane));
  std::string problem;
  ASSERT_TRUE(sorvel::writeDeepExr(path, image, problem)) << problem;

  const std::string render = "render --threads 2 --deep " + path + " -o " + folder.file("out.exr");
  const auto run = iotest::runSorvel(render + " --memory-limit 40M");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("deep samples of '" + path + "' 62."), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(folder.file("out.exr")));
  // GNU time, a process of its own, tells the command's peak apart from this one's.
  if (!std::filesystem::exists("/usr/bin/time")) GTEST_SKIP() << "no /usr/bin/time to read the peak memory with";
  const auto timed = iotest::runProgram("/usr/bin/time", "-f %M " SORVEL_BINARY " " + render + " --memory-limit 40M");
  const std::string peak = timed.err.substr(timed.err.find_last_of('\n', timed.err.size() - 2) + 1);
  EXPECT_LT(std::stoul(peak), 32u << 10) << "kilobytes at the peak: " << timed.err;
}
