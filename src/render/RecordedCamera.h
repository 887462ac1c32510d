#pragma once

#include <string>
#include <vector>

#include "io/ImageFile.h"
#include "render/ValueCamera.h"

namespace sorvel {

// What a file part's header records of the lens that shot it, under OpenEXR's
// standard attribute names, as cameras and renderers write them: the focal
// length (mm), the sensor's dimensions (mm), the focus distance (metres) and
// the aperture (f-stops). The values it lacks are `fallback`'s; the focus
// distance becomes scene units of `mmPerSceneUnit`. `lacking` names the
// values the header does not record, each with the knobs it is taken from.
struct RecordedCamera {
  CameraValues values;
  std::vector<std::string> lacking;
  bool recordsAny = false;
};
RecordedCamera recordedCamera(const PartHeader& part, const CameraValues& fallback, double mmPerSceneUnit);

// The attributes looked for, for messages.
std::string cameraAttributeNames();

}  // namespace sorvel
