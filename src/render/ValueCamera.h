#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/CameraOp.h"

namespace sorvel {

// Lens values of a camera: lengths in mm, the focus distance in scene units.
struct CameraValues {
  double focalLength = 0.0;
  double horizontalAperture = 0.0;
  double verticalAperture = 0.0;
  double focusDistance = 0.0;
  double fStop = 0.0;
};

// Parses the parts of "focal=35,haperture=24.89,vaperture=18.67,focus=250,fstop=2.8";
// all five values are needed, in any order. On failure returns nothing and sets
// `problem` to a message naming the part at fault.
std::optional<CameraValues> parseCameraValues(const std::vector<std::string>& parts, std::string& problem);

// A camera operator that holds the values it was made with.
class ValueCamera : public DD::Image::CameraOp {
 public:
  explicit ValueCamera(const CameraValues& values);
};

}  // namespace sorvel
