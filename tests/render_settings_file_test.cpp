/*
 * Checks settings text on its whole way: parsed into KnobAssignments that carry a knob, a value
 * and a file:line origin, applied to a node's knobs, and printed again by settingsText. Parsing
 * and applying fail separately: the parser refuses bad syntax, while unknown knobs and unsuitable
 * values come out only in applyKnobAssignment, which uses the origin to name the line. The later
 * tests cover reading from disk and the limits on file, line and message length.
 */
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

// The name look.txt is what turns up in the origins and messages the tests compare. A refused text
// fails the test but still returns what was parsed.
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
  // Blank and comment lines count towards the line number, so focalPlane has origin look.txt:3. A
  // # opens a comment at the start of a line or after white space, not inside quotes or in the
  // middle of a word, so mask.R#x stays whole. Values in braces are joined by commas whatever
  // white space parted them, and empty braces give an empty value.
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
  // The literal is split after \xBF because a hex escape takes in every hex digit that follows,
  // and the f of focalPlane is one. The # in the last check is no hex digit and needs no split.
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
    // Both lines have to parse: these mistakes are syntactically fine and are refused only when
    // applied to the node.
    ASSERT_EQ(a.size(), 2u);
    std::string problem, clamped;
    EXPECT_FALSE(sorvel::applyKnobAssignment(*node, a[1], problem, clamped)) << line;
    EXPECT_TRUE(contains(problem, message)) << line << ": " << problem;
  }
}

TEST(RenderSettingsFile, AForcedRangeSaysWhatItClampedTo) {
  auto node = testops::makeSorvel();
  // Each case gives the line, the note expected about clamping, and the knob's script value
  // afterwards. A value outside a forced range is still accepted: kNumSides 2 succeeds, leaves 3
  // in the knob and says so.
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
    // The stale text shows that a call which clamps nothing empties the note, rather than leaving
    // the caller an earlier one.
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
  // Knobs are set with comma-separated values but printed in the file's syntax: text with spaces
  // in quotes, lists in braces with spaces between. The tab heading is printed as a comment, which
  // the parser skips.
  const std::string text = sorvel::settingsText(*changed);
  EXPECT_TRUE(contains(text, "outputType \"Focal Distance Visualization\"\n")) << text;
  EXPECT_TRUE(contains(text, "kChrAbbOff {0.25 1.5 2}\n")) << text;
  EXPECT_TRUE(contains(text, "sorvelChannels {R B}\n")) << text;
  EXPECT_TRUE(contains(text, "\n# Lens\n")) << text;

  auto copy = testops::makeSorvel();
  applyAll(*copy, parsed(text));
  // The copy started from the defaults, so a printed value that was read back wrongly would show
  // as a difference here.
  EXPECT_EQ(sorvel::settingsText(*copy), text);

  // The defaults read back change nothing.
  auto fresh = testops::makeSorvel();
  const std::string defaults = sorvel::settingsText(*fresh);
  applyAll(*fresh, parsed(defaults));
  EXPECT_EQ(sorvel::settingsText(*fresh), defaults);
  // Guards the comparisons above: had the changes never reached the text, both round trips would
  // pass on defaults alone.
  EXPECT_NE(defaults, text);
}

TEST(RenderSettingsFile, AFileThatCannotBeReadIsToldFromOneThatDoesNotParse) {
  iotest::TempFolder folder;
  const sorvel::SettingsFileResult absent = sorvel::readSettingsFile(folder.file("absent.txt"));
  EXPECT_TRUE(absent.unreadable);
  EXPECT_TRUE(contains(absent.problem, "absent.txt': no such file")) << absent.problem;
  // An empty name is meant to give the folder itself, which exists but cannot be read as a file.
  const sorvel::SettingsFileResult folderItself = sorvel::readSettingsFile(folder.file(""));
  EXPECT_TRUE(folderItself.unreadable) << folderItself.problem;

  iotest::writeText(folder.file("bad.txt"), "focalPlane 3\n\nbloom\n");
  const sorvel::SettingsFileResult bad = sorvel::readSettingsFile(folder.file("bad.txt"));
  // A file that was read but does not parse leaves unreadable false, so a caller can tell the two
  // failures apart; the problem then names the line.
  EXPECT_FALSE(bad.unreadable);
  EXPECT_TRUE(contains(bad.problem, "bad.txt:3: knob bloom has no value")) << bad.problem;

  iotest::writeText(folder.file("good.txt"), "focalPlane 3\n");
  const sorvel::SettingsFileResult good = sorvel::readSettingsFile(folder.file("good.txt"));
  EXPECT_EQ(good.problem, "");
  ASSERT_EQ(good.assignments.size(), 1u);
  EXPECT_EQ(good.assignments[0].origin, folder.file("good.txt") + ":1");
}

