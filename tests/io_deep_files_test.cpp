/*
 * Reads deep EXR files through DeepFileReader and checks counts, order, windows, warnings and
 * refusals. Small files are written on the spot from formulas, while the real ones are compared
 * with known totals and with samples decoded directly by OpenImageIO. A reader is used in a fixed
 * order: construct it, look at problem(), validate, then call deepEngine. File rows count from the
 * top and host rows from the bottom, and ordered sample 0 is the farthest, so the checks flip
 * both. Tests on real images skip themselves when the images are absent.
 */
#include <OpenImageIO/deepdata.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "host/DeepPlane.h"
#include "image_library_files.h"
#include "io/DeepFileReader.h"
#include "io_test_files.h"

using namespace DD::Image;
using sorvel::DeepFileReader;

namespace {

// The sides differ, so mixing up width and height changes the result.
constexpr int W = 20, H = 18;

// (x, y) has (x + y) % 4 samples, stored out of depth order: sample s lies at
// depth 10 + 3 * ((s + x) % n), 0.5 thick; red is twice the depth.
std::vector<std::vector<float>> storedSamples(int x, int y, bool withBack) {
  const int n = (x + y) % 4;
  std::vector<std::vector<float>> samples;
  for (int s = 0; s < n; ++s) {
    // At (1, 2) n is 3 and the depths come out as 13, 16, 10. With n = 0 the loop body does not
    // run, so the remainder never divides by zero.
    const float z = 10.0f + 3.0f * ((s + x) % n);
    // The order must match the channel names given to writeDeepExr, R, A, Z and then ZBack, and
    // expectFileSamples takes the depth from index 2.
    std::vector<float> sample{2.0f * z, 0.5f, z};
    if (withBack) sample.push_back(z + 0.5f);
    samples.push_back(sample);
  }
  return samples;
}

// Only red and alpha are requested, yet callers also read the deep front and back from the plane,
// so deepEngine has to deliver the depths without being asked.
DeepPlane readAll(DeepFileReader& reader, const Box& box) {
  reader.validate(true);
  DeepPlane plane;
  EXPECT_TRUE(reader.deepEngine(box, ChannelSet{Chan_Red, Chan_Alpha}, plane)) << reader.errorMessage();
  return plane;
}

// The plane's samples are the file's: counts per pixel, depths farthest first.
void expectFileSamples(const DeepPlane& plane, bool withBack) {
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      // Host row 0 is the file's last row, 17.
      const auto stored = storedSamples(x, H - 1 - y, withBack);
      const DeepPixel pixel = plane.getPixel(y, x);
      ASSERT_EQ(pixel.getSampleCount(), stored.size()) << x << "," << y;
      std::vector<float> depths;
      for (const auto& s : stored) depths.push_back(s[2]);
      // Sorting through reverse iterators gives descending order, so 13, 16, 10 becomes 16, 13,
      // 10.
      std::sort(depths.rbegin(), depths.rend());
      for (std::size_t i = 0; i < depths.size(); ++i) {
        EXPECT_EQ(pixel.getOrderedSample(i, Chan_DeepFront), depths[i]) << "index 0 is the farthest";
        // These depths are small multiples of one half, which a float holds exactly, so plain
        // equality is enough here.
        EXPECT_EQ(pixel.getOrderedSample(i, Chan_DeepBack), withBack ? depths[i] + 0.5f : depths[i]);
        // Red was stored as twice the depth of its own sample. If sorting moved the depths without
        // the colours, this would fail even though the depths were in order.
        EXPECT_EQ(pixel.getOrderedSample(i, Chan_Red), 2.0f * depths[i]) << "channels travel with their sample";
        EXPECT_EQ(pixel.getOrderedSample(i, Chan_Alpha), 0.5f);
      }
    }
  }
}

}  // namespace

// The parameter is true for a tiled file and false for one stored in scanlines; both layouts must
// give the same samples.
class IoDeepFile : public ::testing::TestWithParam<bool> {};

