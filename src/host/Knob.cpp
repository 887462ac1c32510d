/*
 * Binds named parameters to fields of an operator and converts them to and from numbers and script
 * text. An operator declares its knobs through a Knob_Closure, which appends each one to a deque
 * and remembers the last so that the qualifier functions can adjust it. A knob holds no copy of
 * its value: reads and writes go through the untyped field pointer, and the storage code alone
 * decides how it is cast. The code must therefore match the field, and the field must outlive the
 * knob.
 */
#include "host/Knob.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

namespace DD::Image {

namespace {

// Trims blanks around each part: "1, 2" gives "1" and "2". An empty part between commas is kept,
// but empty text gives no parts and a final comma adds none.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, ',')) {
    const auto b = part.find_first_not_of(" \t");
    const auto e = part.find_last_not_of(" \t");
    parts.push_back(b == std::string::npos ? std::string() : part.substr(b, e - b + 1));
  }
  return parts;
}

bool parseNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be consumed, so "1.5x" fails, and infinities and NaN are refused. value
  // may have been written even when the result is false.
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

std::string joinList(const std::vector<std::string>& parts, const char* separator) {
  std::string s;
  for (const auto& p : parts) {
    if (!s.empty()) s.append(separator);
    s.append(p);
  }
  return s;
}

std::string formatNumber(double v) {
  char buffer[64];
  // Narrowing to float gives the shortest text that reads back as the same float: a stored 0.1f
  // prints as 0.1, not 0.10000000149011612.
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(v));
  return ec == std::errc() ? std::string(buffer, ptr) : std::to_string(v);
}

}  // namespace

Knob::Knob(int type, int storage, void* field, std::string name, std::string label, const void* extra)
    : type_(type), storage_(storage), field_(field), name_(std::move(name)), label_(std::move(label)) {
  if (type == ENUMERATION_KNOB && extra) {
    // Items are copied up to the null entry, so the array must end with one.
    for (auto items = static_cast<const char* const*>(extra); *items; ++items) items_.emplace_back(*items);
  } else if (type == TEXT_KNOB && extra) {
    text_ = static_cast<const char*>(extra);
  } else {
    // Here the pointer is a number in disguise, as made by knobExtra(), and must not be
    // dereferenced. Null gives 0.
    extraNumber_ = reinterpret_cast<std::intptr_t>(extra);
  }
}

// Code 1 gives input 0, and 102 gives 102 % 100 - 1 = 1. Code 0 gives -1.
int Knob::channelInput() const { return static_cast<int>(extraNumber_ % 100) - 1; }

int Knob::valueCount() const {
  // This count is the bound for get_value() and set_value(), so a float field needs at least that
  // many elements.
  switch (type_) {
    case COLOR_KNOB: return 3;
    case FLOAT_KNOB: return extraNumber_ > 1 ? static_cast<int>(extraNumber_) : 1;
    case TAB_KNOB:
    case TEXT_KNOB: return 0;
    default: return 1;
  }
}

double Knob::clampToRange(double v) const {
  // A range without FORCE_RANGE limits nothing. With it, the minimum must not exceed the maximum,
  // as std::clamp requires.
  if (hasRange_ && (flags_ & FORCE_RANGE)) return std::clamp(v, min_, max_);
  return v;
}

double Knob::get_value(int index) const {
  if (!field_ || index < 0 || index >= valueCount()) return 0.0;
  switch (storage_) {
    case FloatPtr: return static_cast<const float*>(field_)[index];
    case IntPtr: return *static_cast<const int*>(field_);
    case BoolPtr: return *static_cast<const bool*>(field_) ? 1.0 : 0.0;
    case ChannelPtr: return *static_cast<const Channel*>(field_);
    default: return 0.0;
  }
}

void Knob::set_value(double v, int index) {
  if (!field_ || index < 0 || index >= valueCount()) return;
  v = clampToRange(v);
  switch (storage_) {
    case FloatPtr: static_cast<float*>(field_)[index] = static_cast<float>(v); break;
    // Integers round to nearest, so 2.6 stores 3, while the channel case below truncates.
    case IntPtr: *static_cast<int*>(field_) = static_cast<int>(std::lround(v)); break;
    case BoolPtr: *static_cast<bool*>(field_) = v != 0.0; break;
    case ChannelPtr: *static_cast<Channel*>(field_) = static_cast<Channel>(static_cast<int>(v)); break;
    default: break;
  }
}

