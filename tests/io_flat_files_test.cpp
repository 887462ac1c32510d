/*
 * Tests flat images in both directions: ImageFileReader turning EXR files into host rows, and
 * writeExr turning a PlanarImage into a file. Pixel values are mostly built from channel, row and
 * column, so a wrong value tells where it was really taken from. File scanlines count down from
 * the top and host rows up from the bottom, and windows are moved so that the format starts at (0,
 * 0). Written files are inspected through OpenImageIO and in part through the reader again.
 * Readers are validated before their pixels are used.
 */
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "host/Row.h"
#include "image_library_files.h"
#include "io/ExrWriter.h"
#include "io/ImageFileReader.h"
#include "io_test_files.h"

using namespace DD::Image;
using sorvel::ImageFileReader;
using sorvel::PlanarImage;

namespace {

// Collects the pixels x up to but not including r of one channel. The pointer from row[z] is
// indexed by absolute x, so the first pixel is at row[z] + x and not at row[z].
std::vector<float> hostRow(Iop& op, int y, int x, int r, Channel z) {
  Row row(x, r);
  row.get(op, y, x, r, ChannelSet(z));
  return std::vector<float>(row[z] + x, row[z] + r);
}

// Opened as binary so that no line ending is translated. A file that cannot be opened gives an
// empty string.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(IoFlatFile, ScanlineIBecomesHostRowHMinus1MinusI) {
  iotest::TempFolder folder;
  const std::string path = folder.file("index.exr");
  constexpr int W = 5, H = 6;
  // Channel 0, red, holds the scanline number and channel 1, green, the column, so the two axes
  // are checked separately.
  iotest::writeFlatExr(path, {"R", "G"}, {0, 0, W, H}, {0, 0, W, H},
                       [](int c, int x, int y) { return c == 0 ? static_cast<float>(y) : static_cast<float>(x); });
  ImageFileReader reader(path);
  ASSERT_EQ(reader.problem(), "");
  reader.validate(true);
  EXPECT_EQ(reader.format(), Format(W, H));
  EXPECT_EQ(reader.info().box(), Box(0, 0, W, H));
  EXPECT_TRUE(reader.channels() == (ChannelSet{Chan_Red, Chan_Green}));
  for (int y = 0; y < H; ++y) {
    // Host row 0 must read 5 throughout and host row 5 must read 0.
    EXPECT_EQ(hostRow(reader, y, 0, W, Chan_Red), std::vector<float>(W, static_cast<float>(H - 1 - y))) << "row " << y;
    EXPECT_EQ(hostRow(reader, y, 0, W, Chan_Green), (std::vector<float>{0, 1, 2, 3, 4}));
  }
}

TEST(IoFlatFile, DataWindowIsTheBoxAndEdgesRepeatOutsideIt) {
  iotest::TempFolder folder;
  const std::string path = folder.file("window.exr");
  // Display 8 x 6; data columns 2..5 of scanlines 1..3, counted from the top.
  iotest::writeFlatExr(path, {"R"}, {0, 0, 8, 6}, {2, 1, 4, 3},
                       [](int, int x, int y) { return static_cast<float>(10 * y + x); });
  ImageFileReader reader(path);
  reader.validate(true);
  EXPECT_EQ(reader.format(), Format(8, 6));
  // With a height of 6, scanline 3 becomes row 6 - 1 - 3 = 2 and scanline 1 becomes row 4. The top
  // edge is exclusive, hence 5.
  ASSERT_EQ(reader.info().box(), Box(2, 2, 6, 5)) << "scanlines 1..3 are host rows 4..2";

  // Host row 0 lies below the box: it repeats the box's bottom row, file scanline 3.
  EXPECT_EQ(hostRow(reader, 0, 0, 8, Chan_Red), (std::vector<float>{32, 32, 32, 33, 34, 35, 35, 35}));
  // Row 3 is scanline 2, so its data reads 22 to 25. Columns 0 and 1 repeat column 2, and columns
  // 6 and 7 repeat column 5.
  EXPECT_EQ(hostRow(reader, 3, 0, 8, Chan_Red), (std::vector<float>{22, 22, 22, 23, 24, 25, 25, 25}));
  // Above the box: its top row, scanline 1.
  EXPECT_EQ(hostRow(reader, 5, 0, 8, Chan_Red), (std::vector<float>{12, 12, 12, 13, 14, 15, 15, 15}));
  // Single pixels are clamped on both axes as rows are: (7, 5) goes to column 5 of scanline 1, and
  // (-3, -3) to column 2 of scanline 3.
  EXPECT_EQ(reader.at(7, 5, Chan_Red), 15.0f);
  EXPECT_EQ(reader.at(-3, -3, Chan_Red), 32.0f);
  EXPECT_EQ(reader.at(3, 3, Chan_Green), 0.0f) << "a channel the file lacks reads 0";
}