TEST_P(IoDeepFile, ReadsCountsAndOrderedSamples) {
  const bool tiled = GetParam();
  iotest::TempFolder folder;
  const std::string path = folder.file("deep.exr");
  iotest::writeDeepExr(path, {"R", "A", "Z", "ZBack"}, W, H, [](int x, int y) { return storedSamples(x, y, true); },
                       tiled);
  DeepFileReader reader(path);
  // An ASSERT, since nothing below means anything once the header has been refused.
  ASSERT_EQ(reader.problem(), "");
  EXPECT_EQ(reader.deepInfo().box(), Box(0, 0, W, H));
  EXPECT_EQ(reader.deepInfo().format(), Format(W, H));
  EXPECT_TRUE(reader.deepInfo().channels().contains(ChannelSet{Chan_Red, Chan_Alpha, Chan_DeepFront, Chan_DeepBack}));
  EXPECT_FALSE(reader.deepInfo().channels().contains(Chan_Z)) << "a deep Z is the deep front";
  expectFileSamples(readAll(reader, Box(0, 0, W, H)), true);
}

TEST_P(IoDeepFile, WithoutZBackTheBackIsTheFront) {
  iotest::TempFolder folder;
  const std::string path = folder.file("deep.exr");
  // Three names go with three values a sample, so withBack has to be false here and in the check
  // below.
  iotest::writeDeepExr(path, {"R", "A", "Z"}, W, H, [](int x, int y) { return storedSamples(x, y, false); },
                       GetParam());
  DeepFileReader reader(path);
  expectFileSamples(readAll(reader, Box(0, 0, W, H)), false);
}

// The lambda turns the bool into a readable end for the test name in place of a bare index.
INSTANTIATE_TEST_SUITE_P(ScanlineAndTiled, IoDeepFile, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tiled" : "Scanline"; });

TEST(IoDeepFileEdges, PixelsOutsideTheDataWindowAreEmpty) {
  iotest::TempFolder folder;
  const std::string path = folder.file("deep.exr");
  iotest::writeDeepExr(path, {"A", "Z"}, 4, 4, [](int, int) { return std::vector<std::vector<float>>{{1.0f, 5.0f}}; },
                       false);
  DeepFileReader reader(path);
  // The requested area is 8 by 6 pixels, two columns wider than the file on either side and one
  // row taller above and below. Only 16 of its 48 pixels lie in the file.
  const DeepPlane plane = readAll(reader, Box(-2, -1, 6, 5));
  for (int y = -1; y < 5; ++y)
    for (int x = -2; x < 6; ++x) {
      const bool inside = x >= 0 && x < 4 && y >= 0 && y < 4;
      EXPECT_EQ(plane.getPixel(y, x).getSampleCount(), inside ? 1u : 0u) << x << "," << y;
    }
}

TEST(IoDeepFileEdges, TheDisplayWindowsOriginBecomesTheFormatsOrigin) {
  iotest::TempFolder folder;
  const std::string path = folder.file("moved.exr");
  // The final argument is the corner of the display window. The lambda still gets x and y counted
  // from that corner, as the expected depths below show: they run from 0 to 23 with no trace of
  // 100 or -37.
  iotest::writeDeepExr(path, {"A", "Z"}, 4, 3,
                       [](int x, int y) { return std::vector<std::vector<float>>{{1.0f, 10.0f * y + x}}; }, false,
                       {100, -37});
  DeepFileReader reader(path);
  EXPECT_EQ(reader.deepInfo().format(), Format(4, 3));
  EXPECT_EQ(reader.deepInfo().box(), Box(0, 0, 4, 3));
  const DeepPlane plane = readAll(reader, Box(-1, 0, 5, 3));
  for (int y = 0; y < 3; ++y) {
    for (int x = -1; x < 5; ++x) {
      const DeepPixel pixel = plane.getPixel(y, x);
      ASSERT_EQ(pixel.getSampleCount(), x >= 0 && x < 4 ? 1u : 0u) << x << "," << y;
      if (pixel.getSampleCount() == 1) {
        // Host row 0 is file row 2, so its depths are 20 to 23, and host row 2 holds 0 to 3.
        EXPECT_EQ(pixel.getOrderedSample(0, Chan_DeepFront), 10.0f * (2 - y) + x);
      }
    }
  }
}

TEST(IoDeepFileEdges, DeepImageWithoutDepthIsRefused) {
  iotest::TempFolder folder;
  const std::string path = folder.file("nodepth.exr");
  iotest::writeDeepExr(path, {"A"}, 2, 2, [](int, int) { return std::vector<std::vector<float>>{{1.0f}}; }, false);
  DeepFileReader reader(path);
  // The refusal is already known after construction, before any validation, and the text names
  // both the file and the reason.
  EXPECT_NE(reader.problem().find(path), std::string::npos) << reader.problem();
  EXPECT_NE(reader.problem().find("no depth channel Z"), std::string::npos) << reader.problem();
  // Validating a refused file turns the problem into an error of the op, which is how a host gets
  // to see it.
  reader.validate(true);
  EXPECT_TRUE(reader.hasError());
}

TEST(IoDeepFileReal, TiledFileHasEverySample) {
  const std::string path = iotest::realData("cortex/tiledDeepComplete.exr");
  // realData gives an empty path when the image is not there, so a checkout without the images
  // skips the test and does not fail it.
  if (path.empty()) GTEST_SKIP() << "real test images absent";
  DeepFileReader reader(path);
  ASSERT_EQ(reader.problem(), "");
  const DeepPlane plane = readAll(reader, reader.deepInfo().box());
  EXPECT_EQ(plane.totalSamples(), 1247u);
  int nonEmpty = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) nonEmpty += plane.getPixel(y, x).getSampleCount() > 0;
  EXPECT_EQ(nonEmpty, 403);
}

