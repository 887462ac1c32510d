#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/CameraOp.h"
#include "host/DeepOp.h"
#include "host/Iop.h"
#include "node/ztSorvel.h"

// Small operators and helpers for tests of the node: inputs with chosen
// formats, boxes, channels and values, a camera, a deep image, and the steps
// the render driver takes before asking for rows.
namespace testops {

// The value of channel z at pixel (x, y).
using PixelValue = std::function<float(DD::Image::Channel z, int x, int y)>;

// Each listed channel a constant, every other channel 0.
PixelValue constant(std::map<DD::Image::Channel, float> values);

// `base`, except channel z = start + perColumn * x + perRow * y.
PixelValue withRamp(PixelValue base, DD::Image::Channel z, float start, float perColumn, float perRow = 0.0f);

// A flat image. Its pixels come from `value` (called from many threads at
// once, so it must be pure); outside the box the host repeats the edges.
class TestImage : public DD::Image::Iop {
 public:
  TestImage(const DD::Image::Format& format, const DD::Image::Box& box, const DD::Image::ChannelSet& channels,
            PixelValue value);
  // The box covers the whole format.
  TestImage(const DD::Image::Format& format, const DD::Image::ChannelSet& channels, PixelValue value);

  const char* Class() const override { return "TestImage"; }
  void engine(int y, int x, int r, const DD::Image::ChannelSet& channels, DD::Image::Row& out) override;

 protected:
  void _validate(bool) override {}

 private:
  PixelValue value_;
};

// A camera with settable lens values (lengths in mm, focus in scene units).
class TestCamera : public DD::Image::CameraOp {
 public:
  TestCamera(double focalLength, double filmWidth, double filmHeight, double focusDistance, double fStop);
  void set(double focalLength, double filmWidth, double filmHeight, double focusDistance, double fStop);
};

// One deep sample: its value per channel (deep front and back included);
// channels it does not list are 0.
using DeepSample = std::map<DD::Image::Channel, float>;
using DeepSamples = std::function<std::vector<DeepSample>(int x, int y)>;

// A deep image over `box` offering `channels` (deep front and back are always
// offered); pixels outside the box have no samples.
class TestDeepImage : public DD::Image::DeepOp {
 public:
  TestDeepImage(const DD::Image::Box& box, const DD::Image::ChannelSet& channels, DeepSamples samples);
  const char* Class() const override { return "TestDeepImage"; }

 protected:
  void _validate(bool) override {}
  bool doDeepEngine(const DD::Image::Box& box, const DD::Image::ChannelSet& channels,
                    DD::Image::DeepPlane& plane) override;

 private:
  DeepSamples samples_;
};

// A ztSorvel node made through the host's registry, as the host makes it.
std::unique_ptr<ztSorvel> makeSorvel();

// Sets a knob from text as the command line does; fails the test when the
// knob refuses it.
void setKnob(DD::Image::Op& op, const std::string& name, const std::string& value);

// Sets the host's processor count, which openings and row workers read,
// and restores it when the test is done with it.
class ProcessorCount {
 public:
  explicit ProcessorCount(unsigned n);
  ~ProcessorCount();
  ProcessorCount(const ProcessorCount&) = delete;
  ProcessorCount& operator=(const ProcessorCount&) = delete;

 private:
  unsigned saved_;
};

// What the render driver does before rows: full validation, the request of
// `area` and `channels`, opening.
void prepare(DD::Image::Iop& op, const DD::Image::Box& area, const DD::Image::ChannelSet& channels);

// Channel z of row y over [x, r), as `op` delivers it to a consumer.
std::vector<float> rowValues(DD::Image::Iop& op, int y, int x, int r, DD::Image::Channel z);

}  // namespace testops