// The host's formats start at (0, 0); the file's windows are moved there
// together, and written back where they were.
TEST(IoFlatFile, TheDisplayWindowsOriginBecomesTheFormatsOrigin) {
  iotest::TempFolder folder;
  const std::string path = folder.file("moved.exr"), copy = folder.file("copy.exr");
  // Display 8 x 6 from (100, -37); data its columns 2..5 of scanlines 1..3.
  iotest::writeFlatExr(path, {"R"}, {100, -37, 8, 6}, {102, -36, 4, 3},
                       [](int, int x, int y) { return static_cast<float>(10 * y + x); });
  ImageFileReader reader(path);
  reader.validate(true);
  EXPECT_EQ(reader.format(), Format(8, 6));
  ASSERT_EQ(reader.info().box(), Box(2, 2, 6, 5));
  // The flat writer hands its lambda absolute file coordinates, so the first pixel is 10 * -36 +
  // 102 = -258.
  EXPECT_EQ(hostRow(reader, 4, 2, 6, Chan_Red), (std::vector<float>{-258, -257, -256, -255})) << "scanline -36";

  reader.open();
  // The image takes over the moved format and box, so it no longer knows where the windows lay in
  // the file.
  PlanarImage image(reader.format(), reader.info().box());
  const std::size_t p = image.addPlane(Chan_Red, "R");
  for (int y = 2; y < 5; ++y)
    for (int x = 2; x < 6; ++x) image.row(p, y)[x] = reader.at(x, y, Chan_Red);
  std::string problem;
  // displayOrigin() carries the corner the image has lost. The writer needs it to put both windows
  // back; a call without it starts the display window at (0, 0), as the writer test further down
  // shows.
  ASSERT_TRUE(sorvel::writeExr(copy, image, "zip", problem, reader.displayOrigin())) << problem;
  auto in = OIIO::ImageInput::open(copy);
  ASSERT_TRUE(in);
  const OIIO::ImageSpec& spec = in->spec();
  // In OpenImageIO the full_ fields describe the display window, while x, y, width and height
  // describe the data window.
  EXPECT_EQ(std::make_tuple(spec.full_x, spec.full_y, spec.full_width, spec.full_height),
            std::make_tuple(100, -37, 8, 6));
  EXPECT_EQ(std::make_tuple(spec.x, spec.y, spec.width, spec.height), std::make_tuple(102, -36, 4, 3));
  std::vector<float> values(12);
  ASSERT_TRUE(in->read_image(0, 0, 0, 1, OIIO::TypeDesc::FLOAT, values.data()));
  // The first value is the top left pixel. The last belongs to scanline -34 and column 105: -340 +
  // 105 = -235. Both corners being right shows that the rows were flipped back.
  EXPECT_EQ(values[0], -258.0f);
  EXPECT_EQ(values[11], -235.0f);
}

// An image read into memory is its own row cache: rows inside its box are
// lent in place, wider spans copied with the edges repeated, and the engine
// never runs.
TEST(IoFlatFile, AReadImageLendsItsRowsInPlace) {
  iotest::TempFolder folder;
  const std::string path = folder.file("lent.exr");
  iotest::writeFlatExr(path, {"R", "G"}, {0, 0, 6, 4}, {1, 0, 4, 4},
                       [](int c, int x, int y) { return 100.0f * c + 10.0f * y + x; });
  ImageFileReader reader(path);
  reader.validate(true);
  // The request comes after validation, which sets the box it uses, and before the first row is
  // fetched.
  reader.request(reader.info().box(), Mask_RGB, 1);
  Interest interest(reader, Mask_RGB, false, nullptr, 1.0);
  // The first two rows span exactly the box, columns 1 to 4. The third reaches two columns past it
  // on either side, so it cannot be lent as it is.
  Row inside(1, 5), again(1, 5), wide(-1, 7);
  inside.get(reader, 2, 1, 5, ChannelSet{Chan_Red, Chan_Green});
  again.get(reader, 2, 1, 5, ChannelSet(Chan_Red));
  wide.get(reader, 2, -1, 7, ChannelSet(Chan_Red));
  // row[z] is a pointer, so this compares addresses and not pixel values. Equal addresses mean
  // that neither row made a copy of its own.
  EXPECT_EQ(inside[Chan_Red], again[Chan_Red]) << "both borrow the same memory";
  EXPECT_EQ(std::vector<float>(inside[Chan_Green] + 1, inside[Chan_Green] + 5),
            (std::vector<float>{111, 112, 113, 114}));
  // Host row 2 of 4 is scanline 1, so red reads 11 to 14 in the box, with the end values repeated
  // outside it.
  EXPECT_EQ(std::vector<float>(wide[Chan_Red] - 1, wide[Chan_Red] + 7),
            (std::vector<float>{11, 11, 11, 12, 13, 14, 14, 14}));
  EXPECT_EQ(hostRow(reader, 2, 0, 6, Chan_Blue), std::vector<float>(6, 0.0f)) << "a channel the file lacks";
  // Clamped to column 1 of the top scanline: 100 + 0 + 1.
  EXPECT_EQ(reader.at(-3, 9, Chan_Green), 101.0f);
  // Comes last so that it covers the fetches above, including the wide one and the one for a
  // channel the file lacks.
  EXPECT_EQ(reader.engineCalls(), 0);
}