TEST(IoDeepFileReal, UnsortedFileComesOutOrdered) {
  const std::string path = iotest::realData("exrs-fork/deep_large/PiranhnaAlienRun720p.exr");
  if (path.empty()) GTEST_SKIP() << "real test images absent";
  DeepFileReader reader(path);
  ASSERT_EQ(reader.problem(), "");
  const Box box = reader.deepInfo().box();
  const DeepPlane plane = readAll(reader, box);
  EXPECT_EQ(plane.totalSamples(), 266912u);
  for (int y = box.y(); y < box.t(); ++y)
    for (int x = box.x(); x < box.r(); ++x) {
      const DeepPixel pixel = plane.getPixel(y, x);
      // Starting at 1 gives each sample a predecessor, and pixels with no sample or one pass
      // untested. Equal fronts are allowed, hence GE and not GT.
      for (std::size_t i = 1; i < pixel.getSampleCount(); ++i)
        ASSERT_GE(pixel.getOrderedSample(i - 1, Chan_DeepFront), pixel.getOrderedSample(i, Chan_DeepFront)) << x << "," << y;
    }
}

TEST(IoDeepFileReal, IncompleteFilesFailCleanly) {
  for (const char* name : {"cortex/deepIncomplete.exr", "cortex/tiledDeepIncomplete.exr"}) {
    const std::string path = iotest::realData(name);
    // GTEST_SKIP returns from the whole test, so if the first file is absent the second is not
    // tried either.
    if (path.empty()) GTEST_SKIP() << "real test images absent";
    // A file too short for the blocks its header lists is refused with the
    // header; otherwise reading the samples fails.
    DeepFileReader reader(path);
    std::string message = reader.problem();
    // Either stage may notice the damage, but both must lead to the same kind of message, which is
    // checked once after this branch.
    if (message.empty()) {
      reader.validate(true);
      DeepPlane plane;
      EXPECT_FALSE(reader.deepEngine(reader.deepInfo().box(), Mask_RGBA, plane)) << name;
      EXPECT_TRUE(reader.hasError());
      message = reader.errorMessage();
    }
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find("truncated or corrupt"), std::string::npos) << message;
  }
}

