/*
 * Checks, on small synthetic files and on real ones when they are present, how images are read,
 * merged by view, written, resized and measured. A reader is used in a fixed order: construct it,
 * look at its problem and channel names, optionally take depth from a second file, then validate
 * and open it before pixels are read. What the writers produce is read back through OpenImageIO
 * instead of the project's own reader, so an error shared by both sides cannot hide. Images count
 * rows from the bottom and files from the top, so expected positions are flipped between the two.
 */
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include "image_library_files.h"
#include "io/ExrWriter.h"
#include "io/FileStatistics.h"
#include "io/ImageFileReader.h"
#include "io/OutputFormat.h"
#include "io/ProxyResize.h"
#include "io_test_files.h"

namespace {

using namespace DD::Image;

// One part of a synthetic multi-part file: name, view, channels, data
// window (file coordinates) and a value per channel.
struct Part {
  std::string name, view;
  std::vector<std::string> channels;
  iotest::FileWindow data;
  // One number fills all the channels of the part, so a pixel's value tells which part it came
  // from.
  float value;
  OIIO::TypeDesc type = OIIO::TypeDesc::HALF;
};

// Parts over a 16 x 8 display window.
void writeMultiPart(const std::string& path, const std::vector<Part>& parts) {
  // The specs of all parts are collected before anything is opened, because OpenImageIO wants
  // every header up front when it creates a multi-part EXR.
  std::vector<OIIO::ImageSpec> specs;
  for (const Part& p : parts) {
    OIIO::ImageSpec spec(p.data.width, p.data.height, static_cast<int>(p.channels.size()), p.type);
    spec.x = p.data.x;
    spec.y = p.data.y;
    spec.full_width = 16;
    spec.full_height = 8;
    spec.channelnames = p.channels;
    // No channel index is marked as alpha or depth, so the names alone say what a channel is.
    spec.alpha_channel = spec.z_channel = -1;
    spec.attribute("name", p.name);
    // A part with an empty view gets no view attribute at all, which is how the mask part comes to
    // belong to no view.
    if (!p.view.empty()) spec.attribute("view", p.view);
    specs.push_back(spec);
  }
  auto out = OIIO::ImageOutput::create(path);
  // A failed ASSERT leaves only this helper, not the test that called it, so the caller goes on
  // with whatever file exists by then.
  ASSERT_TRUE(out->supports("multiimage"));
  ASSERT_TRUE(out->open(path, static_cast<int>(specs.size()), specs.data())) << out->geterror();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The first open already stands at part 0; each later part has to be opened with
    // AppendSubimage, in the order of the specs, before its pixels are written.
    if (i > 0) {
      ASSERT_TRUE(out->open(path, specs[i], OIIO::ImageOutput::AppendSubimage)) << out->geterror();
    }
    // Pixels are handed over as floats and converted to the part's own type on writing; values
    // such as 0.25 and 0.5 are exact in half, so tests can compare them with equality.
    std::vector<float> pixels(static_cast<std::size_t>(specs[i].image_pixels()) * specs[i].nchannels, parts[i].value);
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data())) << out->geterror();
  }
  ASSERT_TRUE(out->close());
}

// Keeps the reader's order, so comparing the result with a list checks the channel order too.
std::vector<std::string> names(const sorvel::ImageFileReader& reader) {
  std::vector<std::string> list;
  for (const sorvel::ImagePlane& p : reader.channelNames()) list.push_back(p.name);
  return list;
}

// The two views differ in every value, so a channel taken from the wrong view shows. The left
// depth covers only columns 4 to 11 and file rows 2 to 5, while the right depth fills the frame.
const std::vector<Part> kStereoParts{
    {"rgba_left", "left", {"R", "G", "B", "A"}, {0, 0, 16, 8}, 0.25f},
    {"depth_left", "left", {"Z"}, {4, 2, 8, 4}, 7.0f, OIIO::TypeDesc::FLOAT},
    {"rgba_right", "right", {"R", "G", "B", "A"}, {0, 0, 16, 8}, 0.5f},
    {"depth_right", "right", {"Z"}, {0, 0, 16, 8}, 9.0f, OIIO::TypeDesc::FLOAT},
    {"mask", "", {"mask.m"}, {0, 0, 16, 8}, 1.0f},
};

}  // namespace

