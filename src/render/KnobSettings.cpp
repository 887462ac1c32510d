/*
 * Takes a knob assignment from text to the operator's panel. parseSetOption splits the text and
 * records its origin, and applyKnobAssignment finds the knob, sets it and then compares the text
 * given with the knob's range to tell whether it was clamped. A name that finds no knob goes
 * through an edit distance search for a suggestion. Messages begin with the assignment's origin,
 * and long text is shortened before it is quoted.
 */
#include "render/KnobSettings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>
#include <vector>

#include "host/Knob.h"
#include "render/OptionNames.h"

namespace sorvel {

using namespace DD::Image;

namespace {

// tolower is undefined for negative values, which a plain char can have beyond ASCII; hence the
// cast.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edits (insertions, deletions, substitutions) between two names, ignoring case.
std::size_t editDistance(const std::string& a, const std::string& b) {
  // Two rows of the table are enough: before each round, previous[j] holds the edits from the
  // first i - 1 characters of a to the first j of b. "fstp" and "fStop" come out at 1, the missing
  // o.
  std::vector<std::size_t> previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitute = previous[j - 1] + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
      current[j] = std::min({substitute, previous[j] + 1, current[j - 1] + 1});
    }
    std::swap(previous, current);
  }
  return previous[b.size()];
}

constexpr std::size_t kMostQuoted = 64;
// Knob values are a few numbers or names; a longer one is no value of a knob.
constexpr std::size_t kMostValueBytes = 4096;

bool holdsValue(const Knob& k) { return k.storage() != NoStore; }

// The numbers of a numeric knob's value, or none when it is not numeric.
std::vector<double> numbersOf(const Knob& k, const std::string& value) {
  // Enumerations are left out, as their value may be an item's name.
  if (k.type() == ENUMERATION_KNOB || (k.storage() != FloatPtr && k.storage() != IntPtr)) return {};
  std::vector<double> numbers;
  std::istringstream in(value);
  std::string part;
  while (std::getline(in, part, ',')) {
    const auto b = part.find_first_not_of(" \t"), e = part.find_last_not_of(" \t");
    double v = 0.0;
    if (b == std::string::npos) return {};
    // from_chars skips no blanks and stops at the first character it cannot use, so the part is
    // trimmed first and has to be used up to its end. "1, 2" gives two numbers; "1,,2" and "1,2x"
    // give none.
    const auto [ptr, ec] = std::from_chars(part.data() + b, part.data() + e + 1, v);
    if (ec != std::errc() || ptr != part.data() + e + 1) return {};
    numbers.push_back(v);
  }
  return numbers;
}

std::string number(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// Has to run after the knob is set, since to_script then tells the value the clamping left.
// Without a forced range, or for text that is not numeric, the note is empty.
std::string clampNote(const Knob& k, const KnobAssignment& a) {
  if (!k.hasRange() || !(k.flags() & FORCE_RANGE)) return {};
  const std::vector<double> numbers = numbersOf(k, a.value);
  const bool outside = std::any_of(numbers.begin(), numbers.end(),
                                   [&](double v) { return v < k.minimum() || v > k.maximum(); });
  if (!outside) return {};
  return a.origin + ": " + a.knob + " " + a.value + " is outside its range " + number(k.minimum()) + " to " +
         number(k.maximum()) + "; clamped to " + k.to_script();
}

}  // namespace

std::string excerpt(const std::string& text) {
  if (text.size() <= kMostQuoted) return text;
  // The 16 bytes held back make room for the ending: 100 bytes are shown as the first 48 and "...
  // (100 bytes)", 63 in all.
  return text.substr(0, kMostQuoted - 16) + "... (" + std::to_string(text.size()) + " bytes)";
}

bool parseSetOption(const std::string& option, const std::string& optionName, KnobAssignment& assignment,
                    std::string& problem) {
  // Splits at the first equals sign, so the value may contain others or be empty.
  const auto eq = option.find('=');
  const std::string shown = excerpt(option);
  if (eq == std::string::npos || eq == 0) {
    problem = namedByOption(optionName, "'" + shown + "': expected KNOB=VALUE");
    return false;
  }
  assignment = KnobAssignment{option.substr(0, eq), option.substr(eq + 1), namedByOption(optionName, shown)};
  return true;
}

std::string nearestKnobName(Op& op, const std::string& name) {
  std::string nearest;
  // One more than the edits allowed, which are a third of the name's length but at least 2: ten
  // letters allow 3, so best starts at 4.
  std::size_t best = std::max<std::size_t>(2, name.size() / 3) + 1;
  for (const Knob& k : op.knobList()) {
    // Names that differ in length by `best` are at least that many edits apart.
    const std::size_t shorter = std::min(name.size(), k.name().size());
    if (!holdsValue(k) || std::max(name.size(), k.name().size()) - shorter >= best) continue;
    const std::size_t d = editDistance(name, k.name());
    // Strictly fewer edits are needed to replace a candidate, so of equally near names the first
    // in the panel's order wins.
    if (d < best) {
      best = d;
      nearest = k.name();
    }
  }
  return nearest;
}

bool applyKnobAssignment(Op& op, const KnobAssignment& a, std::string& problem, std::string& clamped) {
  clamped.clear();
  const Knob* k = op.knob(a.knob.c_str());
  // A knob that stores no value is treated as unknown, as there is nothing to set.
  if (!k || !holdsValue(*k)) {
    const std::string nearest = nearestKnobName(op, a.knob);
    problem = a.origin + ": unknown knob '" + excerpt(a.knob) + "' on " + op.Class() +
              (nearest.empty() ? std::string(" (`sorvel knobs` lists them)") : "; did you mean " + nearest + "?");
    return false;
  }
  if (a.value.size() > kMostValueBytes) {
    problem = a.origin + ": knob " + a.knob + ": a value of " + std::to_string(a.value.size()) +
              " bytes is no value of this knob";
    return false;
  }
  std::string message;
  if (!op.setKnob(a.knob, a.value, &message)) {
    problem = a.origin + ": " + message;
    return false;
  }
  // The pointer found before setting still refers to the operator's knob, so the note reads the
  // new value.
  clamped = clampNote(*k, a);
  return true;
}

}  // namespace sorvel
