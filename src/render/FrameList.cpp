/*
 * Converts between the text of a frame list and its frame numbers. parseFrameList splits the text
 * into items, reads each as a FrameRange and expands it, stopping at the first fault;
 * formatFrameList goes the other way by gathering neighbours with an equal step into ranges, and
 * frameChunks applies it to slices. Parsing signals failure by an empty result, so a blank list is
 * itself an error.
 */
#include "render/FrameList.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <sstream>

namespace sorvel {

namespace {

constexpr std::size_t kMostFrames = 1000000;

// A whole number filling [begin, end), negative ones included.
bool parseInteger(const char* begin, const char* end, long long& value) {
  if (begin == end) return false;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  // Requiring ptr to reach the end refuses trailing characters. The bound of a billion either way
  // lets each frame fit an int and keeps the sums in FrameRange far from overflow.
  return ec == std::errc() && ptr == end && value >= -1000000000LL && value <= 1000000000LL;
}

struct FrameRange {
  long long first = 0, last = 0, step = 1;
  // The division rounds down, so a last frame off the step is left out: "1-100x5" gives 99 / 5 + 1
  // = 20 frames, ending at 96.
  long long count() const { return (first <= last ? last - first : first - last) / step + 1; }
  long long at(long long i) const { return first <= last ? first + i * step : first - i * step; }
};

// "A", "A-B", or "A-B" followed by "xN" or ":N"; A and B may be negative
// ("-5--1"), and B below A counts down.
bool parseRange(const std::string& item, FrameRange& range, std::string& problem) {
  const char* begin = item.data();
  const char* end = begin + item.size();
  const std::size_t stepMark = item.find_first_of("x:");
  const char* rangeEnd = stepMark == std::string::npos ? end : begin + stepMark;
  // In "-5--1" the search starts at the 5 and stops at the second minus, leaving "-5" and "-1".
  const char* dash = begin + 1;  // a leading '-' is the first number's sign
  while (dash < rangeEnd && *dash != '-') ++dash;
  bool ok = parseInteger(begin, dash < rangeEnd ? dash : rangeEnd, range.first);
  range.last = range.first;
  if (ok && dash < rangeEnd) ok = parseInteger(dash + 1, rangeEnd, range.last);
  // A step needs a range before it, so "5x2" is refused.
  if (ok && stepMark != std::string::npos) ok = dash < rangeEnd && parseInteger(rangeEnd + 1, end, range.step);
  if (!ok) {
    problem = "'" + item + "' is not a frame, a range A-B or a stepped range A-BxN (or A-B:N)";
    return false;
  }
  if (range.step < 1) {
    problem = "'" + item + "': the step must be 1 or more";
    return false;
  }
  return true;
}

// The items of a list: commas and runs of spaces separate them, a comma
// with spaces around it once. Empty items are kept, to be refused.
std::vector<std::string> listItems(const std::string& text) {
  std::vector<std::string> items;
  std::istringstream byComma(text);
  std::string piece;
  // getline yields no piece after a final comma, so "1," comes out as one item; parseFrameList
  // looks for that case itself.
  while (std::getline(byComma, piece, ',')) {
    std::istringstream bySpace(piece);
    std::string word;
    bool any = false;
    while (bySpace >> word) {
      items.push_back(word);
      any = true;
    }
    if (!any) items.emplace_back();
  }
  return items;
}

}  // namespace

std::vector<int> parseFrameList(const std::string& text, std::string& problem) {
  std::vector<int> frames;
  std::set<int> listed;
  auto fail = [&](const std::string& why) {
    problem = "'" + text + "': " + why;
    return std::vector<int>();
  };
  if (text.find_first_not_of(" \t") == std::string::npos) return fail("no frames given");
  for (const std::string& item : listItems(text)) {
    FrameRange range;
    std::string why;
    if (!parseRange(item, range, why)) return fail(why);
    // Checked before expanding, so a huge range fails without filling memory. The subtraction
    // cannot wrap, as frames never grows past the limit.
    if (static_cast<std::size_t>(range.count()) > kMostFrames - frames.size())
      return fail("more than " + std::to_string(kMostFrames) + " frames");
    for (long long i = 0, n = range.count(); i < n; ++i) {
      const int f = static_cast<int>(range.at(i));
      // The set spans the whole list, so "1-5,3" fails at the 3.
      if (!listed.insert(f).second) return fail("frame " + std::to_string(f) + " is listed twice");
      frames.push_back(f);
    }
  }
  // True when the last character that is not blank is a comma. Without a comma rfind gives npos,
  // which cannot match here because blank text was refused above.
  if (text.find_last_not_of(" \t") == text.rfind(',')) return fail("an empty item after the last comma");
  return frames;
}

std::string formatFrameList(const std::vector<int>& frames) {
  std::string text;
  for (std::size_t i = 0; i < frames.size();) {
    // The last frame gets step 0, which keeps the loop below from running. The subtraction is done
    // in long long because the difference of two ints may not fit an int.
    const long long step = i + 1 < frames.size() ? static_cast<long long>(frames[i + 1]) - frames[i] : 0;
    std::size_t last = i;
    while (step != 0 && last + 1 < frames.size() && frames[last + 1] - static_cast<long long>(frames[last]) == step)
      ++last;
    // Two frames one apart read best as a range; further apart, three make one.
    const long long stride = step < 0 ? -step : step;
    const bool range = last > i && (stride == 1 || last - i >= 2);
    if (!text.empty()) text += ',';
    text += std::to_string(frames[i]);
    if (range) {
      text += '-';
      text += std::to_string(frames[last]);
      if (stride > 1) {
        text += 'x';
        text += std::to_string(stride);
      }
    }
    // When no range was written only one frame is used up, and the next may start a run of its
    // own: 1, 3, 4, 5 becomes "1,3-5".
    i = range ? last + 1 : i + 1;
  }
  return text;
}

std::vector<std::string> frameChunks(const std::vector<int>& frames, int size) {
  std::vector<std::string> chunks;
  // A size below 1 counts as 1, since the loop would not advance with 0.
  const std::size_t n = static_cast<std::size_t>(std::max(size, 1));
  for (std::size_t i = 0; i < frames.size(); i += n)
    chunks.push_back(formatFrameList(
        std::vector<int>(frames.begin() + i, frames.begin() + std::min(frames.size(), i + n))));
  return chunks;
}

}  // namespace sorvel