TEST(IoMultiPart, TheDefaultViewsPartsMergeIntoOneImage) {
  iotest::TempFolder folder;
  const std::string path = folder.file("stereo.exr");
  writeMultiPart(path, kStereoParts);
  sorvel::ImageFileReader reader(path);
  ASSERT_EQ(reader.problem(), "");
  EXPECT_EQ(reader.view(), "left") << "the first part's view is the default";
  EXPECT_EQ(names(reader), (std::vector<std::string>{"R", "G", "B", "A", "Z", "mask.m"}));
  reader.validate(true);
  reader.open();
  ASSERT_FALSE(reader.hasError()) << reader.errorMessage();
  const sorvel::PlanarImage& image = reader.image();
  EXPECT_EQ(image.box(), Box(0, 0, 16, 8));
  // File rows 2..5, columns 4..11 hold the depth: host rows 8 - 1 - 5 .. 8 - 1 - 2.
  EXPECT_EQ(image.at(4, 2, Chan_Z), 7.0f);
  EXPECT_EQ(image.at(11, 5, Chan_Z), 7.0f);
  // Row 3 lies inside the depth's rows and column 3 is one short of its first column, so this is
  // the nearest pixel outside the window on the left.
  EXPECT_EQ(image.at(3, 3, Chan_Z), 0.0f) << "outside its part's window a channel reads 0";
  EXPECT_EQ(image.at(0, 0, Chan_Red), 0.25f);
  EXPECT_EQ(image.at(0, 0, getChannel("mask.m")), 1.0f) << "a part without a view belongs to every view";
  // Planes follow the channel order, so index 4 is Z. Merging keeps the type of each part: half
  // colour stays half beside float depth.
  EXPECT_EQ(image.planes()[0].type, sorvel::SampleType::Half);
  EXPECT_EQ(image.planes()[4].type, sorvel::SampleType::Float);
}

TEST(IoMultiPart, AViewIsChosenByName) {
  iotest::TempFolder folder;
  const std::string path = folder.file("stereo.exr");
  writeMultiPart(path, kStereoParts);
  sorvel::ImageFileReader right(path, {"right", 1.0, {}});
  right.validate(true);
  right.open();
  // The same pixel reads 0 in the left view; here the depth part covers the whole frame.
  EXPECT_EQ(right.image().at(3, 3, Chan_Z), 9.0f);
  EXPECT_EQ(right.image().at(0, 0, Chan_Green), 0.5f);
  // An unknown view is reported through problem(), without validate or open. The message names
  // each view once although two parts carry it, and the mask part adds none.
  sorvel::ImageFileReader absent(path, {"centre", 1.0, {}});
  EXPECT_NE(absent.problem().find("no view 'centre' (its views: left, right)"), std::string::npos) << absent.problem();
}

TEST(IoMultiPart, RealBeachballReadsAsOneImagePerView) {
  const std::string path = iotest::realData("openexr-images/Beachball/multipart.0001.exr");
  if (path.empty()) GTEST_SKIP() << "real test images absent";
  for (const std::string view : {"left", "right"}) {
    sorvel::ImageFileReader reader(path, {view, 1.0, {}});
    ASSERT_EQ(reader.problem(), "") << view;
    const auto list = names(reader);
    for (const char* name : {"R", "G", "B", "A", "Z", "forward.u", "forward.v", "disparityL.x", "whitebarmask.mask"})
      EXPECT_NE(std::find(list.begin(), list.end(), name), list.end()) << view << ": " << name;
    // The exact count catches channels of the other view slipping in, which the search for
    // expected names above would not notice.
    EXPECT_EQ(list.size(), 12u) << view;
    // Format and box are asked for without validate or open, so they have to be known once the
    // reader is constructed.
    EXPECT_EQ(reader.image().format(), Format(2048, 1556));
    // The box's upper corner is exclusive: 1565 - 654 = 911 columns and 1311 - 435 = 876 rows.
    EXPECT_EQ(reader.image().box(), Box(654, 435, 1565, 1311)) << "the union of the parts' data windows";
  }
}

