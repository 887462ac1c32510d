#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestOps.h"
#include "host/Knob.h"
#include "io_test_files.h"
#include "render/KnobSettings.h"
#include "render/SettingsFile.h"

namespace {

using sorvel::KnobAssignment;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<KnobAssignment> parsed(const std::string& text) {
  std::vector<KnobAssignment> assignments;
  std::string problem;
  EXPECT_TRUE(sorvel::parseSettings(text, "look.txt", assignments, problem)) << problem;
  return assignments;
}

// Every assignment applied, failing the test at the first refused.
void applyAll(DD::Image::Op& op, const std::vector<KnobAssignment>& assignments) {
  for (const KnobAssignment& a : assignments) {
    std::string problem, clamped;
    EXPECT_TRUE(sorvel::applyKnobAssignment(op, a, problem, clamped)) << problem;
  }
}

}  // namespace

TEST(RenderSettingsFile, QuotesBracesAndComments) {
  const std::vector<KnobAssignment> a = parsed(
      "# a look for the shot\n"
      "\n"
      "focalPlane 280\n"
      "   outputType \"Focus Matte\"   # trailing comment\n"
      "depthSlicesNearAndFar {10 50}\n"
      "kChrAbbOff { 0.6  1\t1 }\r\n"
      "sorvelChannels {}\n"
      "note \"say \\\"hi\\\" \\\\ #not a comment {}\"\n"
      "channel mask.R#x\n"
      "\t# indented comment\n");
  const std::vector<std::vector<std::string>> expected{
      {"focalPlane", "280", "look.txt:3"},
      {"outputType", "Focus Matte", "look.txt:4"},
      {"depthSlicesNearAndFar", "10,50", "look.txt:5"},
      {"kChrAbbOff", "0.6,1,1", "look.txt:6"},
      {"sorvelChannels", "", "look.txt:7"},
      {"note", "say \"hi\" \\ #not a comment {}", "look.txt:8"},
      {"channel", "mask.R#x", "look.txt:9"},
  };
  ASSERT_EQ(a.size(), expected.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    EXPECT_EQ((std::vector<std::string>{a[i].knob, a[i].value, a[i].origin}), expected[i]) << i;
}

TEST(RenderSettingsFile, AByteOrderMarkBeforeTheFirstKnobIsNoPartOfIt) {
  const std::vector<KnobAssignment> a = parsed("\xEF\xBB\xBF" "focalPlane 280\r\nmultiplier 4\r\n");
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].knob, "focalPlane");
  EXPECT_EQ(a[0].origin, "look.txt:1");
  EXPECT_EQ(parsed("\xEF\xBB\xBF# only a comment\n").size(), 0u);
}

TEST(RenderSettingsFile, MistakesNameTheFileAndLine) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"focalPlane", "look.txt:2: knob focalPlane has no value"},
      {"focalPlane # none", "look.txt:2: knob focalPlane has no value"},
      {"outputType Focus Matte", "look.txt:2: more than one value for outputType"},
      {"outputType \"Focus Matte", "look.txt:2: the quote is not closed"},
      {"kChrAbbOff {0.6 1 1", "look.txt:2: the brace is not closed"},
      {"kChrAbbOff {0.6 {1} 1}", "look.txt:2: unexpected '{'"},
      {"kChrAbbOff {0.6 1 1}x", "look.txt:2: expected a space after the value"},
      {"outputType \"Focus\"Matte", "look.txt:2: expected a space after the value"},
      {"bloom 0}", "look.txt:2: unexpected '}'"},
      {"{focalPlane} 3", "look.txt:2: expected a knob name"},
      {"focal\"Plane 3", "look.txt:2: expected a knob name"},
  };
  for (const auto& [line, message] : cases) {
    std::vector<KnobAssignment> assignments;
    std::string problem;
    EXPECT_FALSE(sorvel::parseSettings("bloom 0.1\n" + line + "\nbloom 0.2\n", "look.txt", assignments, problem))
        << line;
    EXPECT_TRUE(contains(problem, message)) << line << ": " << problem;
  }
}

TEST(RenderSettingsFile, KnobsRefuseValuesAndUnknownNamesWithTheLine) {
  auto node = testops::makeSorvel();
  const std::vector<std::pair<std::string, std::string>> cases{
      {"focalPlan 3", "look.txt:2: unknown knob 'focalPlan' on ztSorvel; did you mean focalPlane?"},
      {"FOCALPLANE 3", "did you mean focalPlane?"},
      {"frontMultiplier 3", "did you mean frontmultiplier?"},
      {"Lens true", "unknown knob 'Lens'"},  // a tab holds no value
      {"zzzzzz 3", "unknown knob 'zzzzzz' on ztSorvel (`sorvel knobs` lists them)"},
      {"kNumSides many", "look.txt:2: knob kNumSides: expected an integer, got 'many'"},
      {"outputType Sharpest", "look.txt:2: knob outputType: 'Sharpest' is not one of"},
      {"kChrAbbOff {1 2}", "look.txt:2: knob kChrAbbOff: expected 3 comma-separated numbers"},
  };
  for (const auto& [line, message] : cases) {
    const std::vector<KnobAssignment> a = parsed("bloom 0.1\n" + line + "\n");
    ASSERT_EQ(a.size(), 2u);
    std::string problem, clamped;
    EXPECT_FALSE(sorvel::applyKnobAssignment(*node, a[1], problem, clamped)) << line;
    EXPECT_TRUE(contains(problem, message)) << line << ": " << problem;
  }
}

