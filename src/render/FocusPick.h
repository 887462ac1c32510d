#pragma once

#include <string>

#include "host/Op.h"
#include "io/FileWindows.h"
#include "io/PlanarImage.h"

namespace sorvel {

// A pixel to focus on: in host coordinates (rows bottom-up from the format's
// origin) or in the file's own (scanlines down from the top, counted where
// the file's display window starts).
struct FocusPoint {
  int x = 0, y = 0;
  bool fileCoordinates = false;
};

// What focusing on a pixel chose: the host pixel, the raw depth there and
// the focal plane set, with a line saying so.
struct FocusPick {
  int x = 0, y = 0;
  float depth = 0.0f;
  float focalPlane = 0.0f;
  std::string report;
};

// Sets the node's focalPlane to the depth at `point` of `image` (the node's
// input 0 at full resolution, read from a file whose display window started
// at `origin`), read through depthChannel and depthStyle as the node reads
// depth. False with a message naming `option` (the front end's name for the
// point) when the point lies outside the format or the depth there is no
// finite distance.
bool focusAt(DD::Image::Op& node, const PlanarImage& image, const DisplayOrigin& origin, const FocusPoint& point,
             const std::string& option, FocusPick& pick, std::string& problem);

}  // namespace sorvel