TEST(RenderSettingsFile, LineEndsAndBytesThatNoSettingsLineHolds) {
  EXPECT_EQ(parsed("bloom 0.1\rfocalPlane 3\r\nmultiplier 2\n").size(), 3u) << "a lone CR ends a line";
  // The explicit length keeps the string from ending at its embedded NUL. That byte follows the 12
  // characters of "focalPlane 3", hence column 13.
  const std::string nul = std::string("bloom 0.1\nfocalPlane 3\0x\n", 26);
  const std::vector<std::pair<std::string, std::string>> cases{
      {nul, "look.txt:2: a NUL byte at column 13 (a settings file is text)"},
      {"bloom 0.1\r" + std::string(5000, 'a') + " 1\n", "look.txt:2: the line is 5002 bytes long, more than the 4096"},
      {"bloom 0.1\n" + std::string(300, 'k'), "look.txt:2: knob " + std::string(48, 'k') + "... (300 bytes) has no value"},
  };
  for (const auto& [text, message] : cases) {
    std::vector<KnobAssignment> assignments;
    std::string problem;
    EXPECT_FALSE(sorvel::parseSettings(text, "look.txt", assignments, problem));
    EXPECT_EQ(problem.substr(0, message.size()), message);
    EXPECT_LT(problem.size(), 200u) << problem;
  }
}

TEST(RenderSettingsFile, AFileOverAMebibyteIsRefusedByName) {
  iotest::TempFolder folder;
  iotest::writeText(folder.file("big.txt"), std::string((1 << 20) + 1, '#'));
  // The first file is one byte over the limit. /dev/zero never ends and reports no size, so the
  // limit has to hold on the bytes read, not on a size asked for beforehand.
  for (const std::string& path : {folder.file("big.txt"), std::string("/dev/zero")}) {
    const sorvel::SettingsFileResult big = sorvel::readSettingsFile(path);
    EXPECT_FALSE(big.unreadable);
    EXPECT_EQ(big.problem, "'" + path + "' is larger than 1 MiB: not a settings file");
  }
  std::string comments;
  while (comments.size() + 64 <= 1 << 20) comments += "# " + std::string(61, '-') + "\n";
  // Exactly 1 MiB is still accepted. The comment lines are 64 bytes each (2 + 61 + 1), well below
  // the line limit, so only the file's size is put to the test.
  iotest::writeText(folder.file("full.txt"), comments + std::string((1 << 20) - comments.size(), '\n'));
  EXPECT_EQ(sorvel::readSettingsFile(folder.file("full.txt")).problem, "");
}

// Names and values a wrong file or argument may hold: the messages quote
// their start, and the nearest name is found without comparing every byte.
TEST(RenderSettingsFile, LongNamesAndValuesAreCutInMessages) {
  auto node = testops::makeSorvel();
  // 10 << 20 is the 10485760 bytes the message reports. The assignment is built by hand, as the
  // parser's line limit would refuse such a name first.
  const std::string name(10 << 20, 'f');
  std::string problem, clamped;
  EXPECT_FALSE(sorvel::applyKnobAssignment(*node, {name, "1", "look.txt:1"}, problem, clamped));
  EXPECT_EQ(problem, "look.txt:1: unknown knob '" + std::string(48, 'f') +
                         "... (10485760 bytes)' on ztSorvel (`sorvel knobs` lists them)");
  // The value is all digits, yet it is refused for its length, and the message gives that length
  // instead of quoting it.
  EXPECT_FALSE(sorvel::applyKnobAssignment(*node, {"focalPlane", std::string(5000, '1'), "look.txt:1"}, problem,
                                           clamped));
  EXPECT_EQ(problem, "look.txt:1: knob focalPlane: a value of 5000 bytes is no value of this knob");

  KnobAssignment set;
  // A value from the command line takes this route instead of the file parser; the long value must
  // neither swell the message nor keep the near name from being suggested.
  ASSERT_TRUE(sorvel::parseSetOption("focalPlan=" + std::string(1000, '2'), "--set", set, problem));
  EXPECT_FALSE(sorvel::applyKnobAssignment(*node, set, problem, clamped));
  EXPECT_LT(problem.size(), 200u) << problem;
  EXPECT_TRUE(contains(problem, "did you mean focalPlane?")) << problem;
}
