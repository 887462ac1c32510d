#pragma once

#include "host/Op.h"

namespace DD::Image {

// A camera: the lens values operators may copy. Lengths of the lens and film
// back are in mm, the focus distance in scene units.
class CameraOp : public Op {
 public:
  explicit CameraOp(Node* node) : Op(node) {}
  const char* Class() const override { return "Camera"; }

  double focal_length() const { return focalLength_; }
  double film_width() const { return filmWidth_; }
  double film_height() const { return filmHeight_; }
  double focal_point() const { return focusDistance_; }
  double fstop() const { return fStop_; }

 protected:
  double focalLength_ = 50.0;
  double filmWidth_ = 24.576;
  double filmHeight_ = 18.672;
  double focusDistance_ = 2.0;
  double fStop_ = 16.0;
};

}  // namespace DD::Image
