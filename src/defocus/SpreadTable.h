#pragma once

#include "defocus/ChromaticShift.h"
#include "defocus/DefocusInputs.h"
#include "defocus/DefocusSetup.h"
#include "host/Iop.h"

// Where each field of a source pixel's spread is kept in the table's rows.
// Integers are stored as floats (exact far beyond the sizes involved).
struct ztSpreadPlanes {
  DD::Image::Channel reach = DD::Image::Chan_Black;  // rows away it can reach; -1 when not spread
  DD::Image::Channel slice = DD::Image::Chan_Black;
  DD::Image::Channel kernel0 = DD::Image::Chan_Black;  // bank index of the first pass
  DD::Image::Channel weight0 = DD::Image::Chan_Black;  // its weight; 0 when there is none
  DD::Image::Channel kernel1 = DD::Image::Chan_Black;
  DD::Image::Channel weight1 = DD::Image::Chan_Black;
  // Chromatic shift of each class; none without chromatic aberration.
  DD::Image::Channel shift[kChromaticClassCount] = {};
  // Blur diameter, negative in front of the focal plane; only where the
  // background is revealed.
  DD::Image::Channel signedBlur = DD::Image::Chan_Black;
  // The value each spread channel spreads (bloom applied), under its own number.
  DD::Image::ChannelSet values;

  DD::Image::ChannelSet all() const;
  bool chromatic() const { return shift[0] != DD::Image::Chan_Black; }
};

// Plane layout for spreading `values`: the fields take the highest channel
// numbers the values leave free.
ztSpreadPlanes spreadPlanes(const DD::Image::ChannelSet& values, bool chromatic, bool signedBlur = false);

// Row ry of the source pixels' spread over [x, r) into `planes` of `out`,
// computed on the spot from the inputs.
void fillSpreadRow(const ztDefocusSetup& setup, const ztDefocusInputs& inputs, int ry, int x, int r,
                   const ztSpreadPlanes& planes, DD::Image::Row& out);

// Each source pixel's spread parameters for the current opening, derived once
// from its depth, mattes and values: whether and into which slice it is
// spread, its kernel passes, chromatic shifts, reach and bloomed values. Its
// rows are the clamped source rows and come through the host's row cache, so
// no output row derives them again and every thread reads the same values.
class ztSpreadTable : public DD::Image::Iop {
 public:
  ztSpreadTable() : Iop(nullptr) {}
  const char* Class() const override { return "ztSorvelSpreadTable"; }

  // Forgets the previous opening's rows and asks for `area` of `planes`,
  // computed with `setup` from `inputs`.
  void prepare(const ztDefocusSetup& setup, const ztDefocusInputs& inputs, const DD::Image::Box& area,
               const ztSpreadPlanes& planes);
  const ztSpreadPlanes& planes() const { return planes_; }
  // Whether row ry over [x, r) is served from the cache with these values.
  bool covers(int ry, int x, int r, const DD::Image::ChannelSet& values) const;

  void engine(int y, int x, int r, const DD::Image::ChannelSet&, DD::Image::Row& out) override {
    fillSpreadRow(setup_, inputs_, y, x, r, planes_, out);
  }

 protected:
  void _validate(bool) override;

 private:
  ztDefocusSetup setup_;
  ztDefocusInputs inputs_;
  DD::Image::Box area_;
  ztSpreadPlanes planes_;
};
