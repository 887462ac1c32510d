/*
 * Supplies test operators whose pixels, lens values and deep samples come from the test itself,
 * and helpers to make, set up and read operators. A PixelValue function gives a TestImage its
 * content for a channel and position; prepare() takes an operator through its stages, after which
 * rowValues() can read a row from it.
 */
#include "TestOps.h"

#include <gtest/gtest.h>

#include <utility>

#include "host/Thread.h"

using namespace DD::Image;

namespace testops {

// The lambda owns the map, so it can outlive the call. Channels not in the map read as 0.
PixelValue constant(std::map<Channel, float> values) {
  return [values = std::move(values)](Channel z, int, int) {
    const auto it = values.find(z);
    return it == values.end() ? 0.0f : it->second;
  };
}

// Replaces one channel of `base` and passes the others through. With start 1, perColumn 0.5 and
// perRow 2, the pixel x 4, y 3 is 1 + 2 + 6 = 9.
PixelValue withRamp(PixelValue base, Channel z, float start, float perColumn, float perRow) {
  return [=](Channel c, int x, int y) {
    return c == z ? start + perColumn * static_cast<float>(x) + perRow * static_cast<float>(y) : base(c, x, y);
  };
}

TestImage::TestImage(const Format& format, const Box& box, const ChannelSet& channels, PixelValue value)
    : Iop(nullptr), value_(std::move(value)) {
  info_.format(format);
  info_.setBox(box);
  info_.channels(channels);
}

TestImage::TestImage(const Format& format, const ChannelSet& channels, PixelValue value)
    : TestImage(format, format, channels, std::move(value)) {}

void TestImage::engine(int y, int x, int r, const ChannelSet& channels, Row& out) {
  for (Channel z : channels) {
    float* values = out.writable(z);
    // The row's values are indexed by image column, not from 0, and `r` is exclusive.
    for (int i = x; i < r; ++i) values[i] = value_(z, i, y);
  }
}

TestCamera::TestCamera(double focalLength, double filmWidth, double filmHeight, double focusDistance, double fStop)
    : CameraOp(nullptr) {
  set(focalLength, filmWidth, filmHeight, focusDistance, fStop);
}

void TestCamera::set(double focalLength, double filmWidth, double filmHeight, double focusDistance, double fStop) {
  focalLength_ = focalLength;
  filmWidth_ = filmWidth;
  filmHeight_ = filmHeight;
  focusDistance_ = focusDistance;
  fStop_ = fStop;
  invalidate();
}

TestDeepImage::TestDeepImage(const Box& box, const ChannelSet& channels, DeepSamples samples)
    : DeepOp(nullptr), samples_(std::move(samples)) {
  // Front and back depth are offered even when the caller did not list them.
  ChannelSet offered = channels;
  offered += Chan_DeepFront;
  offered += Chan_DeepBack;
  deepInfo_.box(box);
  deepInfo_.format(Format(box.x(), box.y(), box.r(), box.t()));
  deepInfo_.channels(offered);
}

bool TestDeepImage::doDeepEngine(const Box& box, const ChannelSet&, DeepPlane& plane) {
  const Box& own = deepInfo_.box();
  std::vector<float> values;
  for (int y = box.y(); y < box.t(); ++y)
    for (int x = box.x(); x < box.r(); ++x) {
      values.clear();
      std::size_t count = 0;
      // Pixels outside the image's own box are still added, with no samples, so the plane gets an
      // entry for each pixel of the area asked for.
      if (x >= own.x() && x < own.r() && y >= own.y() && y < own.t()) {
        for (const DeepSample& sample : samples_(x, y)) {
          for (Channel z : plane.channels()) {
            const auto it = sample.find(z);
            // Values lie sample after sample in the plane's channel order: two samples of three
            // channels make six floats. A channel the sample lacks is 0.
            values.push_back(it == sample.end() ? 0.0f : it->second);
          }
          ++count;
        }
      }
      plane.addPixel(values.data(), count);
    }
  return true;
}

std::unique_ptr<ztSorvel> makeSorvel() {
  // One node shared by the operators made here; being static, it outlives the call.
  static Node node("ztSorvel1");
  const Op::Description* description = Op::Description::find("ztSorvel");
  if (!description) {
    ADD_FAILURE() << "ztSorvel is not registered";
    return nullptr;
  }
  return std::unique_ptr<ztSorvel>(dynamic_cast<ztSorvel*>(description->constructor(&node)));
}

void setKnob(Op& op, const std::string& name, const std::string& value) {
  std::string message;
  // A refused value fails the test but does not stop it.
  EXPECT_TRUE(op.setKnob(name, value, &message)) << name << "=" << value << ": " << message;
}

// The count is global to the process, so it stays changed for this object's lifetime and the
// destructor puts the old one back.
ProcessorCount::ProcessorCount(unsigned n) : saved_(Thread::numCPUs) { Thread::numCPUs = n; }
ProcessorCount::~ProcessorCount() { Thread::numCPUs = saved_; }

// The order matters: validating settles what the operator offers before an area is requested, and
// both come before it is opened.
void prepare(Iop& op, const Box& area, const ChannelSet& channels) {
  op.validate(true);
  op.request(area, channels, 1);
  op.open();
}

std::vector<float> rowValues(Iop& op, int y, int x, int r, Channel z) {
  Row row(x, r);
  row.get(op, y, x, r, z);
  // The result starts at column x: for x 10 and r 14 it holds 4 values, index 0 being column 10.
  return std::vector<float>(row[z] + x, row[z] + r);
}

}  // namespace testops
