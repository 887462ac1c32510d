/*
 * Builds the node's control panel and keeps the enabled state of its knobs in step with the
 * settings. knobs() runs one function per tab, each binding knobs to fields of the node's single
 * ztSorvelSettings, and then applies the rules that grey out knobs with nothing to control.
 * knob_changed() reapplies the rule that belongs to the changed knob and, for the film format,
 * also fills in the film back. Within a tab the order of calls matters, because SetRange, SetFlags
 * and Tooltip act on the knob declared just before them.
 */
#include <cstdio>
#include <string>

#include "kernels/PaddingWarning.h"
#include "node/KnobNames.h"
#include "node/ztSorvel.h"

using namespace DD::Image;

// Width and height in mm, indexed directly by settings.filmFormat: 3 gives 24.89 x 18.67. The rows
// must stay in the order of kFilmFormatItems, and kFilmCustom must not exceed the nine rows,
// because every value from 0 up to it is used as an index.
const float ztFilmFormats[9][2] = {
    {22.0f, 16.0f},   // 35mm
    {22.0f, 16.0f},   // Academy
    {21.3f, 17.8f},   // Anamorphic
    {24.89f, 18.67f}, // Super 35mm
    {37.7f, 25.17f},  // Vista Vision
    {10.26f, 7.49f},  // 16mm
    {12.52f, 7.41f},  // Super 16mm
    {22.2f, 14.8f},   // APSC
    {17.3f, 13.0f},   // Four Thirds
};

