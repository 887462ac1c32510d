#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "defocus/DefocusSetup.h"
#include "defocus/LensEdges.h"
#include "defocus/SpreadTable.h"
#include "host/Box.h"
#include "host/Row.h"

// Made-up background for the flat defocus. A flat image holds nothing behind
// a near object, so a blurred object can spread only outward and stays opaque
// inside its silhouette. Where a source pixel of a nearer slice lies within
// its own reach of a depth edge with a farther slice, that slice gets a fill
// pixel there. Mirrored: a copy of one of its own pixels mirrored across the
// edge, so that texture runs on without a seam and no value leaves the
// slice's range; a pixel near several edges fills several slices. The other
// fills draw edges as a lens does (see LensEdges.h): one made-up pixel of the
// closest hidden surface, and mixed silhouette pixels split by coverage, their
// near part an edit of the table's row. Fill pixels are spread like source
// pixels, after the source row they lie in, one layer at a time.
class ztRevealBackground {
 public:
  // Finds the fill of every row of the table's area from its prepared rows,
  // on `threads` threads.
  void prepare(ztSpreadTable& table, unsigned threads, ztHiddenFill fill, bool splitMixedPixels);
  void clear();
  bool active() const { return !rows_.empty(); }

  // A row over the area's columns, with the table's planes, holding no pixel.
  std::unique_ptr<DD::Image::Row> emptyLayerRow() const;
  // Lays each fill layer of source row ry into `layerRow` and calls
  // scatter(layerRow); afterwards the row holds no pixel again.
  void forEachLayer(int ry, DD::Image::Row& layerRow,
                    const std::function<void(const DD::Image::Row&)>& scatter) const;

  // Whether rows of the table are to be edited (the near parts of split
  // pixels), and the edit of table row ry, once computed.
  bool splitsPixels() const;
  void editRow(int ry, DD::Image::Row& row) const;

  // Fill pixels over the whole area, for statistics.
  long fillCount() const;

 private:
  struct Layer {
    std::vector<int> columns;   // absolute
    std::vector<float> values;  // plane by plane, a value per column
  };

  void mirror(const AreaPixels& a, unsigned threads);
  void drawAsALens(const AreaPixels& a, const ztSpreadPlanes& p, ztHiddenFill fill, bool splitMixedPixels,
                   unsigned threads);

  DD::Image::Box area_;
  std::vector<DD::Image::Channel> planes_;  // the table's, in ascending order
  DD::Image::Channel reach_ = DD::Image::Chan_Black;
  std::vector<std::vector<Layer>> rows_;  // from the area's bottom row
  std::vector<ztNearPartRow> nearParts_;  // likewise, columns absolute
  std::vector<DD::Image::Channel> valuePlanes_;
  // The pass weights a near part's coverage scales: both passes', and the
  // clipped kernels' of every group with cat's eyes.
  std::vector<DD::Image::Channel> weights_;
};
