/*
 * Gives the knobs compile-time strings, so that a mistyped constant stops the build where a
 * mistyped literal would only miss its knob at run time. The constants are inline, so the source
 * files that include them share one definition.
 */
#pragma once

// The names of the node's knobs, as scripts store them and `--set` takes
// them: the panel declares its knobs under these, and every other place that
// names a knob uses them too.
namespace ztKnob {
// One of the names ztSorvel::set_input looks up to switch off the knobs a connected camera
// replaces, with focalLength, fStop, apertureWidth and apertureHeight.
inline constexpr const char* focalPlane = "focalPlane";
inline constexpr const char* focusRegionSize = "focusRegionSize";
inline constexpr const char* defocusMatteChannel = "defocusMatteChannel";
// An upper bound on the kernels, not their size: a defocus takes its size from the largest blur
// found in the frame's depths, up to this.
inline constexpr const char* max_kernelsize = "max_kernelsize";
inline constexpr const char* multiplier = "multiplier";
inline constexpr const char* frontmultiplier = "frontmultiplier";
inline constexpr const char* backmultiplier = "backmultiplier";
inline constexpr const char* kernelType = "kernelType";
inline constexpr const char* kAspectRatio = "kAspectRatio";
inline constexpr const char* kNumSides = "kNumSides";
inline constexpr const char* kCurvature = "kCurvature";
inline constexpr const char* kRotation = "kRotation";
inline constexpr const char* kSphAbb = "kSphAbb";
inline constexpr const char* kChrAbb = "kChrAbb";
inline constexpr const char* chromicAberrationMatteChannel = "chromicAberrationMatteChannel";
inline constexpr const char* missingKernelChannel = "missingKernelChannel";
inline constexpr const char* kSoftness = "kSoftness";
inline constexpr const char* focalLength = "focalLength";
inline constexpr const char* fStop = "fStop";
inline constexpr const char* realWorldLens = "realWorldLens";
inline constexpr const char* outputType = "outputType";
inline constexpr const char* focusRegionFalloff = "focusRegionFalloff";
inline constexpr const char* kChrAbbOff = "kChrAbbOff";
inline constexpr const char* focusOutput = "focusOutput";
inline constexpr const char* worldScale = "worldScale";
inline constexpr const char* worldScaleMultiplier = "worldScaleMultiplier";
inline constexpr const char* filmFormat = "filmFormat";
inline constexpr const char* depthStyle = "depthStyle";
// 1 or less gives no slice depths, 2 the camera and the focal plane; from 3 on the slices divide a
// depth range.
inline constexpr const char* correctiveSlices = "correctiveSlices";
inline constexpr const char* overrideNearAndFarForSlices = "overrideNearAndFarForSlices";
// Two depths, taken in either order; the slices use them while overrideNearAndFarForSlices is on.
inline constexpr const char* depthSlicesNearAndFar = "depthSlicesNearAndFar";
inline constexpr const char* bloom = "bloom";
inline constexpr const char* bloomCurvature = "bloomCurvature";
inline constexpr const char* bloomThreshold = "bloomThreshold";
inline constexpr const char* bloomMatteChannel = "bloomMatteChannel";
inline constexpr const char* apertureWidth = "apertureWidth";
inline constexpr const char* apertureHeight = "apertureHeight";
inline constexpr const char* normalizeVisualization = "normalizeVisualization";
// The string has to keep this exact spelling: a script saved with it would no longer find the knob
// under another.
inline constexpr const char* integrateFrontAndBackSeperately = "integrateFrontAndBackSeperately";
inline constexpr const char* expandBBoxToMaxKernelSize = "expandBBoxToMaxKernelSize";
inline constexpr const char* depthChannel = "depthChannel";
inline constexpr const char* sorvelChannels = "sorvelChannels";
inline constexpr const char* revealBackground = "revealBackground";
// Reveals the background too, even with revealBackground off, and chooses how the hidden pixels
// are filled.
inline constexpr const char* lensEdges = "lensEdges";
inline constexpr const char* kCatEye = "kCatEye";
inline constexpr const char* kCatEyeOnset = "kCatEyeOnset";
inline constexpr const char* kCatEyeSize = "kCatEyeSize";
inline constexpr const char* kSwirl = "kSwirl";
inline constexpr const char* kCatEyeDarken = "kCatEyeDarken";
inline constexpr const char* kOpticalCentre = "kOpticalCentre";
inline constexpr const char* kFieldGrid = "kFieldGrid";
inline constexpr const char* kBreathing = "kBreathing";
}  // namespace ztKnob