namespace {

// Items of the enumeration knobs, in the order of their enums.
const char* const kOutputTypeItems[] = {"Defocused Image", "Lens Bloom", "Focal Distance Visualization",
                                        "Filter Shape", "Focus Matte", nullptr};
// The knob stores the index of the chosen item, so "Front" is stored as 1. Reordering a list
// changes what the stored number selects. The closing nullptr marks the end, as no count is passed
// to the knob.
const char* const kFocusTypeItems[] = {"Both", "Front", "Back", nullptr};
const char* const kDepthStyleItems[] = {"Real", "1/z", nullptr};
const char* const kFalloffTypeItems[] = {"Linear", "Quadratic", nullptr};
const char* const kWorldScaleItems[] = {"mm", "cm", "m", "inches", "feet", nullptr};
// "Custom" has to stay last: the nine items before it each have a row in ztFilmFormats and it has
// none.
const char* const kFilmFormatItems[] = {"35mm", "Academy", "Anamorphic", "Super 35mm", "Vista Vision",
                                        "16mm", "Super 16mm", "APSC", "Four Thirds", "Custom", nullptr};
const char* const kKernelTypeItems[] = {"Input", "Circular", "Aperture Blades", nullptr};

// Channel selector codes: input index + 1, plus 100 for a single channel.
constexpr int kListInput = 1;
// 100 + 0 + 1: one channel of the input with index 0, the same input that depthVisualization reads
// its depth from.
constexpr int kOneChannelOfInput = 101;
// 100 + 4 + 1: one channel of the input with index 4. If the Mattes input moves to another index,
// this number has to move with it.
constexpr int kOneChannelOfMattes = 105;

// The knobs keep writing through the addresses given here, so s must be the node's own settings
// and not a temporary copy. The same holds for the other tab functions.
void sorvelTab(Knob_Closure& f, ztSorvelSettings& s) {
  Tab_knob(f, "Sorvel");
  char version[32];
  // snprintf stops at the buffer's size and still terminates the text, so an overlong version
  // would be cut short, not written past the 32 bytes.
  std::snprintf(version, sizeof version, "%d.%d.%d", ztSorvel::kVersion[0], ztSorvel::kVersion[1],
                ztSorvel::kVersion[2]);
  Text_knob(f, "Version", version);
  // When this is set to all channels, _request() processes the channels asked of the node instead
  // of a fixed set.
  ChannelMask_knob(f, &s.sorvelChannels, kListInput, ztKnob::sorvelChannels, "Sorvel Channels");
  Input_Channel_knob(f, &s.depthChannel, kOneChannelOfInput, ztKnob::depthChannel, "Depth Channel");
  Enumeration_knob(f, &s.outputType, kOutputTypeItems, ztKnob::outputType, "Output Type");
  Tooltip(f,
          "Sorvel - the actual Sorvel effect with lens bloom if any.\nLens Bloom - just the bloom effect.\n"
          "Focal Distance Visualization - preview the focal distance values.\nFilter Shape - preview the shape of "
          "the kernel.\nFocus Mattes - Front/Back mattes for the focus.");
  Enumeration_knob(f, &s.focusOutput, kFocusTypeItems, ztKnob::focusOutput, "Focus Region Output");
  Tooltip(f, "Whether the front, back or all regions should be output");
  Float_knob(f, &s.multiplier, ztKnob::multiplier, "Multiplier");
  // This sets the slider's span only. Without FORCE_RANGE a typed 0.5 or 1000 is still stored, so
  // code that reads the value can't count on 1 to 256. The same goes for the other ranges here
  // that lack the flag.
  SetRange(f, 1, 256);
  Float_knob(f, &s.frontmultiplier, ztKnob::frontmultiplier, "Front Multiplier");
  SetRange(f, 1, 256);
  Float_knob(f, &s.backmultiplier, ztKnob::backmultiplier, "Back Multiplier");
  SetRange(f, 1, 256);
  Tooltip(f, "Used to increase the depth values resulting in a higher blur.");
  Enumeration_knob(f, &s.depthStyle, kDepthStyleItems, ztKnob::depthStyle, "Depth Style");
  Tooltip(f, "Real = real world values, 1/z = values that come out of Scanline renderer");
  Float_knob(f, &s.focalPlane, ztKnob::focalPlane, "Focal Plane");
  SetRange(f, 1, 256);
  Tooltip(f, "The plane in focus.");
  Float_knob(f, &s.focusRegionSize, ztKnob::focusRegionSize, "Focus Region Size");
  SetRange(f, 1, 256);
  Tooltip(f, "The size of the region in focus.");
  Enumeration_knob(f, &s.focusRegionFalloff, kFalloffTypeItems, ztKnob::focusRegionFalloff, "Focus Region Falloff");
  Tooltip(f, "Falloff of the sorvel effect across the region.");
  // Chan_Black, the default, means no matte: validation then neither sets the matte flag nor adds
  // a channel to the Mattes request.
  Channel_knob(f, &s.defocusMatteChannel, kOneChannelOfMattes, ztKnob::defocusMatteChannel, "Defocus Matte Channel");
  Tooltip(f, "A channel in the Mattes input that is used to modulate the defocus level.");
  Bool_knob(f, &s.normalizeVisualization, ztKnob::normalizeVisualization, "Normalize Visualization");
  // Starts a new line in the panel; a checkbox otherwise sits beside the knob before it.
  SetFlags(f, STARTLINE);
  Tooltip(f, "Normalize the depth visualization output.");
  Bool_knob(f, &s.integrateFrontAndBackSeperately, ztKnob::integrateFrontAndBackSeperately,
            "Integrate Deep Front and Back Separately");
  SetFlags(f, STARTLINE);
  Tooltip(f,
          "In some cases artifacts can arise from integrating all the slices together, this will seperate the "
          "front and back focus areas and integrate them seperate to help avoid these.");
}

// These are the panel's values only. With a camera connected, validation takes the focal length,
// f-stop and film back from the camera, while the world scale, its multiplier and the real-world
// switch still come from here.
void lensTab(Knob_Closure& f, ztSorvelSettings& s) {
  Tab_knob(f, "Lens");
  Bool_knob(f, &s.realWorldLens, ztKnob::realWorldLens, "Real World Lens Simulation");
  Tooltip(f, "Match the defocusing effects of a real world lens using the below parameters.");
  Float_knob(f, &s.focalLength, ztKnob::focalLength, "Focal Length");
  SetRange(f, 0, 300);
  // Clamps typed values as well as the slider, so the focal length stays within 0 to 300. Both
  // ends are allowed, so 0 can reach the lens derivation.
  SetFlags(f, FORCE_RANGE);
  Tooltip(f, "The camera's focal length.");
  Float_knob(f, &s.fStop, ztKnob::fStop, "Aperture");
  Tooltip(f, "The camera's aperture/fstop.");
  Enumeration_knob(f, &s.worldScale, kWorldScaleItems, ztKnob::worldScale, "World Scale");
  Tooltip(f, "Define the scale of the world, this directly affects the real world camera settings.");
  Float_knob(f, &s.worldScaleMultiplier, ztKnob::worldScaleMultiplier, "World Scale Multiplier");
  Tooltip(f,
          "This can be used to adjust the current world scale, as an example: if your scene units are 10cm then "
          "you would set world scale to cm and set this to 10.");
  // A change here goes through knob_changed() to applyFilmFormat(), which overwrites the two
  // aperture size knobs below unless the choice is Custom.
  Enumeration_knob(f, &s.filmFormat, kFilmFormatItems, ztKnob::filmFormat, "Film Format");
  Tooltip(f, "Desired predefined film back.");
  Float_knob(f, &s.apertureWidth, ztKnob::apertureWidth, "Aperture Width");
  Tooltip(f, "Used for a custom film back size, this is the width of the frames format in mm.");
  Float_knob(f, &s.apertureHeight, ztKnob::apertureHeight, "Aperture Height");
  Tooltip(f, "Used for a custom film back size, this is the height of the frames format in mm.");
}

// Bloom and chromic aberration each have a matte channel, which validation turns into a flag of
// its own on the node; spherical aberration has none and applies without a matte.
void opticalArtifactsTab(Knob_Closure& f, ztSorvelSettings& s) {
  Tab_knob(f, "Optical Artifacts");
  Float_knob(f, &s.bloom, ztKnob::bloom, "Bloom");
  SetRange(f, 0, 1);
  Tooltip(f, "The level of lens blooming.");
  Float_knob(f, &s.bloomCurvature, ztKnob::bloomCurvature, "Curvature");
  SetRange(f, 0, 4);
  SetFlags(f, FORCE_RANGE);
  Tooltip(f, "The curvature of the lens.");
  Float_knob(f, &s.bloomThreshold, ztKnob::bloomThreshold, "Bloom Threshold");
  SetRange(f, 0, 1);
  Tooltip(f, "The point at which the input colour drives the bloom.");
  Channel_knob(f, &s.bloomMatteChannel, kOneChannelOfMattes, ztKnob::bloomMatteChannel, "Bloom Matte Channel");
  Tooltip(f, "A channel in the Mattes input that is used to modulate the bloom level.");
  Float_knob(f, &s.kSphAbb, ztKnob::kSphAbb, "Spherical Aberration");
  SetRange(f, -1, 1);
  SetFlags(f, FORCE_RANGE);
  Tooltip(f, "The amount of spherical aberration present on the lens.");
  Float_knob(f, &s.kChrAbb, ztKnob::kChrAbb, "Chromic Aberration");
  SetRange(f, -10, 10);
  Tooltip(f, "The amount of chromic aberration present on the lens.");
  // The knob writes three floats through this pointer, so kChrAbbOff must keep its three elements.
  Color_knob(f, s.kChrAbbOff, ztKnob::kChrAbbOff, "Chromic Aberration Offset");
  Tooltip(f, "A spectral offset representing the chromic abberation effect of the lens.");
  Channel_knob(f, &s.chromicAberrationMatteChannel, kOneChannelOfMattes, ztKnob::chromicAberrationMatteChannel,
               "Chromic Aberration Matte Channel");
  Tooltip(f, "A channel in the Mattes input that is used to modulate the chromic aberration level.");
}

// No rule disables knobs by kernel type, so the blade and softness knobs stay editable whichever
// type is chosen.
void kernelTab(Knob_Closure& f, ztSorvelSettings& s) {
  Tab_knob(f, "Kernel");
  Enumeration_knob(f, &s.kernelType, kKernelTypeItems, ztKnob::kernelType, "Kernel Type");
  Tooltip(f,
          "Input - use a second input image as the shape.\nCircular - a clean round lens shape.\nAperture Blades - "
          "more geometric result due to the number of aperture blades.");
  Int_knob(f, &s.max_kernelsize, ztKnob::max_kernelsize, "Maximum Kernel Size");
  SetRange(f, 1, kLargestMaxKernelSize);
  // The clamp keeps the size at 1 or more. Validation copies it to kernelSize and halves it for
  // the padding of input requests: 256 asks for 128 extra pixels on each side, so a larger limit
  // costs input area as well as kernel work.
  SetFlags(f, FORCE_RANGE);
  Tooltip(f, "A limit on the size of the blur - used to speed up computations if needed.");
  // Validation moves the output box by the kernel's reach: a size of 256 pushes the left and
  // bottom edges out by 128 and the right and top edges by 127, the uneven split of an even size.
  Bool_knob(f, &s.expandBBoxToMaxKernelSize, ztKnob::expandBBoxToMaxKernelSize,
            "Expand Bounding Box To Max Kernel Size");
  Tooltip(f, "Make sure the output bounding box has been expanded to accommodate the maximum kernel size.");
  Channel_knob(f, &s.missingKernelChannel, kOneChannelOfMattes, ztKnob::missingKernelChannel, "Missing Kernel Channel");
  SetFlags(f, STARTLINE);
  Tooltip(f, "This channel will be used from the input kernel image if the required channel is missing.");
  Float_knob(f, &s.kAspectRatio, ztKnob::kAspectRatio, "AspectRatio");
  SetRange(f, 0, 2);
  Tooltip(f, "Controls the aspect ratio of the kernel, useful for anamorphic Sorvel.");
  Float_knob(f, &s.kSoftness, ztKnob::kSoftness, "Softness");
  Tooltip(f, "How soft the kernel should be 0 is hard, 1 is soft.");
  Int_knob(f, &s.kNumSides, ztKnob::kNumSides, "Blade Count");
  SetRange(f, 3, 16);
  // A polygon needs at least three sides, so the lower limit must hold for typed values too.
  SetFlags(f, FORCE_RANGE);
  Tooltip(f, "The number of blades in the aperture.");
  Float_knob(f, &s.kCurvature, ztKnob::kCurvature, "Curvature");
  Tooltip(f, "Controls the curvature of the aperture blades.");
  Float_knob(f, &s.kRotation, ztKnob::kRotation, "Rotation");
  SetRange(f, 0, 1);
  Tooltip(f, "Rotate the blades.");
}

void correctiveSlicesTab(Knob_Closure& f, ztSorvelSettings& s) {
  Tab_knob(f, "Corrective Slices");
  Int_knob(f, &s.correctiveSlices, ztKnob::correctiveSlices, "Number of Corrective Slices");
  SetRange(f, 1, 256);
  // Keeps the count at one slice or more before validation hands it to correctiveSliceDepths().
  SetFlags(f, FORCE_RANGE);
  Tooltip(f,
          "Corrective slices are used to improve layering results, use this to specify the desired number.\n 1 - "
          "default\n 2 - seperate foreground and background\n 3 or more - equally divide up the space into the "
          "number of slices specified");
  Bool_knob(f, &s.overrideNearAndFarForSlices, ztKnob::overrideNearAndFarForSlices, "Override Near/Far");
  SetFlags(f, STARTLINE);
  Tooltip(f, "Customize the viewing volume for corrective slice purposes when the slice count is greater than 2.");
  // The count of 2 must match the length of depthSlicesNearAndFar. Element 0 is near and element 1
  // is far, the order in which validation passes them on.
  MultiFloat_knob(f, s.depthSlicesNearAndFar, 2, ztKnob::depthSlicesNearAndFar, "Near and Far");
  Tooltip(f, "Set the values used to override the near and far plane for corrective slice purposes.");
}

// Beyond the node's original panel: a flat image has nothing behind its near
// objects, and this makes some up.
void revealTab(Knob_Closure& f, ztSorvelSettings& s) {
  Tab_knob(f, "Reveal");
  Bool_knob(f, &s.revealBackground, ztKnob::revealBackground, "reveal background");
  Tooltip(f,
          "Without deep input, gives each depth slice made-up background where nearer slices hide it, as far as "
          "their blur can reveal it, by mirroring the slice's own pixels across the depth edge. A blurred "
          "foreground then turns half transparent across its whole silhouette instead of staying opaque inside "
          "it.\nCosts a pass over the frame at opening and the spread of the filled band, a few percent to a "
          "quarter more time depending on how much of the frame lies near depth edges. No effect with deep "
          "input.");
  // Stored apart from revealBackground, and neither switch disables the other, so both may be on
  // at once.
  Bool_knob(f, &s.lensEdges, ztKnob::lensEdges, "lens edges");
  Tooltip(f,
          "Without deep input, draws depth edges as a lens does, in place of the mirror of reveal background "
          "(whether that is on or not): the background a nearer object hides within its blur is continued "
          "smoothly from what is seen of it around the object, and the antialiased pixels of a silhouette, "
          "which mix both sides but carry the near depth, are split by coverage into a near and a far part, "
          "each spread at its own depth (no sharp line around an in-focus subject over a blurred background, "
          "no background spread at a blurred foreground's size). No effect with deep input.");
}

// Beyond the node's original panel: a real lens's bokeh changes across the
// frame.
void fieldTab(Knob_Closure& f, ztSorvelSettings& s) {
  Tab_knob(f, "Field");
  Float_knob(f, &s.kCatEye, ztKnob::kCatEye, "Cat's Eye");
  SetRange(f, 0, 1);
  Tooltip(f,
          "Optical vignetting: off the optical centre each out-of-focus highlight is its aperture clipped by a "
          "second disc, as a lens barrel cuts the pupil. This is the second disc's offset at the frame's "
          "half-diagonal (growing from the onset outward), in aperture radii: 0 is off, 0.6 clips a corner "
          "highlight to about three quarters of its width. Highlights in front of the focal plane are clipped on "
          "the opposite side to those behind it.");
  Float_knob(f, &s.kCatEyeOnset, ztKnob::kCatEyeOnset, "Onset");
  SetRange(f, 0, 0.99);
  // Holding the onset below 1 leaves some distance for the clipping to grow in: at 0.99 it still
  // has the last hundredth of the half-diagonal.
  SetFlags(f, FORCE_RANGE);
  Tooltip(f,
          "Where the clipping starts, as a fraction of the frame's half-diagonal from the optical centre (0: "
          "everywhere off the centre).");
  Float_knob(f, &s.kCatEyeSize, ztKnob::kCatEyeSize, "Clip Size");
  SetRange(f, 0.25, 2);
  // The lower limit of 0.25 keeps the clipping disc from shrinking to nothing.
  SetFlags(f, FORCE_RANGE);
  Tooltip(f, "The clipping disc's radius as a multiple of the aperture's radius.");
  Float_knob(f, &s.kSwirl, ztKnob::kSwirl, "Swirl");
  SetRange(f, -1, 1);
  SetFlags(f, FORCE_RANGE);
  Tooltip(f,
          "Turns the clipping around each highlight: 0 clips along the line from the optical centre (radial cat's "
          "eyes), 1 a quarter turn counter-clockwise (tangential, a swirling background), -1 clockwise.");
  Bool_knob(f, &s.kCatEyeDarken, ztKnob::kCatEyeDarken, "Darken Clipped Highlights");
  SetFlags(f, STARTLINE);
  Tooltip(f,
          "Off: a clipped highlight keeps its brightness, only its shape changes. On: it loses the light the "
          "clipping takes, as through a real lens (the corners darken).");
  // Two floats, x then y. At 0, 0 the optical centre is the centre of the format.
  MultiFloat_knob(f, s.kOpticalCentre, 2, ztKnob::kOpticalCentre, "Optical Centre");
  Tooltip(f,
          "The optical centre's offset from the format's centre, in half widths and half heights of the format "
          "(-1 to 1 reaches the edges).");
  // The tooltip's figure works out as 1 percent x 50 / 100 = 0.5 percent, and 0.5 percent of 960
  // pixels is 4.8. The sign of the value picks the direction.
  Float_knob(f, &s.kBreathing, ztKnob::kBreathing, "Breathing");
  SetRange(f, -10, 10);
  Tooltip(f,
          "Focus breathing: out-of-focus content is scaled about the optical centre with its blur, as a lens "
          "whose image scale changes with focus renders it. In percent of the distance from the optical centre "
          "per 100 pixels of blur diameter: 1 moves a highlight 960 pixels from the centre with a 50 pixel blur "
          "4.8 pixels outward behind the focal plane, inward in front of it; negative values the other way; 0 is "
          "off. A move beyond the largest blur's radius is cut at that distance, as a chromatic shift is.");
  Bool_knob(f, &s.kFieldGrid, ztKnob::kFieldGrid, "Filter Shape Grid");
  SetFlags(f, STARTLINE);
  Tooltip(f,
          "With the Filter Shape output: the kernel drawn in each cell of a 5 x 3 grid across the frame, clipped "
          "as a highlight behind the focal plane at the cell's centre is (one in front of it is clipped on the "
          "other side), and laid down as the defocus renders it, to see the field before rendering.");
}

// A name that finds no knob is passed over, so the rules can run from knobs() whether or not the
// panel has its knobs yet.
void enableIfPresent(Op& op, const char* name, bool enabled) {
  if (Knob* k = op.knob(name)) k->enable(enabled);
}

// The focus-control knobs mean nothing while the real-world lens drives the blur.
void applyRealWorldLensRule(ztSorvel& node) {
  // Only these two knobs are greyed out. The focal plane, the region size and the front and back
  // multipliers stay editable in both modes.
  enableIfPresent(node, ztKnob::multiplier, !node.settings.realWorldLens);
  enableIfPresent(node, ztKnob::focusRegionFalloff, !node.settings.realWorldLens);
}

void applySliceOverrideRule(ztSorvel& node) {
  // Disabling leaves the stored near and far values alone, so they are back in use when the
  // override is switched on again.
  enableIfPresent(node, ztKnob::depthSlicesNearAndFar, node.settings.overrideNearAndFarForSlices);
}

// Custom, or a value the table does not cover, leaves the film back to the user.
bool hasPredefinedFilmBack(int filmFormat) { return filmFormat >= 0 && filmFormat < kFilmCustom; }

// Changes the enabled state only and never the sizes, unlike applyFilmFormat(), so knobs() can
// call it each time without overwriting a film back.
void applyFilmBackRule(ztSorvel& node) {
  Knob* width = node.knob(ztKnob::apertureWidth);
  Knob* height = node.knob(ztKnob::apertureHeight);
  // Acts only when both knobs are found, so the pair is always switched together.
  if (width && height) {
    const bool custom = !hasPredefinedFilmBack(node.settings.filmFormat);
    width->enable(custom);
    height->enable(custom);
  }
}

// Fills the film back from the chosen format; Custom keeps what the knobs hold.
void applyFilmFormat(ztSorvel& node) {
  // The format is read from the settings and not from its knob, so filmFormat must already hold
  // the new choice when this runs.
  ztSorvelSettings& s = node.settings;
  Knob* width = node.knob(ztKnob::apertureWidth);
  Knob* height = node.knob(ztKnob::apertureHeight);
  const bool custom = !hasPredefinedFilmBack(s.filmFormat);
  if (width) width->enable(custom);
  if (height) height->enable(custom);
  // Here filmFormat is known to lie between 0 and kFilmCustom - 1, which makes it a valid row. A
  // value of 5 writes 10.26 to the width and 7.49 to the height.
  if (!custom) {
    if (width) width->set_value(ztFilmFormats[s.filmFormat][0]);
    if (height) height->set_value(ztFilmFormats[s.filmFormat][1]);
  }
  // Copies the knobs back into the settings so that both agree at once, whether the size came from
  // the table or was kept for Custom. A missing knob leaves its field as it was.
  if (width) s.apertureWidth = static_cast<float>(width->get_value());
  if (height) s.apertureHeight = static_cast<float>(height->get_value());
}

}  // namespace