TEST(RenderSettingsFile, AForcedRangeSaysWhatItClampedTo) {
  auto node = testops::makeSorvel();
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {"kNumSides 2", "look.txt:1: kNumSides 2 is outside its range 3 to 16; clamped to 3", "3"},
      {"max_kernelsize 300", "look.txt:1: max_kernelsize 300 is outside its range 1 to 256; clamped to 256", "256"},
      {"kSphAbb -3", "look.txt:1: kSphAbb -3 is outside its range -1 to 1; clamped to -1", "-1"},
      {"kNumSides 16", "", "16"},
      {"focalPlane 1000", "", "1000"},  // a slider range does not clamp
      {"kernelType 1", "", "Circular"},  // nor does an enumeration's index count as a number
  };
  for (const auto& [line, note, value] : cases) {
    const std::vector<KnobAssignment> a = parsed(line);
    std::string problem, clamped = "stale";
    ASSERT_TRUE(sorvel::applyKnobAssignment(*node, a[0], problem, clamped)) << problem;
    EXPECT_EQ(clamped, note) << line;
    EXPECT_EQ(node->knob(a[0].knob.c_str())->to_script(), value) << line;
  }
}

TEST(RenderSettingsFile, WhatItPrintsReadsBackToTheSameKnobs) {
  auto changed = testops::makeSorvel();
  for (const auto& [knob, value] : std::vector<std::pair<std::string, std::string>>{
           {"outputType", "Focal Distance Visualization"},
           {"kChrAbbOff", "0.25,1.5,2"},
           {"depthSlicesNearAndFar", "10,50"},
           {"sorvelChannels", "R,B"},
           {"depthChannel", "none"},
           {"filmFormat", "Custom"},
           {"apertureWidth", "30.5"},
           {"focalPlane", "0.1"},
           {"realWorldLens", "true"}})
    testops::setKnob(*changed, knob, value);
  const std::string text = sorvel::settingsText(*changed);
  EXPECT_TRUE(contains(text, "outputType \"Focal Distance Visualization\"\n")) << text;
  EXPECT_TRUE(contains(text, "kChrAbbOff {0.25 1.5 2}\n")) << text;
  EXPECT_TRUE(contains(text, "sorvelChannels {R B}\n")) << text;
  EXPECT_TRUE(contains(text, "\n# Lens\n")) << text;

  auto copy = testops::makeSorvel();
  applyAll(*copy, parsed(text));
  EXPECT_EQ(sorvel::settingsText(*copy), text);

  // The defaults read back change nothing.
  auto fresh = testops::makeSorvel();
  const std::string defaults = sorvel::settingsText(*fresh);
  applyAll(*fresh, parsed(defaults));
  EXPECT_EQ(sorvel::settingsText(*fresh), defaults);
  EXPECT_NE(defaults, text);
}

TEST(RenderSettingsFile, AFileThatCannotBeReadIsToldFromOneThatDoesNotParse) {
  iotest::TempFolder folder;
  const sorvel::SettingsFileResult absent = sorvel::readSettingsFile(folder.file("absent.txt"));
  EXPECT_TRUE(absent.unreadable);
  EXPECT_TRUE(contains(absent.problem, "absent.txt': no such file")) << absent.problem;
  const sorvel::SettingsFileResult folderItself = sorvel::readSettingsFile(folder.file(""));
  EXPECT_TRUE(folderItself.unreadable) << folderItself.problem;

  iotest::writeText(folder.file("bad.txt"), "focalPlane 3\n\nbloom\n");
  const sorvel::SettingsFileResult bad = sorvel::readSettingsFile(folder.file("bad.txt"));
  EXPECT_FALSE(bad.unreadable);
  EXPECT_TRUE(contains(bad.problem, "bad.txt:3: knob bloom has no value")) << bad.problem;

  iotest::writeText(folder.file("good.txt"), "focalPlane 3\n");
  const sorvel::SettingsFileResult good = sorvel::readSettingsFile(folder.file("good.txt"));
  EXPECT_EQ(good.problem, "");
  ASSERT_EQ(good.assignments.size(), 1u);
  EXPECT_EQ(good.assignments[0].origin, folder.file("good.txt") + ":1");
}