std::string Knob::to_script() const {
  switch (storage_) {
    case BoolPtr: return get_value() != 0.0 ? "true" : "false";
    case ChannelPtr: return getName(*static_cast<const Channel*>(field_));
    case ChannelSetPtr: {
      const auto& set = *static_cast<const ChannelSet*>(field_);
      if (set.all()) return "all";
      if (set.empty()) return "none";
      std::vector<std::string> names;
      for (Channel z : set) names.push_back(getName(z));
      return joinList(names, ",");
    }
    case IntPtr: {
      const int v = *static_cast<const int*>(field_);
      // An index outside the item list is written as a plain number instead of reading past the
      // items.
      if (type_ == ENUMERATION_KNOB && v >= 0 && v < static_cast<int>(items_.size())) return items_[v];
      return std::to_string(v);
    }
    case FloatPtr: {
      std::vector<std::string> values;
      for (int i = 0; i < valueCount(); ++i) values.push_back(formatNumber(get_value(i)));
      return joinList(values, ",");
    }
    default: return text_;
  }
}

// Each case finishes parsing before it writes the field, so a failure leaves the old value whole.
bool Knob::from_script(const std::string& text, std::string* message) {
  auto fail = [&](const std::string& why) {
    if (message) *message = "knob " + name_ + ": " + why;
    return false;
  };
  if (!field_) return fail("cannot be set");
  switch (storage_) {
    case BoolPtr: {
      if (text == "1" || text == "true") return set_value(1.0), true;
      if (text == "0" || text == "false") return set_value(0.0), true;
      return fail("expected 0, 1, true or false, got '" + text + "'");
    }
    case IntPtr: {
      if (type_ == ENUMERATION_KNOB) {
        // Item text wins over an index: with items "2", "4" and "8", the text "2" selects index 0,
        // not 2.
        auto it = std::find(items_.begin(), items_.end(), text);
        if (it != items_.end()) return set_value(static_cast<double>(it - items_.begin())), true;
        double index;
        if (parseNumber(text, index) && index == std::floor(index) && index >= 0 &&
            index < static_cast<double>(items_.size()))
          return set_value(index), true;
        return fail("'" + text + "' is not one of \"" + joinList(items_, "\", \"") + "\" or their index");
      }
      double v;
      if (!parseNumber(text, v) || v != std::floor(v)) return fail("expected an integer, got '" + text + "'");
      set_value(v);
      return true;
    }
    case FloatPtr: {
      const auto parts = splitList(text);
      const int n = valueCount();
      // One number may stand for all: a colour takes "0.5" as three equal values, but "1,2" fails.
      if (static_cast<int>(parts.size()) != n && parts.size() != 1)
        return fail("expected " + std::to_string(n) + " comma-separated numbers, got '" + text + "'");
      std::vector<double> values;
      for (const auto& p : parts) {
        double v;
        if (!parseNumber(p, v)) return fail("'" + p + "' is not a number");
        // Stored as a float, a larger number would become infinite.
        if (std::abs(clampToRange(v)) > std::numeric_limits<float>::max())
          return fail("'" + p + "' is beyond the largest float");
        // The number is kept unclamped, since set_value() clamps it. The test above looks at the
        // clamped value, so with a forced range of 0 to 1, "1e300" is accepted and stored as 1.
        values.push_back(v);
      }
      for (int i = 0; i < n; ++i) set_value(values[parts.size() == 1 ? 0 : i], i);
      return true;
    }
    case ChannelPtr: {
      const Channel z = findChannel(text);
      // Chan_Black counts as a failed lookup unless the text asks for "none".
      if (z == Chan_Black && text != "none") return fail("no channel named '" + text + "'");
      *static_cast<Channel*>(field_) = z;
      return true;
    }
    case ChannelSetPtr: {
      // Built aside so that an unknown name late in the list leaves the field untouched. Empty
      // text stores an empty set.
      ChannelSet set;
      if (text == "all") {
        set = Mask_All;
      } else if (text != "none") {
        for (const auto& name : splitList(text)) {
          const Channel z = findChannel(name);
          if (z == Chan_Black) return fail("no channel named '" + name + "'");
          set += z;
        }
      }
      *static_cast<ChannelSet*>(field_) = set;
      return true;
    }
    default: return fail("cannot be set");
  }
}

Knob* Knob_Closure::operator()(int type, int storage, void* field, const char* name, const char* label,
                               const void* extra) {
  knobs_.emplace_back(type, storage, field, name ? name : "", label ? label : "", extra);
  last_ = &knobs_.back();
  return last_;
}

// Does nothing before the first knob is made. The text must not be null, as it becomes a
// std::string.
void Tooltip(Knob_Closure& f, const char* text) {
  if (f.last()) f.last()->setTooltip(text);
}

// Only records the limits; the value already in the field is not clamped.
void SetRange(Knob_Closure& f, double minimum, double maximum) {
  if (f.last()) f.last()->setRange(minimum, maximum);
}

// Flags are added to those already set.
void SetFlags(Knob_Closure& f, std::uint32_t mask) {
  if (f.last()) f.last()->setFlags(mask);
}

}  // namespace DD::Image
