#pragma once

#include <functional>

#include "defocus/ChromaticShift.h"
#include "defocus/DefocusInputs.h"
#include "defocus/DefocusSetup.h"
#include "defocus/SpreadPlan.h"
#include "defocus/SpreadRows.h"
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
  // With field clipping: the clipping disc (x, y, squared radius as in
  // ztFieldClip) and the pass weights of each plan group's clipped kernels,
  // [2 * group + pass]; none without.
  DD::Image::Channel clip[3] = {};
  std::vector<DD::Image::Channel> clipWeight;
  bool clipDarkens = false;  // colour takes the unclipped weights (see ztScatterSource)
  // With focus breathing: how far it moves the footprint, x and y; none without.
  DD::Image::Channel breath[2] = {};

  DD::Image::ChannelSet all() const;
  bool chromatic() const { return shift[0] != DD::Image::Chan_Black; }
  bool clipped() const { return clip[0] != DD::Image::Chan_Black; }
  bool breathes() const { return breath[0] != DD::Image::Chan_Black; }
};

// Plane layout for spreading `values`: the fields take the highest channel
// numbers the values leave free. `clipGroups`: the plan groups whose
// kernels field clipping clips, 0 without it.
ztSpreadPlanes spreadPlanes(const DD::Image::ChannelSet& values, bool chromatic, bool signedBlur = false,
                            int clipGroups = 0, bool breathing = false);
// The layout `setup` spreads `values` in over `plan`'s groups.
ztSpreadPlanes spreadPlanes(const DD::Image::ChannelSet& values, const ztDefocusSetup& setup, const ztSpreadPlan& plan,
                            bool signedBlur = false);

// Row ry of the source pixels' spread over [x, r) into `planes` of `out`,
// computed on the spot from the inputs; `plan` gives the clipped kernels'
// sums.
void fillSpreadRow(const ztDefocusSetup& setup, const ztDefocusInputs& inputs, const ztSpreadPlan& plan, int ry,
                   int x, int r, const ztSpreadPlanes& planes, DD::Image::Row& out);

// Each source pixel's spread parameters for the current opening, derived once
// from its depth, mattes and values: whether and into which slice it is
// spread, its kernel passes, chromatic shifts, reach and bloomed values. Its
// rows are the clamped source rows; each is computed once for the blocks of
// output lines that gather it and dropped after the last of them, so every
// thread reads the same values and only the rows in flight are held.
class ztSpreadTable : public DD::Image::Iop {
 public:
  ztSpreadTable() : Iop(nullptr) {}
  const char* Class() const override { return "ztSorvelSpreadTable"; }

  // Forgets the previous opening's rows and asks for `area` of `planes`,
  // computed with `setup` and `plan` (kept by the caller while the table
  // is used) from `inputs`; gathers[i] blocks will gather row area.y() + i.
  void prepare(const ztDefocusSetup& setup, const ztDefocusInputs& inputs, const ztSpreadPlan& plan,
               const DD::Image::Box& area, const ztSpreadPlanes& planes, const std::vector<int>& gathers);
  const ztSpreadPlanes& planes() const { return planes_; }
  // Whether row ry over [x, r) is one of the table's with these values.
  bool covers(int ry, int x, int r, const DD::Image::ChannelSet& values) const;
  // Row ry, which it covers, over the table's whole span (see ztSpreadRows).
  std::shared_ptr<const float[]> lend(int ry, bool counted, DD::Image::Row& out);
  void release(int ry) { rows_.release(ry); }
  // A change made to each row once it is computed for lending (the near
  // parts of split pixels); none once invalidated or prepared again.
  using RowEdit = std::function<void(int ry, DD::Image::Row& row)>;
  void editRows(RowEdit edit) { edit_ = std::move(edit); }
  int heldRows() const { return rows_.heldRows(); }

  // Both drop the rows held.
  void close() override;
  void invalidate() override;
  void engine(int y, int x, int r, const DD::Image::ChannelSet&, DD::Image::Row& out) override {
    fillSpreadRow(setup_, inputs_, *plan_, y, x, r, planes_, out);
  }

 protected:
  void _validate(bool) override;

 private:
  ztDefocusSetup setup_;
  ztDefocusInputs inputs_;
  const ztSpreadPlan* plan_ = nullptr;
  DD::Image::Box area_;
  ztSpreadPlanes planes_;
  ztSpreadRows rows_;
  RowEdit edit_;
};