TEST(IoFlatFile, IntegerChannelsKeepTheirNumbers) {
  iotest::TempFolder folder;
  const std::string path = folder.file("ids.exr");
  // Object ids past float's 0..1 range, and one past its whole numbers.
  const std::vector<unsigned> ids{0, 7, 40000, 4294967295u};
  {
    // The inner scope closes the file: OutputFile finishes writing in its destructor, which must
    // run before the reader opens the path.
    Imf::Header header(4, 1);
    header.channels().insert("id", Imf::Channel(Imf::UINT));
    Imf::OutputFile out(path.c_str(), header);
    Imf::FrameBuffer buffer;
    // Slice takes a char pointer even for output, hence the casts, though writing only reads from
    // it. The row stride can be 0 because there is a single scanline.
    buffer.insert("id", Imf::Slice(Imf::UINT, const_cast<char*>(reinterpret_cast<const char*>(ids.data())),
                                   sizeof(unsigned), 0));
    out.setFrameBuffer(buffer);
    out.writePixels(1);
  }
  ImageFileReader reader(path);
  reader.validate(true);
  const Channel id = findChannel("id", false);
  reader.request(reader.info().box(), ChannelSet(id), 1);
  // A float holds whole numbers exactly up to 16777216. The largest id is rounded to 4294967296,
  // and so is the literal here, so the two compare equal.
  EXPECT_EQ(hostRow(reader, 0, 0, 4, id), (std::vector<float>{0.0f, 7.0f, 40000.0f, 4294967295.0f}));
}

TEST(IoFlatFile, ChannelNamesMapToHostChannels) {
  iotest::TempFolder folder;
  const std::string path = folder.file("names.exr");
  // Layer-qualified spellings of R G B A Z, and two extra names in unsorted order.
  const std::vector<std::string> names{"rgba.red", "rgba.green", "rgba.blue", "rgba.alpha",
                                       "depth.Z",  "ioNames.b",  "ioNames.a"};
  // The value gives the channel's place in `names`, so a mix-up of channels shows which one was
  // read.
  iotest::writeFlatExr(path, names, {0, 0, 2, 2}, {0, 0, 2, 2}, [](int c, int, int) { return 100.0f + c; });
  ImageFileReader reader(path);
  reader.validate(true);
  const Channel a = findChannel("ioNames.a"), b = findChannel("ioNames.b");
  ASSERT_NE(a, Chan_Black);
  // The file lists b before a, so a lower number for a cannot come from the order in the list.
  EXPECT_LT(a, b) << "extra names are numbered in sorted order";
  for (Channel z : {a, b}) {
    EXPECT_GE(z, 6);
    EXPECT_NE(z, Chan_DeepFront);
    EXPECT_NE(z, Chan_DeepBack);
  }
  // b is at index 5 of `names` and a at index 6, hence 105 and 106, although a has the lower
  // channel number.
  const std::vector<std::pair<Channel, float>> expected{
      {Chan_Red, 100}, {Chan_Green, 101}, {Chan_Blue, 102}, {Chan_Alpha, 103}, {Chan_Z, 104}, {b, 105}, {a, 106}};
  for (const auto& [z, value] : expected) {
    EXPECT_TRUE(reader.channels().contains(z)) << getName(z);
    EXPECT_EQ(reader.at(0, 0, z), value) << getName(z);
  }
  std::vector<std::string> kept, given = names;
  for (const auto& plane : reader.channelNames()) kept.push_back(plane.name);
  // Both lists are sorted since only the set of names matters here, not the order in which the
  // reader returns its planes.
  std::sort(kept.begin(), kept.end());
  std::sort(given.begin(), given.end());
  EXPECT_EQ(kept, given) << "the file's own names are kept for writing";
}

