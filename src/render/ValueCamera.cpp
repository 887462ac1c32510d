/*
 * Builds a camera from NAME=VALUE parts. The kKeys table ties each accepted name to the
 * CameraValues field it fills, and the parsing, the check for missing values and the messages all
 * run from it, so a row added there is also a value that must be given.
 */
#include "render/ValueCamera.h"

#include <charconv>
#include <cmath>

namespace sorvel {

namespace {

struct CameraKey {
  const char* name;
  double CameraValues::*field;
};

constexpr CameraKey kKeys[] = {
    {"focal", &CameraValues::focalLength},    {"haperture", &CameraValues::horizontalAperture},
    {"vaperture", &CameraValues::verticalAperture}, {"focus", &CameraValues::focusDistance},
    {"fstop", &CameraValues::fStop},
};

bool parsePositive(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it can't use, so comparing `ptr` with `end` refuses
  // "35mm"; the last two tests refuse "inf", "nan", 0 and negative numbers.
  return !text.empty() && ec == std::errc() && ptr == end && std::isfinite(value) && value > 0.0;
}

std::string keyList() {
  std::string list;
  for (const CameraKey& key : kKeys) list += (list.empty() ? "" : ", ") + std::string(key.name);
  return list;
}

}  // namespace

std::optional<CameraValues> parseCameraValues(const std::vector<std::string>& parts, std::string& problem) {
  CameraValues values;
  bool given[std::size(kKeys)] = {};
  for (const std::string& part : parts) {
    const auto eq = part.find('=');
    // Without a '=' this is the whole part; the test of `eq` below refuses it even when the name
    // is a known one.
    const std::string name = part.substr(0, eq);
    std::size_t k = 0;
    while (k < std::size(kKeys) && name != kKeys[k].name) ++k;
    if (eq == std::string::npos || k == std::size(kKeys)) {
      problem = "'" + part + "' is not one of " + keyList() + " with =VALUE";
      return std::nullopt;
    }
    // A name given twice is accepted, and the later value replaces the earlier.
    if (!parsePositive(part.substr(eq + 1), values.*kKeys[k].field)) {
      problem = name + " needs a positive number, got '" + part.substr(eq + 1) + "'";
      return std::nullopt;
    }
    given[k] = true;
  }
  for (std::size_t k = 0; k < std::size(kKeys); ++k) {
    if (!given[k]) {
      problem = std::string(kKeys[k].name) + " is missing (give " + keyList() + ")";
      return std::nullopt;
    }
  }
  return values;
}

ValueCamera::ValueCamera(const CameraValues& values) : CameraOp(nullptr) {
  inputs(0);
  focalLength_ = values.focalLength;
  filmWidth_ = values.horizontalAperture;
  filmHeight_ = values.verticalAperture;
  focusDistance_ = values.focusDistance;
  fStop_ = values.fStop;
}

}  // namespace sorvel
