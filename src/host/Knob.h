#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/ChannelSet.h"

namespace DD::Image {

class Op;

// Knob type codes (first argument of a Knob_Closure call).
enum KnobType : int {
  INT_KNOB = 3,
  ENUMERATION_KNOB = 4,
  BOOL_KNOB = 6,
  FLOAT_KNOB = 8,
  CHANNEL_MASK_KNOB = 10,
  CHANNEL_KNOB = 11,
  COLOR_KNOB = 18,
  TAB_KNOB = 20,
  TEXT_KNOB = 26,
  INPUT_CHANNEL_KNOB = 66,
};

// Storage type codes (second argument): what the field pointer points at.
enum StoreType : int {
  FloatPtr = 1,       // float[n]
  IntPtr = 3,         // int
  BoolPtr = 5,        // bool
  ChannelSetPtr = 7,  // ChannelSet
  ChannelPtr = 8,     // Channel
  NoStore = 19,       // no field
};

// Knob flags.
enum KnobFlag : std::uint32_t {
  FORCE_RANGE = 0x10,
  STARTLINE = 0x1000,
};

// One parameter of an operator's panel, bound to a field of the operator.
class Knob {
 public:
  Knob(int type, int storage, void* field, std::string name, std::string label, const void* extra);

  const std::string& name() const { return name_; }
  const std::string& label() const { return label_; }
  const std::string& tooltip() const { return tooltip_; }
  int type() const { return type_; }
  int storage() const { return storage_; }
  std::uint32_t flags() const { return flags_; }
  bool hasRange() const { return hasRange_; }
  double minimum() const { return min_; }
  double maximum() const { return max_; }
  // Enumeration items (empty for other kinds).
  const std::vector<std::string>& items() const { return items_; }
  // For channel selectors: the input index whose channels it lists.
  int channelInput() const;
  // Number of values the knob holds (3 for a colour, 2 for a pair, ...).
  int valueCount() const;

  void enable() { enabled_ = true; }
  void disable() { enabled_ = false; }
  void enable(bool on) { enabled_ = on; }
  bool isEnabled() const { return enabled_; }

  // Numeric access to value `index`; a forced range clamps stored values.
  double get_value(int index = 0) const;
  void set_value(double v, int index = 0);

  // The value as a script would store it, and parsing it back. Channels by
  // name, enumerations by index or item text, lists comma separated.
  // from_script returns false with a message naming the knob when the text
  // does not parse; nothing is stored then.
  std::string to_script() const;
  bool from_script(const std::string& text, std::string* message);

  // Used by the panel qualifiers.
  void setTooltip(std::string t) { tooltip_ = std::move(t); }
  void setRange(double lo, double hi) {
    hasRange_ = true;
    min_ = lo;
    max_ = hi;
  }
  void setFlags(std::uint32_t mask) { flags_ |= mask; }

 private:
  double clampToRange(double v) const;

  int type_;
  int storage_;
  void* field_;
  std::string name_;
  std::string label_;
  std::string tooltip_;
  std::intptr_t extraNumber_ = 0;
  std::vector<std::string> items_;
  std::string text_;
  std::uint32_t flags_ = 0;
  bool hasRange_ = false;
  double min_ = 0.0, max_ = 0.0;
  bool enabled_ = true;
};

// The call through which an operator declares its knobs. Each call binds one
// knob to one field; Tooltip, SetRange and SetFlags qualify the knob made last.
class Knob_Closure {
 public:
  explicit Knob_Closure(std::deque<Knob>& knobs) : knobs_(knobs) {}

  // extra: enumeration items (null-terminated const char* array), a channel
  // selector's input code, a float knob's value count, or a text's text.
  Knob* operator()(int type, int storage, void* field, const char* name, const char* label, const void* extra);

  Knob* last() const { return last_; }

 private:
  std::deque<Knob>& knobs_;  // a deque keeps earlier knobs in place
  Knob* last_ = nullptr;
};

void Tooltip(Knob_Closure& f, const char* text);
void SetRange(Knob_Closure& f, double minimum, double maximum);
void SetFlags(Knob_Closure& f, std::uint32_t mask);

// Declaration helpers, one per knob kind.
inline const void* knobExtra(std::intptr_t n) { return reinterpret_cast<const void*>(n); }

inline Knob* Int_knob(Knob_Closure& f, int* p, const char* name, const char* label) {
  return f(INT_KNOB, IntPtr, p, name, label, nullptr);
}
inline Knob* Enumeration_knob(Knob_Closure& f, int* p, const char* const* items, const char* name, const char* label) {
  return f(ENUMERATION_KNOB, IntPtr, p, name, label, items);
}
inline Knob* Bool_knob(Knob_Closure& f, bool* p, const char* name, const char* label) {
  return f(BOOL_KNOB, BoolPtr, p, name, label, nullptr);
}
inline Knob* Float_knob(Knob_Closure& f, float* p, const char* name, const char* label) {
  return f(FLOAT_KNOB, FloatPtr, p, name, label, nullptr);
}
inline Knob* MultiFloat_knob(Knob_Closure& f, float* p, int count, const char* name, const char* label) {
  return f(FLOAT_KNOB, FloatPtr, p, name, label, knobExtra(count));
}
inline Knob* Color_knob(Knob_Closure& f, float* p, const char* name, const char* label) {
  return f(COLOR_KNOB, FloatPtr, p, name, label, nullptr);
}
// Channel selectors: `input` is the code naming the listed input (its last
// two digits are the input index plus 1).
inline Knob* Channel_knob(Knob_Closure& f, Channel* p, int input, const char* name, const char* label) {
  return f(CHANNEL_KNOB, ChannelPtr, p, name, label, knobExtra(input));
}
inline Knob* Input_Channel_knob(Knob_Closure& f, Channel* p, int input, const char* name, const char* label) {
  return f(INPUT_CHANNEL_KNOB, ChannelPtr, p, name, label, knobExtra(input));
}
inline Knob* ChannelMask_knob(Knob_Closure& f, ChannelSet* p, int input, const char* name, const char* label) {
  return f(CHANNEL_MASK_KNOB, ChannelSetPtr, p, name, label, knobExtra(input));
}
inline Knob* Tab_knob(Knob_Closure& f, const char* label) { return f(TAB_KNOB, NoStore, nullptr, label, label, nullptr); }
inline Knob* Text_knob(Knob_Closure& f, const char* label, const char* text) {
  return f(TEXT_KNOB, NoStore, nullptr, label, label, text);
}

}  // namespace DD::Image
