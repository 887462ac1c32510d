/*
 * Pins down the node's knob panel: which knobs it declares and in what order, what they read as,
 * how typed values are limited and which knobs grey out others. The tests type values as text
 * through setKnob, then look at the knob or at the node's settings, which have to agree. Some
 * write to settings directly to reach states that typing does not give, and then either call
 * knob_changed by hand or look at the knobs for the first time.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestOps.h"

using namespace DD::Image;

namespace {

struct Entry {
  const char* name;  // the label for tabs and texts
  int type;
  double lo, hi;  // no range when lo == hi
  unsigned flags;
};

// The panel as scripts and users see it, in order.
const Entry kPanel[] = {
    {"Sorvel", TAB_KNOB, 0, 0, 0},
    {"Version", TEXT_KNOB, 0, 0, 0},
    {"sorvelChannels", CHANNEL_MASK_KNOB, 0, 0, 0},
    {"depthChannel", INPUT_CHANNEL_KNOB, 0, 0, 0},
    {"outputType", ENUMERATION_KNOB, 0, 0, 0},
    {"focusOutput", ENUMERATION_KNOB, 0, 0, 0},
    {"multiplier", FLOAT_KNOB, 1, 256, 0},
    {"frontmultiplier", FLOAT_KNOB, 1, 256, 0},
    {"backmultiplier", FLOAT_KNOB, 1, 256, 0},
    {"depthStyle", ENUMERATION_KNOB, 0, 0, 0},
    {"focalPlane", FLOAT_KNOB, 1, 256, 0},
    {"focusRegionSize", FLOAT_KNOB, 1, 256, 0},
    {"focusRegionFalloff", ENUMERATION_KNOB, 0, 0, 0},
    {"defocusMatteChannel", CHANNEL_KNOB, 0, 0, 0},
    {"normalizeVisualization", BOOL_KNOB, 0, 0, STARTLINE},
    {"integrateFrontAndBackSeperately", BOOL_KNOB, 0, 0, STARTLINE},
    {"Lens", TAB_KNOB, 0, 0, 0},
    {"realWorldLens", BOOL_KNOB, 0, 0, 0},
    {"focalLength", FLOAT_KNOB, 0, 300, FORCE_RANGE},
    {"fStop", FLOAT_KNOB, 0, 0, 0},
    {"worldScale", ENUMERATION_KNOB, 0, 0, 0},
    {"worldScaleMultiplier", FLOAT_KNOB, 0, 0, 0},
    {"filmFormat", ENUMERATION_KNOB, 0, 0, 0},
    {"apertureWidth", FLOAT_KNOB, 0, 0, 0},
    {"apertureHeight", FLOAT_KNOB, 0, 0, 0},
    {"Optical Artifacts", TAB_KNOB, 0, 0, 0},
    {"bloom", FLOAT_KNOB, 0, 1, 0},
    {"bloomCurvature", FLOAT_KNOB, 0, 4, FORCE_RANGE},
    {"bloomThreshold", FLOAT_KNOB, 0, 1, 0},
    {"bloomMatteChannel", CHANNEL_KNOB, 0, 0, 0},
    {"kSphAbb", FLOAT_KNOB, -1, 1, FORCE_RANGE},
    {"kChrAbb", FLOAT_KNOB, -10, 10, 0},
    {"kChrAbbOff", COLOR_KNOB, 0, 0, 0},
    {"chromicAberrationMatteChannel", CHANNEL_KNOB, 0, 0, 0},
    {"Kernel", TAB_KNOB, 0, 0, 0},
    {"kernelType", ENUMERATION_KNOB, 0, 0, 0},
    {"max_kernelsize", INT_KNOB, 1, 256, FORCE_RANGE},
    {"expandBBoxToMaxKernelSize", BOOL_KNOB, 0, 0, 0},
    {"missingKernelChannel", CHANNEL_KNOB, 0, 0, STARTLINE},
    {"kAspectRatio", FLOAT_KNOB, 0, 2, 0},
    {"kSoftness", FLOAT_KNOB, 0, 0, 0},
    {"kNumSides", INT_KNOB, 3, 16, FORCE_RANGE},
    {"kCurvature", FLOAT_KNOB, 0, 0, 0},
    {"kRotation", FLOAT_KNOB, 0, 1, 0},
    {"Corrective Slices", TAB_KNOB, 0, 0, 0},
    {"correctiveSlices", INT_KNOB, 1, 256, FORCE_RANGE},
    {"overrideNearAndFarForSlices", BOOL_KNOB, 0, 0, STARTLINE},
    {"depthSlicesNearAndFar", FLOAT_KNOB, 0, 0, 0},
    {"Reveal", TAB_KNOB, 0, 0, 0},
    {"revealBackground", BOOL_KNOB, 0, 0, 0},
    {"lensEdges", BOOL_KNOB, 0, 0, 0},
    {"Field", TAB_KNOB, 0, 0, 0},
    {"kCatEye", FLOAT_KNOB, 0, 1, 0},
    {"kCatEyeOnset", FLOAT_KNOB, 0, 0.99, FORCE_RANGE},
    {"kCatEyeSize", FLOAT_KNOB, 0.25, 2, FORCE_RANGE},
    {"kSwirl", FLOAT_KNOB, -1, 1, FORCE_RANGE},
    {"kCatEyeDarken", BOOL_KNOB, 0, 0, STARTLINE},
    {"kOpticalCentre", FLOAT_KNOB, 0, 0, 0},
    {"kBreathing", FLOAT_KNOB, -10, 10, 0},
    {"kFieldGrid", BOOL_KNOB, 0, 0, STARTLINE},
};

}  // namespace

TEST(NodeKnobs, PanelDeclaresItsEntriesInOrder) {
  const auto node = testops::makeSorvel();
  const auto& panel = node->knobList();
  // Stops here if the counts differ, because the loop indexes kPanel by the panel's size.
  ASSERT_EQ(panel.size(), std::size(kPanel));
  for (std::size_t i = 0; i < panel.size(); ++i) {
    const Knob& k = panel[i];
    const Entry& e = kPanel[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(k.name(), e.name);
    EXPECT_EQ(k.type(), e.type);
    EXPECT_EQ(k.hasRange(), e.lo != e.hi);
    // Limits are compared only for knobs that have a range; for the others the table's two zeros
    // just mean that there is none.
    if (e.lo != e.hi) {
      EXPECT_EQ(k.minimum(), e.lo);
      EXPECT_EQ(k.maximum(), e.hi);
    }
    // The flags are compared as a whole, so a flag added to a knob fails here just as a missing
    // one does.
    EXPECT_EQ(k.flags(), e.flags);
  }
  // Entry 1 is the Version text; the table holds its label but not its value.
  EXPECT_EQ(panel[1].to_script(), "1.4.6");
  // The near and far depths share one knob, which the table cannot express.
  EXPECT_EQ(node->knob("depthSlicesNearAndFar")->valueCount(), 2);
}

TEST(NodeKnobs, ChannelSelectorsListTheirInputs) {
  const auto node = testops::makeSorvel();
  // The number is the node input whose channels the selector offers: 0 is the image, 4 the mattes.
  EXPECT_EQ(node->knob("sorvelChannels")->channelInput(), 0);
  EXPECT_EQ(node->knob("depthChannel")->channelInput(), 0);
  for (const char* name : {"defocusMatteChannel", "bloomMatteChannel", "chromicAberrationMatteChannel",
                           "missingKernelChannel"})
    EXPECT_EQ(node->knob(name)->channelInput(), 4) << name;
}

// Enumerations read back as the item's text and not its index, switches as true or false, and
// colours as numbers joined by commas. Renaming an item therefore changes what a script reads.
TEST(NodeKnobs, DefaultsAndItemsReadAsScripts) {
  const auto node = testops::makeSorvel();
  struct Case {
    const char* name;
    const char* script;
  };
  const Case cases[] = {
      {"sorvelChannels", "R,G,B,A"}, {"depthChannel", "Z"},       {"outputType", "Defocused Image"},
      {"kernelType", "Circular"},    {"worldScale", "cm"},        {"filmFormat", "35mm"},
      {"depthStyle", "Real"},        {"kChrAbbOff", "0.6,1,1"},   {"max_kernelsize", "256"},
      {"correctiveSlices", "10"},    {"normalizeVisualization", "true"},
  };
  for (const Case& c : cases) EXPECT_EQ(node->knob(c.name)->to_script(), c.script) << c.name;
}

// A tooltip goes to the knob declared just before it. The three multipliers are declared in a row
// with the tooltip after the last, so the first two have none; a knob inserted between
// backmultiplier and its tooltip would take the text over.
TEST(NodeKnobs, TooltipsBelongToTheKnobAbove) {
  const auto node = testops::makeSorvel();
  EXPECT_EQ(node->knob("multiplier")->tooltip(), "");
  EXPECT_EQ(node->knob("frontmultiplier")->tooltip(), "");
  EXPECT_EQ(node->knob("backmultiplier")->tooltip(), "Used to increase the depth values resulting in a higher blur.");
  // Compared character by character, line breaks and spelling included.
  EXPECT_EQ(node->knob("correctiveSlices")->tooltip(),
            "Corrective slices are used to improve layering results, use this to specify the desired number.\n"
            " 1 - default\n 2 - seperate foreground and background\n 3 or more - equally divide up the space into "
            "the number of slices specified");
}

TEST(NodeKnobs, ForcedRangesClampSoftRangesDoNot) {
  const auto node = testops::makeSorvel();
  struct Case {
    const char* name;
    const char* typed;
    double stored;
  };
  // Only knobs with FORCE_RANGE are clamped: max_kernelsize has the range 1..256 and turns 300
  // into 256, while focalPlane has the same range without the flag and keeps 1000.
  const Case cases[] = {{"max_kernelsize", "300", 256}, {"kNumSides", "2", 3},    {"correctiveSlices", "0", 1},
                        {"kSphAbb", "-3", -1},          {"focalPlane", "1000", 1000}, {"bloom", "5", 5}};
  for (const Case& c : cases) {
    testops::setKnob(*node, c.name, c.typed);
    EXPECT_FLOAT_EQ(node->knob(c.name)->get_value(), c.stored) << c.name << "=" << c.typed;
  }
  // The clamped value has to reach the settings too, not just the knob. It was typed in the first
  // case, and no later case touches it.
  EXPECT_EQ(node->settings.max_kernelsize, 256);
}

TEST(NodeKnobs, FilmFormatFillsTheFilmBack) {
  const auto node = testops::makeSorvel();
  struct Case {
    const char* item;
    float width, height;
  };
  const Case cases[] = {{"35mm", 22.0f, 16.0f},        {"Academy", 22.0f, 16.0f},   {"Anamorphic", 21.3f, 17.8f},
                        {"Super 35mm", 24.89f, 18.67f}, {"Vista Vision", 37.7f, 25.17f}, {"16mm", 10.26f, 7.49f},
                        {"Super 16mm", 12.52f, 7.41f},  {"APSC", 22.2f, 14.8f},     {"Four Thirds", 17.3f, 13.0f}};
  for (const Case& c : cases) {
    // The width is set to 1 before each format so that a stale value cannot pass: 35mm and Academy
    // share 22 x 16, and without the reset Academy would match even if it wrote no width. Custom
    // comes first because it is the choice that leaves the aperture knobs enabled.
    testops::setKnob(*node, "filmFormat", "Custom");
    testops::setKnob(*node, "apertureWidth", "1");
    testops::setKnob(*node, "filmFormat", c.item);
    EXPECT_EQ(node->settings.apertureWidth, c.width) << c.item;
    EXPECT_EQ(node->settings.apertureHeight, c.height) << c.item;
    EXPECT_FALSE(node->knob("apertureWidth")->isEnabled()) << c.item;
    EXPECT_FALSE(node->knob("apertureHeight")->isEnabled()) << c.item;
  }
  testops::setKnob(*node, "filmFormat", "Custom");
  EXPECT_TRUE(node->knob("apertureWidth")->isEnabled());
  EXPECT_TRUE(node->knob("apertureHeight")->isEnabled());
  // 17.3 is left over from Four Thirds, the last format in the table: choosing Custom enables the
  // two knobs but writes nothing to them.
  EXPECT_EQ(node->settings.apertureWidth, 17.3f) << "Custom keeps the film back";
  // A return of 1 means that the node acted on the knob; bloom, which has no rule, returns 0.
  EXPECT_EQ(node->knob_changed(node->knob("filmFormat")), 1);
}

TEST(NodeKnobs, FilmFormatOutsideTheTableCountsAsCustom) {
  const auto node = testops::makeSorvel();
  // Written straight into the settings, since no item of the knob stands for 12. Such a write does
  // not run the film format rule, so the test calls knob_changed itself.
  node->settings.filmFormat = 12;
  node->settings.apertureWidth = 30.0f;
  node->knob_changed(node->knob("filmFormat"));
  EXPECT_TRUE(node->knob("apertureWidth")->isEnabled());
  EXPECT_EQ(node->settings.apertureWidth, 30.0f);
}

TEST(NodeKnobs, EnableRulesFollowTheirSwitches) {
  const auto node = testops::makeSorvel();
  EXPECT_FALSE(node->knob("depthSlicesNearAndFar")->isEnabled());
  testops::setKnob(*node, "overrideNearAndFarForSlices", "1");
  EXPECT_TRUE(node->knob("depthSlicesNearAndFar")->isEnabled());

  // On comes first, then off, so the second pass shows that the knobs are given back and not just
  // greyed out once.
  for (bool on : {true, false}) {
    testops::setKnob(*node, "realWorldLens", on ? "1" : "0");
    EXPECT_EQ(node->knob("multiplier")->isEnabled(), !on);
    EXPECT_EQ(node->knob("focusRegionFalloff")->isEnabled(), !on);
  }
  EXPECT_EQ(node->knob_changed(node->knob("realWorldLens")), 1);
  EXPECT_EQ(node->knob_changed(node->knob("bloom")), 0) << "the host's default";
}

TEST(NodeKnobs, ThePanelStartsWithTheRulesOfTheCurrentValues) {
  const auto node = testops::makeSorvel();
  // The settings are filled in before the test asks for any knob, and it calls neither setKnob nor
  // knob_changed, so the enabled states below have to come from the values alone. Custom is needed
  // because the default 35mm would grey out the aperture knobs.
  node->settings.realWorldLens = true;
  node->settings.filmFormat = kFilmCustom;
  node->settings.overrideNearAndFarForSlices = true;
  EXPECT_FALSE(node->knob("multiplier")->isEnabled());
  EXPECT_FALSE(node->knob("focusRegionFalloff")->isEnabled());
  EXPECT_TRUE(node->knob("apertureWidth")->isEnabled());
  EXPECT_TRUE(node->knob("apertureHeight")->isEnabled());
  EXPECT_TRUE(node->knob("depthSlicesNearAndFar")->isEnabled());
}
