/*
 * Turns pixel colour to and from scene-linear through OpenColorIO. A single configuration is
 * loaded on first use; each request then resolves a colour space, or a display and view, to a
 * processor and runs it over the pixels in place. Inner helpers throw OCIO::Exception for anything
 * unusable, and the public methods turn that into a false result or a message through guarded().
 */
#include "imagelib/ColourConfig.h"

#include <OpenImageIO/parallel.h>
#include <OpenImageIO/strutil.h>

#include <cstdlib>
#include <functional>

namespace sorvel {

namespace OCIO = OCIO_NAMESPACE;

namespace {

// Without a transform the space is the reference space itself, which is how "linear" and "raw" are
// made.
OCIO::ColorSpaceRcPtr colourSpace(const char* name, OCIO::ConstTransformRcPtr toSceneLinear = nullptr) {
  auto space = OCIO::ColorSpace::Create(OCIO::REFERENCE_SPACE_SCENE);
  space->setName(name);
  if (toSceneLinear) space->setTransform(toSceneLinear, OCIO::COLORSPACE_DIR_TO_REFERENCE);
  return space;
}

// The sRGB curve as OpenColorIO's own configurations write it.
OCIO::ConstTransformRcPtr srgbCurve() {
  // The forward direction decodes: 0.5 becomes ((0.5 + 0.055) / 1.055) ^ 2.4, about 0.214. The
  // fourth gamma of 1 and offset of 0 leave alpha alone.
  auto curve = OCIO::ExponentWithLinearTransform::Create();
  const double gamma[4] = {2.4, 2.4, 2.4, 1.0}, offset[4] = {0.055, 0.055, 0.055, 0.0};
  curve->setGamma(gamma);
  curve->setOffset(offset);
  return curve;
}

OCIO::ConstConfigRcPtr builtInConfig() {
  auto config = OCIO::Config::Create();
  config->addColorSpace(colourSpace("linear"));
  config->addColorSpace(colourSpace("sRGB", srgbCurve()));
  auto raw = colourSpace("raw");
  // Marked as data, the space is passed through unconverted by colour space transforms.
  raw->setIsData(true);
  config->addColorSpace(raw);
  config->setRole(OCIO::ROLE_SCENE_LINEAR, "linear");
  config->setRole(OCIO::ROLE_DEFAULT, "linear");
  config->setRole(OCIO::ROLE_DATA, "raw");
  config->addDisplayView("sRGB", "Standard", "sRGB", "");
  config->addDisplayView("sRGB", "Raw", "raw", "");
  return config;
}

// The image library names a power curve it reads from a file's header
// ("Gamma2.2"), which configurations seldom hold.
bool powerCurve(const std::string& name, double& gamma) {
  OIIO::string_view rest(name);
  float value = 0.0f;
  // The whole name must be used up: "Gamma2.2" gives 2.2, while "Gamma2.2x" leaves a rest and is
  // turned down. Writing the test as !(value > 0) rejects NaN along with zero and negatives.
  if (!OIIO::Strutil::parse_prefix(rest, "Gamma") || !OIIO::Strutil::parse_value(rest, value) || !rest.empty() ||
      !(value > 0.0f))
    return false;
  gamma = value;
  return true;
}

using NameAt = std::function<const char*(int)>;

// Keeps error messages short: 15 names are listed as the first 12 followed by ", ... (15 in all)".
std::string names(int count, const NameAt& name) {
  constexpr int kShown = 12;
  std::string list;
  for (int i = 0; i < count && i < kShown; ++i) list += (i ? ", " : "") + std::string(name(i));
  if (count > kShown) list += ", ... (" + std::to_string(count) + " in all)";
  return list;
}

// The one of `count` names that is `wanted` but for case; empty when none is.
std::string matching(int count, const NameAt& name, const std::string& wanted) {
  // Returns the configuration's own spelling, not the caller's, because the result is passed on to
  // OpenColorIO as a name.
  for (int i = 0; i < count; ++i)
    if (OIIO::Strutil::iequals(name(i), wanted)) return name(i);
  return {};
}

// Only OpenColorIO's exceptions become a message; others, such as a failed allocation, go on to
// the caller. `why` is left as it was on success.
template <class Work>
bool guarded(Work&& work, std::string& why) {
  try {
    work();
    return true;
  } catch (const OCIO::Exception& e) {
    why = e.what();
    return false;
  }
}

[[noreturn]] void refuse(const std::string& why) { throw OCIO::Exception(why.c_str()); }

void divideByAlpha(float* pixel, int alpha) {
  // Pixels with zero alpha keep their colour, which may be light without coverage, and avoid a
  // division by zero. Otherwise 0.2 at alpha 0.5 becomes 0.4.
  if (const float a = pixel[alpha]; a > 0.0f)
    for (int c = 0; c < 3; ++c) pixel[c] /= a;
}

// Uses the same test as divideByAlpha, so pixels skipped there are skipped here too.
void multiplyByAlpha(float* pixel, int alpha) {
  if (const float a = pixel[alpha]; a > 0.0f)
    for (int c = 0; c < 3; ++c) pixel[c] *= a;
}

// The processor on the pixels' colour, row by row on the library's threads,
// with alpha divided out first when the colour is premultiplied (colour
// transforms take colour as it is seen), and multiplied in again unless
// the colour is to stay unassociated.
void applyToColour(const OCIO::Processor& processor, const ColourPixels& p, ColourAlpha alpha) {
  const OCIO::ConstCPUProcessorRcPtr cpu = processor.getDefaultCPUProcessor();
  const std::ptrdiff_t pixelBytes = static_cast<std::ptrdiff_t>(p.channels) * sizeof(float);
  // A negative alpha index means there is no alpha channel, so both steps are off.
  // unassociatedAfter divides without multiplying back.
  const bool divide = p.alpha >= 0 && alpha != ColourAlpha::unassociated;
  const bool multiply = p.alpha >= 0 && alpha == ColourAlpha::premultiplied;
  OIIO::parallel_for(0, p.height, [&](int y) {
    float* row = p.values + static_cast<std::size_t>(y) * p.width * p.channels;
    if (divide)
      for (int x = 0; x < p.width; ++x) divideByAlpha(row + x * p.channels, p.alpha);
    // Describes three floats per pixel at the full pixel stride, so alpha and further channels are
    // stepped over. With 5 channels the stride is 20 bytes, of which the first 12 are converted.
    OCIO::PackedImageDesc colour(row, p.width, 1, 3, OCIO::BIT_DEPTH_F32, sizeof(float), pixelBytes,
                                 pixelBytes * p.width);
    cpu->apply(colour);
    if (multiply)
      for (int x = 0; x < p.width; ++x) multiplyByAlpha(row + x * p.channels, p.alpha);
  });
}

}  // namespace

const ColourConfig& ColourConfig::get() {
  // Initialisation of a local static is thread-safe, so threads arriving together wait for one
  // load.
  static const ColourConfig config;
  return config;
}

ColourConfig::ColourConfig() {
  const char* file = std::getenv("OCIO");
  // An empty variable counts as unset.
  if (!file || !*file) {
    config_ = builtInConfig();
    description_ = "the built-in colour configuration";
    return;
  }
  description_ = std::string("the colour configuration $OCIO ('") + file + "')";
  try {
    config_ = OCIO::Config::CreateFromEnv();
  } catch (const OCIO::Exception& e) {
    // The failure is kept rather than thrown, leaving config_ null; checkUsable() reports it on
    // each later use.
    problem_ = "cannot read " + description_ + ": " + e.what();
  }
}

std::string ColourConfig::problem(const ColourTarget& target) const {
  std::string why;
  // Builds the processor just as a conversion would and discards it, so the answer comes from the
  // same checks.
  guarded([&] { processorTo(target); }, why);
  return why;
}

void ColourConfig::checkUsable() const {
  // This test has to come first, since config_ is null when there is a problem.
  if (!problem_.empty()) refuse(problem_);
  if (!config_->getColorSpace(OCIO::ROLE_SCENE_LINEAR)) refuse(description_ + " has no scene_linear role to render in");
}

OCIO::ConstProcessorRcPtr ColourConfig::colourSpaceProcessor(const std::string& colourSpace,
                                                             OCIO::TransformDirection direction) const {
  checkUsable();
  // A space the configuration defines wins over the power curve, even if it is named like
  // "Gamma2.2".
  if (config_->getColorSpace(colourSpace.c_str())) {
    auto toSpace = OCIO::ColorSpaceTransform::Create();
    // Set up from scene-linear to the space, so an inverse request yields the decoding direction
    // from the same transform.
    toSpace->setSrc(OCIO::ROLE_SCENE_LINEAR);
    toSpace->setDst(colourSpace.c_str());
    return config_->getProcessor(toSpace, direction);
  }
  double gamma = 0.0;
  if (!powerCurve(colourSpace, gamma))
    refuse("no colour space '" + colourSpace + "' in " + description_ + " (it has " +
           names(config_->getNumColorSpaces(), [&](int i) { return config_->getColorSpaceNameByIndex(i); }) + ")");
  // The curve decodes: scene-linear to the encoding is its inverse.
  auto curve = OCIO::ExponentTransform::Create();
  const double power[4] = {gamma, gamma, gamma, 1.0};
  curve->setValue(power);
  // For gamma 2.2 the plain curve takes 0.5 to about 0.218, which is decoding, so the requested
  // direction is swapped.
  return config_->getProcessor(
      curve, direction == OCIO::TRANSFORM_DIR_FORWARD ? OCIO::TRANSFORM_DIR_INVERSE : OCIO::TRANSFORM_DIR_FORWARD);
}

OCIO::ConstProcessorRcPtr ColourConfig::processorTo(const ColourTarget& target) const {
  // A named colour space takes precedence, and the target's display and view are then ignored.
  if (!target.colourSpace.empty()) return colourSpaceProcessor(target.colourSpace, OCIO::TRANSFORM_DIR_FORWARD);
  checkUsable();
  const NameAt displays = [&](int i) { return config_->getDisplay(i); };
  // An empty name asks for the default; a given one is matched without regard to case and comes
  // back empty when unknown.
  const std::string display = target.display.empty() ? config_->getDefaultDisplay()
                                                     : matching(config_->getNumDisplays(), displays, target.display);
  if (display.empty())
    refuse("no display '" + target.display + "' in " + description_ + " (it has " +
           names(config_->getNumDisplays(), displays) + ")");
  const NameAt views = [&](int i) { return config_->getView(display.c_str(), i); };
  const int viewCount = config_->getNumViews(display.c_str());
  // Views belong to a display, so the default and the candidates are looked up under the display
  // just resolved.
  const std::string view =
      target.view.empty() ? config_->getDefaultView(display.c_str()) : matching(viewCount, views, target.view);
  if (view.empty())
    refuse("the display '" + display + "' of " + description_ + " has no view '" + target.view + "' (it has " +
           names(viewCount, views) + ")");
  return config_->getProcessor(OCIO::ROLE_SCENE_LINEAR, display.c_str(), view.c_str(), OCIO::TRANSFORM_DIR_FORWARD);
}

bool ColourConfig::toSceneLinear(const std::string& colourSpace, const ColourPixels& pixels, ColourAlpha alpha,
                                 std::string& why) const {
  // Finding the processor happens inside the guard and before any pixel is touched, so an unknown
  // space leaves the pixels unchanged.
  return guarded([&] { applyToColour(*colourSpaceProcessor(colourSpace, OCIO::TRANSFORM_DIR_INVERSE), pixels, alpha); },
                 why);
}

bool ColourConfig::fromSceneLinear(const ColourTarget& target, const ColourPixels& pixels, ColourAlpha alpha,
                                   std::string& why) const {
  return guarded([&] { applyToColour(*processorTo(target), pixels, alpha); }, why);
}

}  // namespace sorvel