// One part holding both views by the multi-view naming ("R" the default
// view's, "left.R" the other's) reads as the multi-part file of the same shot.
TEST(IoMultiPart, RealBeachballSinglePartReadsEachViewAsTheMultiPartFile) {
  const std::string single = iotest::realData("openexr-images/Beachball/singlepart.0001.exr");
  const std::string multi = iotest::realData("openexr-images/Beachball/multipart.0001.exr");
  if (single.empty() || multi.empty()) GTEST_SKIP() << "real test images absent";
  for (const std::string view : {"left", "right"}) {
    sorvel::ImageFileReader one(single, {view, 1.0, {}}), parts(multi, {view, 1.0, {}});
    ASSERT_EQ(one.problem(), "") << view;
    // The two files may store their channels in different orders, so the lists are sorted first; a
    // missing or doubled channel still makes them differ.
    auto sorted = [](std::vector<std::string> list) {
      std::sort(list.begin(), list.end());
      return list;
    };
    EXPECT_EQ(sorted(names(one)), sorted(names(parts))) << view;
    for (sorvel::ImageFileReader* reader : {&one, &parts}) {
      reader->validate(true);
      reader->open();
      ASSERT_FALSE(reader->hasError()) << reader->errorMessage();
    }
    // The three positions lie within the box that the previous test expects of the multi-part
    // file.
    for (Channel z : {Chan_Red, Chan_Blue, Chan_Alpha, Chan_Z, getChannel("forward.u")})
      for (const auto& [x, y] : {std::pair{1100, 870}, std::pair{900, 600}, std::pair{1400, 1200}})
        EXPECT_EQ(one.image().at(x, y, z), parts.image().at(x, y, z)) << view << " " << getName(z) << " at " << x
                                                                      << "," << y;
  }
}

TEST(IoMultiPart, DepthFromAnotherFileRepeatsItsOwnEdges) {
  iotest::TempFolder folder;
  const std::string image = folder.file("image.exr"), depth = folder.file("depth.exr");
  iotest::writeFlatExr(image, {"R", "Z"}, {0, 0, 8, 4}, {0, 0, 8, 4}, [](int c, int, int) { return c ? 1.0f : 0.5f; });
  // Only columns 2 and 3 hold data, with the values 12 and 13, so each repeated edge can be told
  // from the other.
  iotest::writeFlatExr(depth, {"distance"}, {0, 0, 8, 4}, {2, 0, 2, 4},
                       [](int, int x, int) { return 10.0f + static_cast<float>(x); });
  sorvel::ImageFileReader reader(image);
  // The depth is taken before validate and open. It replaces the image's own Z, which is 1
  // everywhere.
  ASSERT_TRUE(reader.takeDepthFrom(depth, "distance")) << reader.problem();
  reader.validate(true);
  reader.open();
  EXPECT_EQ(reader.image().at(2, 0, Chan_Z), 12.0f);
  // This differs from a part of the same file, whose channels read 0 outside their window.
  EXPECT_EQ(reader.image().at(0, 0, Chan_Z), 12.0f) << "left of its box the depth repeats its edge";
  EXPECT_EQ(reader.image().at(7, 3, Chan_Z), 13.0f);
  EXPECT_EQ(reader.image().at(7, 3, Chan_Red), 0.5f);

  const std::string small = folder.file("small.exr");
  iotest::writeFlatExr(small, {"Z"}, {0, 0, 4, 4}, {0, 0, 4, 4}, [](int, int, int) { return 1.0f; });
  sorvel::ImageFileReader other(image);
  // The size compared is that of the display window: 4x4 here against the image's 8x4.
  EXPECT_FALSE(other.takeDepthFrom(small, ""));
  EXPECT_NE(other.problem().find("is 4x4 but"), std::string::npos) << other.problem();
  // The display window of this file does match, so only the channel name can be refused. The
  // reader is reused after a refusal, and its problem has to mention the latest one.
  EXPECT_FALSE(other.takeDepthFrom(depth, "Q"));
  EXPECT_NE(other.problem().find("no channel 'Q' (its channels: distance)"), std::string::npos) << other.problem();
}

