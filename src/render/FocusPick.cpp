/*
 * Sets a node's focus from one pixel of its input image. focusAt maps the point to host
 * coordinates, checks it against the format, samples the depth channel chosen by the node's knobs,
 * converts that depth to a distance and stores it in the focalPlane knob. The knobs are read
 * during the call, so the depth and lens settings must already be on the node. Each refusal before
 * the knob is set leaves the node as it was, though the pick may already be partly filled.
 */
#include "render/FocusPick.h"

#include <charconv>
#include <cmath>

#include "lens/BlurForDepth.h"
#include "node/KnobNames.h"

namespace sorvel {

using namespace DD::Image;

namespace {

// The shortest text that reads back to the same float, whatever the locale, so a depth passes
// through a knob as text without losing digits. to_chars writes no terminator, hence the explicit
// end.
std::string number(float v) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

std::string pointText(const FocusPoint& p) {
  return std::to_string(p.x) + "," + std::to_string(p.y) +
         (p.fileCoordinates ? " (file coordinates)" : " (host coordinates)");
}

double knobValue(Op& node, const char* name) { return node.knob(name)->get_value(); }

// The depth as the node reads it: the knobs' part of its lens.
ztLens depthReading(Op& node) {
  // Fields not set here keep the defaults of ztLens; this lens only converts and reports a depth.
  ztLens lens;
  lens.depthStyle = static_cast<int>(knobValue(node, ztKnob::depthStyle));
  lens.realWorldLens = knobValue(node, ztKnob::realWorldLens) != 0.0;
  lens.worldScale = static_cast<int>(knobValue(node, ztKnob::worldScale));
  lens.worldScaleMultiplier = static_cast<float>(knobValue(node, ztKnob::worldScaleMultiplier));
  return lens;
}

const char* unitName(int worldScale) {
  switch (worldScale) {
    case kScaleMm: return "mm";
    case kScaleCm: return "cm";
    case kScaleM: return "m";
    case kScaleInches: return "inches";
    case kScaleFeet: return "feet";
    default: return "scene units";
  }
}

std::string reportOf(const ztLens& lens, const FocusPick& pick) {
  std::string text = "focus at host pixel " + std::to_string(pick.x) + "," + std::to_string(pick.y) + ": depth " +
                     number(pick.depth);
  if (lens.depthStyle == kDepthInverse) text += " (1/z, so a distance of " + number(pick.focalPlane) + ")";
  text += "; focalPlane set to " + number(pick.focalPlane);
  if (lens.realWorldLens) {
    const float mm = pick.focalPlane * worldScaleToMm(lens.worldScale) * lens.worldScaleMultiplier;
    text += std::string(" ") + unitName(lens.worldScale) + ", with the real-world lens " + number(mm) +
            " mm from the lens";
  }
  return text;
}

}  // namespace

bool focusAt(Op& node, const PlanarImage& image, const DisplayOrigin& origin, const FocusPoint& point,
             const std::string& option, FocusPick& pick, std::string& problem) {
  const Format& format = image.format();
  pick.x = point.fileCoordinates ? point.x - origin.x : point.x;
  // File rows count down and host rows count up, so the row is mirrored: with origin.y 0 and a
  // height of 1080, file row 0 becomes host row 1079.
  pick.y = point.fileCoordinates ? origin.y + format.h() - 1 - point.y : point.y;
  if (pick.x < format.x() || pick.x >= format.r() || pick.y < format.y() || pick.y >= format.t()) {
    problem = option + " " + pointText(point) + " lies outside the image's " + std::to_string(format.w()) + "x" +
              std::to_string(format.h()) + " format";
    return false;
  }
  const auto depthChannel = static_cast<Channel>(static_cast<int>(knobValue(node, ztKnob::depthChannel)));
  if (image.planeIndex(depthChannel) < 0) {
    problem = option + ": the input has no depth channel " + getName(depthChannel) + " (depthChannel)";
    return false;
  }
  const ztLens lens = depthReading(node);
  pick.depth = image.at(pick.x, pick.y, depthChannel);
  // The negated less-than in the next test also refuses NaN, for which every comparison is false.
  pick.focalPlane = normalizeDepth(lens, pick.depth);
  // Infinitely far (sky) or, in 1/z, a non-finite value at the camera.
  if (!(std::fabs(pick.focalPlane) < kInfiniteDepth) || pick.focalPlane == kDepthAtCamera) {
    problem = option + " " + pointText(point) + ": the depth there is " + number(pick.depth) +
              ", no finite distance to focus on";
    return false;
  }
  std::string message;
  if (!node.setKnob(ztKnob::focalPlane, number(pick.focalPlane), &message)) {
    problem = option + ": " + message;
    return false;
  }
  // Read back so that the pick and its report give the value the knob holds, not the one sent to
  // it.
  pick.focalPlane = static_cast<float>(knobValue(node, ztKnob::focalPlane));
  pick.report = reportOf(lens, pick);
  return true;
}

}  // namespace sorvel
