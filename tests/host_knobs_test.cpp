/*
 * Checks how knobs are set by name and written back as text, using one Iop that declares a knob of
 * several kinds over its own fields. `setKnob` parses the text, stores into the field the knob
 * points at and reports through `knob_changed`; on failure it returns false with a message and
 * leaves the field alone. The tests then compare the fields, or the text from `to_script`, with
 * what is expected.
 */
#include <gtest/gtest.h>

#include "host/Iop.h"

using namespace DD::Image;

namespace {

// The null ends the list, since the knob is given no item count; valid indices are therefore 0 and
// 1.
const char* const kModes[] = {"First Mode", "Second Mode", nullptr};

class KnobbedOp : public Iop {
 public:
  KnobbedOp() : Iop(nullptr) {}
  const char* Class() const override { return "Knobbed"; }
  void engine(int, int, int, const ChannelSet&, Row&) override {}
  void knobs(Knob_Closure& f) override {
    Tab_knob(f, "Main");
    Int_knob(f, &size, "size", "Size");
    // A range applies to the knob declared just before it. `size` and `soft` get the same range,
    // so `FORCE_RANGE` alone makes the difference between 300 becoming 256 and 1000 staying 1000.
    SetRange(f, 1, 256);
    SetFlags(f, FORCE_RANGE);
    Float_knob(f, &soft, "soft", "Soft");
    SetRange(f, 1, 256);
    Tooltip(f, "A soft range.");
    Enumeration_knob(f, &mode, kModes, "mode", "Mode");
    Bool_knob(f, &flag, "flag", "Flag");
    MultiFloat_knob(f, pair, 2, "pair", "Pair");
    Color_knob(f, colour, "colour", "Colour");
    Channel_knob(f, &channel, 105, "channel", "Channel");
    ChannelMask_knob(f, &mask, 1, "mask", "Mask");
  }
  int knob_changed(Knob* k) override {
    lastChanged = k->name();
    return 1;
  }

  int size = 256;
  float soft = 1.0f;
  int mode = 0;
  bool flag = false;
  float pair[2] = {0, 0};
  float colour[3] = {0.6f, 1, 1};
  Channel channel = Chan_Black;
  ChannelSet mask = Mask_RGBA;
  std::string lastChanged;
};

}  // namespace

TEST(HostKnobs, SetByNameThroughThePanel) {
  KnobbedOp op;
  std::string message;
  struct Case {
    const char* knob;
    const char* value;
  };
  // `mask` has to stay last: each successful set overwrites `lastChanged`, which is compared with
  // "mask" below.
  for (Case c : {Case{"size", "300"}, Case{"soft", "1000"}, Case{"mode", "Second Mode"}, Case{"flag", "true"},
                 Case{"pair", "10,50"}, Case{"colour", "0.5, 1, 2"}, Case{"channel", "A"}, Case{"mask", "R,B"}})
    ASSERT_TRUE(op.setKnob(c.knob, c.value, &message)) << c.knob << ": " << message;
  EXPECT_EQ(op.size, 256) << "a forced range clamps";
  EXPECT_EQ(op.soft, 1000.0f) << "a soft range only bounds the slider";
  EXPECT_EQ(op.mode, 1);
  EXPECT_TRUE(op.flag);
  EXPECT_EQ(op.pair[1], 50.0f);
  EXPECT_EQ(op.colour[2], 2.0f);
  EXPECT_EQ(op.channel, Chan_Alpha);
  EXPECT_EQ(op.mask, (ChannelSet{Chan_Red, Chan_Blue}));
  EXPECT_EQ(op.lastChanged, "mask");

  ASSERT_TRUE(op.setKnob("mode", "0", &message));
  EXPECT_EQ(op.mode, 0) << "enumerations also take the item index";
  ASSERT_TRUE(op.setKnob("mask", "all", &message));
  EXPECT_TRUE(op.mask.all());
  // Clamping works at the lower end too: -4 becomes 1.
  ASSERT_TRUE(op.setKnob("size", "-4", &message));
  EXPECT_EQ(op.size, 1);
}

TEST(HostKnobs, BadNamesAndValuesFailWithAMessage) {
  KnobbedOp op;
  std::string message;
  EXPECT_FALSE(op.setKnob("sise", "3", &message));
  EXPECT_NE(message.find("sise"), std::string::npos) << message;
  struct Case {
    const char* knob;
    const char* value;
  };
  // 1e39 is a valid number but exceeds the largest float, about 3.4e38. Index "2" is one past the
  // last mode, and "1,2,3" has one value too many for a knob of two.
  for (Case c : {Case{"size", "3.5"}, Case{"size", "ten"}, Case{"soft", "nan"}, Case{"soft", "1e39"}, Case{"pair", "1,-1e39"},
                 Case{"mode", "Third Mode"},
                 Case{"mode", "2"}, Case{"flag", "yes"}, Case{"pair", "1,2,3"}, Case{"channel", "noSuchChannel"},
                 Case{"Main", "1"}}) {
    // Without clearing, the text left by the previous case could satisfy the search for the knob's
    // name.
    message.clear();
    EXPECT_FALSE(op.setKnob(c.knob, c.value, &message)) << c.knob << "=" << c.value;
    EXPECT_NE(message.find(c.knob), std::string::npos) << message;
  }
  EXPECT_EQ(op.size, 256) << "nothing is stored on failure";
  EXPECT_EQ(op.mode, 0);
}

TEST(HostKnobs, ScriptTextRoundTrips) {
  KnobbedOp op;
  EXPECT_EQ(op.knob("size")->to_script(), "256");
  EXPECT_EQ(op.knob("mode")->to_script(), "First Mode");
  // 0.6f has no exact binary form; the text is the short decimal that was typed, not 0.60000002.
  EXPECT_EQ(op.knob("colour")->to_script(), "0.6,1,1");
  EXPECT_EQ(op.knob("mask")->to_script(), "R,G,B,A");
  EXPECT_EQ(op.knob("channel")->to_script(), "none");
  EXPECT_EQ(op.knob("soft")->tooltip(), "A soft range.");
  EXPECT_EQ(op.knob("channel")->channelInput(), 4);
  EXPECT_EQ(op.knob("Main"), nullptr) << "tabs are not settable knobs";
}
