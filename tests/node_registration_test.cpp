/*
 * Checks how the node presents itself to the host: its registered class and build text, its
 * version hash, and its five inputs with their labels, accepted kinds and defaults. It then
 * follows one effect of an input, the lens knobs that a camera greys out. Connections are made on
 * fresh nodes, so no test sees another's inputs.
 */
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "TestOps.h"

using namespace DD::Image;

namespace {

// One operator of each kind, so that every input can be offered both what it takes and what it has
// to refuse.
struct Inputs {
  testops::TestImage image{Format(4, 4), Mask_RGBA, testops::constant({})};
  testops::TestCamera camera{50, 24.576, 18.672, 2, 16};
  testops::TestDeepImage deep{Box(0, 0, 4, 4), Mask_RGBA, [](int, int) { return std::vector<testops::DeepSample>{}; }};
};

}  // namespace

TEST(NodeRegistration, RegistersUnderItsClassWithTheBuildDate) {
  const Op::Description* description = Op::Description::find("ztSorvel");
  // Has to stop here, since the next lines read through the pointer.
  ASSERT_NE(description, nullptr);
  EXPECT_STREQ(description->name, "ztSorvel");
  // The date has the form of __DATE__, which pads a one-digit day with a space; hence the space
  // among the first digits allowed.
  EXPECT_TRUE(std::regex_match(description->build,
                               std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] "
                                          "[0-9]{4} for 12\\.0")))
      << description->build;

  const auto node = testops::makeSorvel();
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->Class(), "ztSorvel");
  EXPECT_STREQ(node->node_help(), "Tarrowfield Sorvel");
  EXPECT_EQ(node->inputs(), 5);
  EXPECT_TRUE(node->fetchMetaData("anything").empty());

  // The node adds just 1, 4 and 6 to the hash, in that order. Appending anything else in the node,
  // or reordering the parts, breaks the comparison.
  Hash version;
  for (int part : {1, 4, 6}) version.append(part);
  Hash hash;
  node->append(hash);
  EXPECT_EQ(hash, version);
}

TEST(NodeRegistration, InputsAreLabelledAndTakeTheirKindOnly) {
  const auto node = testops::makeSorvel();
  const char* labels[] = {"Input", "Kernel", "Camera", "Deep Input", "Mattes", "", ""};
  // Index 5 is one past the last input and the final round asks for -1; both have to give an empty
  // label.
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(node->input_label(i == 6 ? -1 : i, nullptr), labels[i]) << i;

  Inputs in;
  struct Case {
    int input;
    bool image, camera, deep;
  };
  const Case cases[] = {{0, true, false, false}, {1, true, false, false}, {2, false, true, false},
                        {3, false, false, true}, {4, true, false, false}, {5, false, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(node->test_input(c.input, &in.image), c.image) << c.input;
    EXPECT_EQ(node->test_input(c.input, &in.camera), c.camera) << c.input;
    EXPECT_EQ(node->test_input(c.input, &in.deep), c.deep) << c.input;
    EXPECT_FALSE(node->test_input(c.input, nullptr)) << c.input;
  }
  EXPECT_FALSE(node->connect(0, &in.camera));
  EXPECT_FALSE(node->connect(2, &in.image));
  // A refused connection leaves the input empty, and node_input does not report the default
  // operator in its place.
  EXPECT_EQ(node->node_input(0), nullptr);
  EXPECT_EQ(node->node_input(2), nullptr);
}

TEST(NodeRegistration, OnlyTheImageInputHasADefault) {
  const auto node = testops::makeSorvel();
  Iop* black = dynamic_cast<Iop*>(node->default_input(0));
  ASSERT_NE(black, nullptr);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(node->default_input(i), nullptr) << i;
  // Compared by pointer: the empty input has to yield the very operator that default_input
  // returned.
  EXPECT_EQ(node->input(0), black) << "an empty Input reads black";
}

TEST(NodeRegistration, ACameraGreysOutTheLensKnobsUntilDisconnected) {
  const auto node = testops::makeSorvel();
  Inputs in;
  const char* lensKnobs[] = {"focalPlane", "focalLength", "fStop", "apertureWidth", "apertureHeight"};
  // The 35mm format has greyed out the aperture knobs before the camera arrives, yet disconnecting
  // it is expected to enable all five.
  ASSERT_FALSE(node->knob("apertureWidth")->isEnabled()) << "35mm film back";
  ASSERT_TRUE(node->connect(2, &in.camera));
  for (const char* name : lensKnobs) EXPECT_FALSE(node->knob(name)->isEnabled()) << name;
  ASSERT_TRUE(node->connect(2, nullptr));
  for (const char* name : lensKnobs) EXPECT_TRUE(node->knob(name)->isEnabled()) << name;
  EXPECT_TRUE(node->knob("multiplier")->isEnabled()) << "other knobs are left alone";
}
