#pragma once

#include <OpenColorIO/OpenColorIO.h>

#include <string>

#include "io/ImageLibrary.h"

namespace sorvel {

// How colour and alpha stand to each other around a conversion:
// premultiplied before and after, unassociated before and after, or
// premultiplied before and left unassociated (as PNG stores it).
enum class ColourAlpha { premultiplied, unassociated, unassociatedAfter };

// The colour configuration: $OCIO's when it is set, as OpenColorIO's tools
// read it, else a built-in one (scene-linear "linear", "sRGB" and "raw"; an
// sRGB display whose views are "Standard" and "Raw"). Colour is rendered in
// its scene_linear role. Loaded once; safe to use from any thread.
class ColourConfig {
 public:
  static const ColourConfig& get();

  // What the configuration is, for messages: "$OCIO ('studio.ocio')" or
  // "the built-in configuration".
  const std::string& description() const { return description_; }
  // Why the target cannot be used (a colour space both ways); empty when it can.
  std::string problem(const ColourTarget& target) const;

  // Colour from `colourSpace` to scene-linear.
  bool toSceneLinear(const std::string& colourSpace, const ColourPixels& pixels, ColourAlpha alpha,
                     std::string& why) const;
  // Scene-linear colour into the target's.
  bool fromSceneLinear(const ColourTarget& target, const ColourPixels& pixels, ColourAlpha alpha,
                       std::string& why) const;

 private:
  ColourConfig();
  // Throws when the configuration cannot be read or has no space to render in.
  void checkUsable() const;
  // From scene-linear to the colour space (forward), or back; a power
  // curve the image library names ("Gamma2.2") where the configuration
  // lacks it.
  OCIO_NAMESPACE::ConstProcessorRcPtr colourSpaceProcessor(const std::string& colourSpace,
                                                           OCIO_NAMESPACE::TransformDirection direction) const;
  OCIO_NAMESPACE::ConstProcessorRcPtr processorTo(const ColourTarget& target) const;

  OCIO_NAMESPACE::ConstConfigRcPtr config_;
  std::string description_;
  std::string problem_;  // why $OCIO's configuration cannot be read
};

}  // namespace sorvel
