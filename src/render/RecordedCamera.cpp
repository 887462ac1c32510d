/*
 * Overlays the lens values found in an image header on a set of fallback values. Each value is
 * looked up by attribute name and accepted when it has a type read here and is finite and above
 * zero. A value not accepted keeps its fallback and is named in the list of lacking ones, so the
 * caller can tell which settings still come from the knobs.
 */
#include "render/RecordedCamera.h"

#include <OpenEXR/ImfDoubleAttribute.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfVecAttribute.h>

#include <cmath>
#include <optional>

#include "node/KnobNames.h"

namespace sorvel {

namespace {

// In order of preference: the first that holds a usable number wins.
constexpr const char* kFocalLengths[] = {"effectiveFocalLength", "nominalFocalLength", "focalLength"};
constexpr const char* kSensorSize = "sensorOverallDimensions";
constexpr const char* kFocusMetres = "focus";
constexpr const char* kFStop = "aperture";

// Returns a pointer still owned by `attributes`, or null when no entry has the name.
const Imf::Attribute* attribute(const FileMetadata& attributes, const std::string& name) {
  for (const FileMetadata::Entry& entry : attributes.entries())
    if (entry.name == name) return entry.value.get();
  return nullptr;
}

bool usable(double value) { return std::isfinite(value) && value > 0.0; }

// A float or double attribute holding a positive number.
std::optional<double> number(const FileMetadata& attributes, const std::string& name) {
  const Imf::Attribute* a = attribute(attributes, name);
  // A missing attribute or one of another type fails both casts and leaves 0, which usable()
  // rejects.
  double value = 0.0;
  if (const auto* f = dynamic_cast<const Imf::FloatAttribute*>(a)) value = f->value();
  else if (const auto* d = dynamic_cast<const Imf::DoubleAttribute*>(a)) value = d->value();
  if (usable(value)) return value;
  return std::nullopt;
}

// Both sides must be usable; a width without a height counts as no size.
std::optional<std::pair<double, double>> dimensions(const FileMetadata& attributes, const std::string& name) {
  const Imf::Attribute* a = attribute(attributes, name);
  std::pair<double, double> size;
  if (const auto* f = dynamic_cast<const Imf::V2fAttribute*>(a)) size = {f->value().x, f->value().y};
  else if (const auto* d = dynamic_cast<const Imf::V2dAttribute*>(a)) size = {d->value().x, d->value().y};
  if (usable(size.first) && usable(size.second)) return size;
  return std::nullopt;
}

}  // namespace

std::string cameraAttributeNames() {
  std::string names;
  for (const char* name : kFocalLengths) names += std::string(name) + ", ";
  return names + kSensorSize + ", " + kFocusMetres + " and " + kFStop;
}

RecordedCamera recordedCamera(const PartHeader& part, const CameraValues& fallback, double mmPerSceneUnit) {
  const FileMetadata& attributes = part.attributes;
  RecordedCamera camera{fallback, {}, false};
  // Stores a found value times `factor`, or leaves the fallback in place and lists `what` as
  // lacking.
  auto take = [&](std::optional<double> found, double& value, const std::string& what, double factor = 1.0) {
    if (found) value = *found * factor;
    else camera.lacking.push_back(what);
    camera.recordsAny = camera.recordsAny || found.has_value();
  };
  std::optional<double> focal;
  // An unusable value does not end the search: an effectiveFocalLength of 0 lets
  // nominalFocalLength be tried.
  for (const char* name : kFocalLengths)
    if (!focal) focal = number(attributes, name);
  take(focal, camera.values.focalLength, std::string("focal length (") + ztKnob::focalLength + ")");
  if (const auto sensor = dimensions(attributes, kSensorSize)) {
    camera.values.horizontalAperture = sensor->first;
    camera.values.verticalAperture = sensor->second;
    camera.recordsAny = true;
  } else {
    camera.lacking.push_back(std::string("film back (") + ztKnob::apertureWidth + ", " + ztKnob::apertureHeight + ")");
  }
  // Metres to millimetres to scene units: 2.5 m at 10 mm per unit becomes 2.5 * 1000 / 10 = 250
  // units. `mmPerSceneUnit` must not be 0.
  take(number(attributes, kFocusMetres), camera.values.focusDistance, std::string("focus distance (") + ztKnob::focalPlane + ")",
       1000.0 / mmPerSceneUnit);
  take(number(attributes, kFStop), camera.values.fStop, std::string("f-stop (") + ztKnob::fStop + ")");
  return camera;
}

}  // namespace sorvel