TEST(IoExrWriter, KeepsEachChannelsTypeAndTheMetadataThatStillHolds) {
  iotest::TempFolder folder;
  sorvel::PlanarImage image(Format(4, 2), Box(0, 0, 4, 2));
  image.addPlane(Chan_Red, "R", sorvel::SampleType::Half);
  image.addPlane(Chan_Z, "Z", sorvel::SampleType::Float);
  // Plane 1 is Z. One third has no exact half value, so reading it back shows whether the plane
  // was stored as float or half.
  image.row(1, 0)[0] = 1.0f / 3.0f;
  sorvel::ExrOptions options;
  options.metadata.setString("owner", "the owner");
  options.metadata.setString("cameraMake", "Lens Co");
  // The chunk count and the part name describe the file the metadata came from; an output of two
  // scanlines cannot have seven chunks.
  options.metadata.set("chunkCount", Imf::IntAttribute(7));
  options.metadata.setString("name", "rgba");
  for (const auto& [datatype, red, depth] :
       std::vector<std::tuple<std::optional<sorvel::SampleType>, const char*, const char*>>{
           {std::nullopt, "half", "float"}, {sorvel::SampleType::Float, "float", "float"},
           {sorvel::SampleType::Half, "half", "half"}}) {
    // Without a datatype each plane keeps its own type; with one, it applies to both planes.
    options.datatype = datatype;
    const std::string path = folder.file("out.exr");
    std::string problem;
    ASSERT_TRUE(sorvel::writeExr(path, image, options, problem)) << problem;
    auto in = OIIO::ImageInput::open(path);
    ASSERT_TRUE(in);
    const OIIO::ImageSpec& spec = in->spec();
    EXPECT_STREQ(spec.channelformat(0).c_str(), red);
    EXPECT_STREQ(spec.channelformat(1).c_str(), depth);
    EXPECT_EQ(spec.get_string_attribute("Copyright"), "the owner");
    EXPECT_EQ(spec.get_string_attribute("cameraMake"), "Lens Co");
    EXPECT_EQ(spec.find_attribute("oiio:subimagename"), nullptr) << "a layout attribute of the input no longer holds";
    std::vector<float> values(8 * 2);
    ASSERT_TRUE(in->read_image(0, 0, 0, 2, OIIO::TypeDesc::FLOAT, values.data()));
    // Host row 0 is the bottom scanline, file row 1.
    const bool exact = std::string(depth) == "float";
    // Values are interleaved, two per pixel and four pixels per row, so file row 1 starts at index
    // 8 and its Z is at 8 + 1. A half file must not give the exact value back, which proves the
    // conversion took place.
    EXPECT_EQ(values[8 + 1] == 1.0f / 3.0f, exact);
    EXPECT_NEAR(values[8 + 1], 1.0f / 3.0f, 1e-3f);
  }
}

TEST(IoOutputFormat, TheExtensionChoosesTheFormatAndItsType) {
  iotest::TempFolder folder;
  // The box is smaller than the format by one pixel on each side, so writing the whole format
  // needs pixels the image does not hold.
  sorvel::PlanarImage image(Format(6, 4), Box(1, 1, 5, 3));
  for (Channel z : {Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, Chan_Z}) {
    image.addPlane(z, getName(z));
    // The row is indexed by image column, so x starts at the box's left edge, 1, and not at 0.
    for (int y = 1; y < 3; ++y)
      for (int x = 1; x < 5; ++x) image.row(image.planes().size() - 1, y)[x] = z == Chan_Z ? 50.0f : 0.5f;
  }
  // TIFF keeps all five planes, PNG drops depth and JPEG drops alpha as well. The upper-case name
  // checks that the extension's case does not matter.
  const std::vector<std::tuple<const char*, const char*, int>> cases{
      {"out.tif", "float", 5}, {"OUT.TIFF", "float", 5}, {"out.png", "uint8", 4}, {"out.jpg", "uint8", 3},
      {"out.jpeg", "uint8", 3}};
  for (const auto& [name, type, channels] : cases) {
    std::string problem;
    ASSERT_TRUE(sorvel::writeImageFile(folder.file(name), image, {}, problem)) << name << ": " << problem;
    auto in = OIIO::ImageInput::open(folder.file(name));
    ASSERT_TRUE(in) << name;
    EXPECT_STREQ(in->spec().format.c_str(), type) << name;
    EXPECT_EQ(in->spec().nchannels, channels) << name;
    EXPECT_EQ(in->spec().width, 6) << name << ": the whole format, edges repeated";
  }
  std::string problem;
  EXPECT_FALSE(sorvel::writeImageFile(folder.file("out.gif"), image, {}, problem));
  EXPECT_NE(problem.find("out.gif"), std::string::npos);
  // The list has no out.gif, so the refused write left nothing behind.
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"OUT.TIFF", "out.jpeg", "out.jpg", "out.png", "out.tif"}));
}