// The tabs appear in the order of these calls. The rules come last because they look up knobs that
// the tabs declare and read the settings bound to them.
void ztSorvel::knobs(Knob_Closure& f) {
  sorvelTab(f, settings);
  lensTab(f, settings);
  opticalArtifactsTab(f, settings);
  kernelTab(f, settings);
  correctiveSlicesTab(f, settings);
  revealTab(f, settings);
  fieldTab(f, settings);
  applyRealWorldLensRule(*this);
  applyFilmBackRule(*this);
  applySliceOverrideRule(*this);
}

// Film format and real-world lens changes are answered here with 1, meaning handled; everything
// else gets the base class's answer.
int ztSorvel::knob_changed(Knob* k) {
  // Must come before k->name(), which would dereference the null pointer.
  if (!k) return Iop::knob_changed(k);
  const std::string& name = k->name();
  if (name == ztKnob::filmFormat) {
    applyFilmFormat(*this);
    return 1;
  }
  if (name == ztKnob::realWorldLens) {
    applyRealWorldLensRule(*this);
    return 1;
  }
  // There is no return here on purpose of flow: after the near and far knob is updated, the change
  // still goes on to Iop and its result is returned.
  if (name == ztKnob::overrideNearAndFarForSlices) applySliceOverrideRule(*this);
  return Iop::knob_changed(k);
}