TEST(IoFlatFile, RealImageWithInsetDataWindow) {
  const std::string path = iotest::realData("oiio-testsuite/rgbaz.exr");
  if (path.empty()) GTEST_SKIP() << "real test images absent";
  ImageFileReader reader(path);
  ASSERT_EQ(reader.problem(), "");
  reader.validate(true);
  reader.open();
  EXPECT_FALSE(reader.hasError()) << reader.errorMessage();
  EXPECT_EQ(reader.format(), Format(40, 40));
  // The data window is two pixels smaller than the format both ways, so a reader that took one for
  // the other would fail.
  EXPECT_EQ(reader.info().box().w(), 38);
  EXPECT_EQ(reader.info().box().h(), 38);
  EXPECT_TRUE(reader.channels().contains(Mask_RGBA + ChannelSet(Chan_Z)));
  const float z = reader.at(20, 20, Chan_Z);
  EXPECT_GE(z, 0.1f);
  EXPECT_LE(z, 1.0f);
}

TEST(IoExrWriter, WritesFloatChannelsUnderTheirNamesWithBoxAndFormat) {
  iotest::TempFolder folder;
  const std::string path = folder.file("out.exr");
  // The box covers 5 by 3 pixels inside the 7 by 5 format, leaving a border of one pixel.
  PlanarImage image(Format(7, 5), Box(1, 1, 6, 4));
  const Channel mask = getChannel("ioWriter.mask");
  for (auto [z, name] : std::vector<std::pair<Channel, std::string>>{{Chan_Red, "rgba.red"}, {Chan_Z, "Z"}, {mask, "ioWriter.mask"}}) {
    const std::size_t p = image.addPlane(z, name);
    // Thousands give the channel number, tens the row and units the column: channel 4 at x = 2, y
    // = 3 holds 4032.
    for (int y = 1; y < 4; ++y)
      for (int x = 1; x < 6; ++x) image.row(p, y)[x] = 1000.0f * static_cast<int>(z) + 10.0f * y + x;
  }
  // Something already stands at the target, so the write has to replace a file and not merely
  // create one.
  iotest::writeText(path, "an older frame");
  std::string problem;
  ASSERT_TRUE(sorvel::writeExr(path, image, "piz", problem)) << problem;
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.exr"}) << "the new frame took the old one's place";

  auto in = OIIO::ImageInput::open(path);
  ASSERT_TRUE(in);
  const OIIO::ImageSpec& spec = in->spec();
  // The channels must be stored as 32-bit floats; the exact comparison at the end depends on it.
  EXPECT_EQ(spec.format, OIIO::TypeDesc::FLOAT);
  EXPECT_EQ(spec.get_string_attribute("compression"), "piz");
  EXPECT_EQ(std::make_tuple(spec.full_x, spec.full_y, spec.full_width, spec.full_height), std::make_tuple(0, 0, 7, 5));
  // Host row 3 becomes scanline 5 - 1 - 3 = 1, so the data window starts at y = 1 just as the box
  // does.
  EXPECT_EQ(std::make_tuple(spec.x, spec.y, spec.width, spec.height), std::make_tuple(1, 1, 5, 3))
      << "host rows 1..3 are scanlines 3..1";
  std::vector<std::string> names = spec.channelnames;
  // Sorted so that the check does not depend on the order in which the file stores its channels.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Z", "ioWriter.mask", "rgba.red"}));

  // Read back through the reader, every value is the one written.
  ImageFileReader reader(path);
  reader.validate(true);
  EXPECT_EQ(reader.info().box(), image.box());
  for (Channel z : {Chan_Red, Chan_Z, mask})
    for (int y = 1; y < 4; ++y)
      for (int x = 1; x < 6; ++x) ASSERT_EQ(reader.at(x, y, z), 1000.0f * static_cast<int>(z) + 10.0f * y + x);
}

TEST(IoExrWriter, FailedWriteLeavesNothingAndKeepsAnExistingTarget) {
  iotest::TempFolder folder;
  const std::string target = folder.file("keep.exr");
  iotest::writeText(target, "old contents");
  std::string problem;
  // The image has no planes, so there is nothing to write. The call must fail with the target
  // named and its old contents untouched.
  EXPECT_FALSE(sorvel::writeExr(target, PlanarImage(Format(4, 4), Box(0, 0, 4, 4)), "zip", problem));
  EXPECT_NE(problem.find(target), std::string::npos) << problem;
  EXPECT_EQ(contents(target), "old contents");

  PlanarImage image(Format(4, 4), Box(0, 0, 4, 4));
  // With a plane added, the image itself is no longer a reason to fail, which leaves the folder
  // that does not exist as the cause.
  image.addPlane(Chan_Red, "R");
  const std::string nowhere = folder.file("missing/folder/out.exr");
  EXPECT_FALSE(sorvel::writeExr(nowhere, image, "zip", problem));
  EXPECT_NE(problem.find(nowhere), std::string::npos) << problem;
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"keep.exr"}) << "no temporary file is left";

  // The folder and the image are both usable now, so only the compression name is left to be
  // refused, and the message must quote it.
  EXPECT_FALSE(sorvel::writeExr(target, image, "lzma", problem));
  EXPECT_NE(problem.find("lzma"), std::string::npos) << problem;
}