namespace {

// A sample as the host should see it: the plane's channels in map order.
using HostSample = std::vector<float>;

// The pixels of `subimage` read straight through OpenImageIO, each pixel's
// samples in the host's layout (back = front without ZBack), nearest first,
// keyed by host position.
struct FileDeepPixels {
  // A copy, because the ImageInput that owns the original is gone when readStraight returns. The
  // test uses its data window to turn host positions into file positions.
  OIIO::ImageSpec spec;
  // The index is row * spec.width + column, with rows counted down from the top of the data
  // window.
  std::vector<std::vector<HostSample>> pixels;  // file pixel order
};

// Gives the expected values without going through DeepFileReader, so an error in the reader is not
// repeated on both sides. The map comes from the plane under test, which lets the two be compared
// value by value.
FileDeepPixels readStraight(const std::string& path, int subimage, const ChannelMap& map) {
  FileDeepPixels file;
  auto in = OIIO::ImageInput::open(path);
  EXPECT_TRUE(in && in->seek_subimage(subimage, 0)) << path;
  file.spec = in->spec();
  OIIO::DeepData data;
  EXPECT_TRUE(in->read_native_deep_image(subimage, 0, data)) << in->geterror();
  const auto& names = file.spec.channelnames;
  // An absent name gives names.size(), an index that no channel of the loop below has.
  auto fileChannel = [&](const char* name) {
    return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
  };
  const int front = fileChannel("Z"), back = fileChannel("ZBack");
  // The cast comes first so that the product is computed in std::size_t and not in int.
  file.pixels.resize(static_cast<std::size_t>(file.spec.width) * file.spec.height);
  for (std::size_t p = 0; p < file.pixels.size(); ++p) {
    for (int s = 0; s < static_cast<int>(data.samples(p)); ++s) {
      HostSample sample(map.size(), 0.0f);
      for (int c = 0; c < file.spec.nchannels; ++c) {
        // Z and ZBack are taken by position, because a lookup by name would give the flat depth
        // channel for Z. Channels the map does not hold are dropped below.
        const Channel z = c == front ? Chan_DeepFront : c == back ? Chan_DeepBack : findChannel(names[c], true);
        // Whole-number channels such as ids are fetched as unsigned integers and then converted to
        // float, the type the plane's samples are compared in.
        const bool whole = data.channeltype(c) == OIIO::TypeDesc::UINT32;
        if (map.contains(z))
          sample[map.chanNo(z)] = whole ? static_cast<float>(data.deep_value_uint(p, c, s)) : data.deep_value(p, c, s);
      }
      // True when the file has no ZBack. It must follow the channel loop, which is what fills in
      // the front.
      if (back == static_cast<int>(names.size())) sample[map.chanNo(Chan_DeepBack)] = sample[map.chanNo(Chan_DeepFront)];
      file.pixels[p].push_back(sample);
    }
    // Sorted by front, then by back. Samples equal in both stay in file order, so the comparison
    // also fixes how the reader must order such ties.
    std::stable_sort(file.pixels[p].begin(), file.pixels[p].end(), [&](const HostSample& a, const HostSample& b) {
      const int f = map.chanNo(Chan_DeepFront), k = map.chanNo(Chan_DeepBack);
      return a[f] != b[f] ? a[f] < b[f] : a[k] < b[k];
    });
  }
  return file;
}

// Facts about one real file. The totals cover the whole image, so a lost or doubled sample shows
// up even if the pixel comparison were to miss it.
struct RealDeepFile {
  const char* name;
  std::vector<std::string> channels;  // besides Z and ZBack
  std::size_t samples;
  int nonEmptyPixels;
  std::size_t volumetric;  // samples with back > front
  // The format is the size of the display window, and the box is the data window in host rows,
  // with the right and top edges exclusive.
  Format format;
  Box box;
};

const RealDeepFile kRealDeepFiles[] = {
    {"exrs-fork/deep_large/PiranhnaAlienRun720p.exr", {"R", "G", "B", "A", "id"}, 266912, 263951, 0,
     Format(1280, 720), Box(0, 0, 1280, 720)},
    {"gaffer/representativeDeepImage.exr", {"R", "G", "B", "A"}, 191482, 13867, 159121, Format(150, 100),
     Box(0, 0, 150, 100)},
    {"cortex/primitives.exr", {"R", "G", "B", "A"}, 4631, 516, 4115, Format(32, 32), Box(0, 0, 32, 32)},
    {"cortex/tiledDeepComplete.exr", {"A"}, 1247, 403, 0, Format(32, 32), Box(0, 0, 32, 32)},
    {"oiio-testsuite/deepalpha.exr", {"A"}, 28846, 4544, 0, Format(160, 120), Box(0, 0, 160, 120)},
    // Data windows inside taller display windows: file rows 170..575 of 576
    // are host rows 405 down to 0.
    {"openexr-images/v2/LowResLeftView/Balls.exr", {"R", "G", "B", "A"}, 162877, 117256, 0, Format(1024, 576),
     Box(131, 0, 895, 406)},
    {"openexr-images/v2/LowResLeftView/Leaves.exr", {"R", "G", "B", "A"}, 291861, 256167, 0, Format(1024, 576),
     Box(0, 0, 1024, 576)},
    {"openexr-images/v2/LowResLeftView/Trunks.exr", {"R", "G", "B", "A"}, 49152, 44329, 0, Format(1024, 576),
     Box(0, 0, 1024, 435)},
    {"openexr-images/v2/LeftView/Trunks.exr", {"R", "G", "B", "A"}, 172743, 155575, 0, Format(1920, 1080),
     Box(0, 0, 1920, 814)},
    {"openexr-images/v2/Stereo/Trunks.exr", {"R", "G", "B", "A"}, 172743, 155575, 0, Format(1920, 1080),
     Box(0, 0, 1920, 814)},
};

// Without this gtest would print the parameter as raw bytes in its messages.
void PrintTo(const RealDeepFile& file, std::ostream* os) { *os << file.name; }

}  // namespace