TEST(IoProxyResize, HalvesTheFormatAndAveragesWithoutOvershoot) {
  sorvel::PlanarImage image(Format(8, 4), Box(0, 0, 8, 4));
  image.addPlane(Chan_Z, "Z");
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) image.row(0, y)[x] = x < 4 ? 10.0f : 20.0f;
  const Format half = sorvel::proxyFormat(image.format(), 0.5);
  EXPECT_EQ(half, Format(4, 2));
  // Halving gives 0.5, 0.5, 3.5 and 1.5, which are rounded outwards so that the smaller box still
  // covers the original.
  EXPECT_EQ(sorvel::proxyBox(Box(1, 1, 7, 3), image.format(), half), Box(0, 0, 4, 2));
  sorvel::PlanarImage small;
  std::string problem;
  ASSERT_TRUE(sorvel::resizedImage(image, half, Box(0, 0, 4, 2), small, problem)) << problem;
  for (int x = 0; x < 4; ++x) {
    // The step from 10 to 20 falls between output columns 1 and 2; a filter with negative lobes
    // could push values beside it out of this range.
    const float v = small.at(x, 0, Chan_Z);
    EXPECT_GE(v, 10.0f) << x;
    EXPECT_LE(v, 20.0f) << x;
  }
  EXPECT_EQ(small.at(0, 0, Chan_Z), 10.0f) << "edges repeat: no black creeps in";
  EXPECT_EQ(small.at(3, 1, Chan_Z), 20.0f);
}

TEST(IoFileStatistics, DepthRangePercentilesAndStyle) {
  std::vector<float> distance;
  // The values 1 to 100 make each percentile land close to its own number.
  for (int i = 1; i <= 100; ++i) distance.push_back(static_cast<float>(i));
  distance.push_back(std::numeric_limits<float>::infinity());
  distance.push_back(std::numeric_limits<float>::quiet_NaN());
  const sorvel::DepthStatistics d = sorvel::depthStatistics("Z", distance);
  // Infinity and NaN are counted apart and stay out of the minimum, maximum and percentiles.
  EXPECT_EQ(d.finite, 100u);
  EXPECT_EQ(d.infinite, 1u);
  EXPECT_EQ(d.nan, 1u);
  EXPECT_EQ(d.min, 1.0f);
  EXPECT_EQ(d.max, 100.0f);
  ASSERT_EQ(d.percentiles.size(), 7u);
  EXPECT_EQ(d.percentiles[3].percent, 50);
  // The tolerance of 1 accepts either middle value of an even count, 50 or 51.
  EXPECT_NEAR(d.percentiles[3].value, 50.0f, 1.0f);
  EXPECT_EQ(d.style, "distance");
  EXPECT_EQ(sorvel::depthStatistics("Z", {0.0f, 0.01f, 0.5f}).style, "1/z");
  // A value below 1 does not settle the style by itself: 0.5 occurs in both lists, but beside 3
  // the result is a distance.
  EXPECT_EQ(sorvel::depthStatistics("Z", {0.5f, 3.0f}).style, "distance");
}

TEST(IoFileStatistics, DeepSamples) {
  iotest::TempFolder folder;
  const std::string path = folder.file("deep.exr");
  // Pixel (0, 0) stored far first (unsorted) with a volumetric sample; (1, 0) empty.
  iotest::writeDeepExr(path, {"A", "Z", "ZBack"}, 2, 1, [](int x, int) {
    // Each sample is alpha, front and back. The first has equal depths, so it is a point at 20;
    // the second spans 10 to 12 and is the one volumetric sample.
    return x == 0 ? std::vector<std::vector<float>>{{1, 20, 20}, {0.5f, 10, 12}} : std::vector<std::vector<float>>{};
  }, false);
  sorvel::FileStatistics st;
  std::string problem;
  ASSERT_EQ(sorvel::fileStatistics(path, "", "", st, problem), sorvel::StatisticsOutcome::Gathered) << problem;
  // Has to be an ASSERT, since the lines below dereference the value.
  ASSERT_TRUE(st.deepSamples);
  EXPECT_EQ(st.deepSamples->samples, 2u);
  EXPECT_EQ(st.deepSamples->emptyPixels, 1u);
  EXPECT_EQ(st.deepSamples->maxSamplesPerPixel, 2u);
  EXPECT_EQ(st.deepSamples->volumetric, 1u);
  EXPECT_EQ(st.deepSamples->unsortedPixels, 1u);
  EXPECT_EQ(st.deepSamples->zMin, 10.0f);
  EXPECT_EQ(st.deepSamples->zMax, 20.0f);
}