class IoRealDeepFile : public ::testing::TestWithParam<RealDeepFile> {};

TEST_P(IoRealDeepFile, ReadsEverySampleWhereTheFileHasIt) {
  const RealDeepFile& expected = GetParam();
  const std::string path = iotest::realData(expected.name);
  if (path.empty()) GTEST_SKIP() << "real test images absent";
  DeepFileReader reader(path);
  ASSERT_EQ(reader.problem(), "");
  reader.validate(true);
  ASSERT_FALSE(reader.hasError()) << reader.errorMessage();
  const std::vector<std::string> warnings = reader.warnings();
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  EXPECT_EQ(reader.deepInfo().format(), expected.format);
  EXPECT_EQ(reader.deepInfo().box(), expected.box);
  ChannelSet channels{Chan_DeepFront, Chan_DeepBack};
  for (const std::string& name : expected.channels) channels += findChannel(name, true);
  // The sets must be equal, so an extra channel fails as well as a lacking one.
  EXPECT_EQ(reader.deepInfo().channels(), channels);

  // One pixel beyond the box on every side: no samples there.
  Box around = expected.box;
  around.move(-1, -1, 1, 1);
  DeepPlane plane;
  ASSERT_TRUE(reader.deepEngine(around, channels, plane)) << reader.errorMessage();
  EXPECT_EQ(plane.totalSamples(), expected.samples);

  // Must come after deepEngine, since it needs the channel map of the filled plane.
  const FileDeepPixels file = readStraight(path, 0, plane.channelMap());
  const int front = plane.channelMap().chanNo(Chan_DeepFront);
  const int back = plane.channelMap().chanNo(Chan_DeepBack);
  int nonEmpty = 0;
  std::size_t volumetric = 0;
  for (int y = around.y(); y < around.t(); ++y)
    for (int x = around.x(); x < around.r(); ++x) {
      const DeepPixel pixel = plane.getPixel(y, x);
      // In Balls.exr the data starts at file row 170 of 576, so host row 405 gives 576 - 1 - 405 -
      // 170 = 0, the first stored row, and host row 0 gives 405. The formula takes the display
      // window to start at (0, 0).
      const int fileX = x - file.spec.x, fileY = expected.format.h() - 1 - y - file.spec.y;
      // Reached for the added border, where fileX or fileY becomes negative or equals the size.
      // The test must come before the lookup below, whose index would otherwise be wrong or out of
      // range.
      if (fileX < 0 || fileY < 0 || fileX >= file.spec.width || fileY >= file.spec.height) {
        ASSERT_EQ(pixel.getSampleCount(), 0u) << x << "," << y;
        continue;
      }
      const auto& samples = file.pixels[static_cast<std::size_t>(fileY) * file.spec.width + fileX];
      ASSERT_EQ(pixel.getSampleCount(), samples.size()) << x << "," << y;
      nonEmpty += !samples.empty();
      for (std::size_t k = 0; k < samples.size(); ++k) {
        // Of three samples, k = 0 is compared with ordered index 2, and k = 2 with index 0.
        const std::size_t i = samples.size() - 1 - k;  // nearest is the last ordered index
        for (Channel z : plane.channels())
          ASSERT_EQ(pixel.getOrderedSample(i, z), samples[k][plane.channelMap().chanNo(z)])
              << getName(z) << " of sample " << k << " at " << x << "," << y;
        volumetric += samples[k][back] > samples[k][front];
      }
    }
  EXPECT_EQ(nonEmpty, expected.nonEmptyPixels);
  EXPECT_EQ(volumetric, expected.volumetric);
}

INSTANTIATE_TEST_SUITE_P(AsRenderersWriteThem, IoRealDeepFile, ::testing::ValuesIn(kRealDeepFiles),
                         [](const auto& info) {
                           // Test names must be unique and made of letters, digits and
                           // underscores. Dropping only the first folder keeps the several
                           // Trunks.exr files apart: one becomes v2_LeftView_Trunks_exr, another
                           // v2_Stereo_Trunks_exr.
                           std::string name = info.param.name;
                           name = name.substr(name.find('/') + 1);
                           // The cast to unsigned char is needed because isalnum is undefined for
                           // negative values, which a plain char may have.
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// The real stereo file's right view is a part of its own, narrower than the left's.
TEST(IoDeepFileReal, AStereoFileReadsThePartOfTheViewAsked) {
  const std::string path = iotest::realData("openexr-images/v2/Stereo/Trunks.exr");
  if (path.empty()) GTEST_SKIP() << "real test images absent";
  // The second argument selects the view. The stereo entry in the table above passes none and gets
  // a box 1920 wide, against 1883 here.
  DeepFileReader right(path, "right");
  ASSERT_EQ(right.problem(), "");
  right.validate(true);
  EXPECT_EQ(right.deepInfo().box(), Box(0, 0, 1883, 814));
  EXPECT_EQ(right.metadata().text("view"), std::optional<std::string>("right"));
  EXPECT_TRUE(right.warnings().empty());
}

// Parts without a view belong to every view: the first deep one is read, and
// a warning says the others are not.
TEST(IoDeepFileEdges, OfSeveralDeepPartsOfOneViewTheFirstIsRead) {
  iotest::TempFolder folder;
  const std::string path = folder.file("parts.exr");
  const auto uniform = [](float z) {
    // z is captured by value because the returned lambda outlives the call that made it.
    return [z](int, int) { return std::vector<std::vector<float>>{{1, 1, 1, 1, z}}; };
  };
  iotest::writeDeepViewsExr(path, {"R", "G", "B", "A", "Z"}, 4, 2, {{"", uniform(100)}, {"", uniform(200)}});
  DeepFileReader reader(path);
  // Further parts are no reason to refuse the file; they only lead to a warning.
  ASSERT_EQ(reader.problem(), "");
  reader.validate(true);
  // An ASSERT, because the next check reads element 0.
  ASSERT_EQ(reader.warnings().size(), 1u);
  EXPECT_NE(reader.warnings()[0].find("has 2 parts; only the first deep part"), std::string::npos)
      << reader.warnings()[0];
}

TEST(IoDeepFileReal, IdChannelCarriesWholeNumbers) {
  const std::string path = iotest::realData("exrs-fork/deep_large/PiranhnaAlienRun720p.exr");
  if (path.empty()) GTEST_SKIP() << "real test images absent";
  DeepFileReader reader(path);
  reader.validate(true);
  const Channel id = findChannel("id", true);
  // Chan_Black stands for a name that was not found, and asking for it would make the rest of the
  // test pointless.
  ASSERT_NE(id, Chan_Black);
  DeepPlane plane;
  ASSERT_TRUE(reader.deepEngine(reader.deepInfo().box(), ChannelSet{id}, plane));
  std::set<float> ids;
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x) {
      const DeepPixel pixel = plane.getPixel(y, x);
      for (std::size_t i = 0; i < pixel.getSampleCount(); ++i) {
        const float v = pixel.getOrderedSample(i, id);
        // A value equals its floor only if it is whole, so an id that was blended or scaled into a
        // fraction fails here.
        ASSERT_EQ(v, std::floor(v));
        ids.insert(v);
      }
    }
  EXPECT_GT(ids.size(), 1u) << "several objects";
}
