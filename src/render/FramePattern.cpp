#include "render/FramePattern.h"

#include <cctype>

namespace sorvel {

namespace {

// A pattern found at a position of a name: its length in characters and the
// width its frame number is padded to (0: no padding).
struct PatternAt {
  std::size_t length = 0;
  int width = 0;
};

PatternAt printfPatternAt(const std::string& path, std::size_t i) {
  std::size_t j = i + 1;
  if (j < path.size() && path[j] == 'd') return {2, 0};
  if (j >= path.size() || path[j] != '0') return {};
  int width = 0;
  for (++j; j < path.size() && std::isdigit(static_cast<unsigned char>(path[j])) && width < 100; ++j)
    width = width * 10 + (path[j] - '0');
  if (j >= path.size() || path[j] != 'd' || width == 0) return {};
  return {j + 1 - i, width};
}

PatternAt patternAt(const std::string& path, std::size_t i) {
  const char c = path[i];
  if (c == '%') return printfPatternAt(path, i);
  if (c != '#' && c != '@') return {};
  std::size_t j = i;
  while (j < path.size() && path[j] == c) ++j;
  return {j - i, static_cast<int>(j - i)};
}

// As printf's "%0*d" does: a minus sign counts towards the width.
std::string frameNumber(int frame, int width) {
  const std::string sign = frame < 0 ? "-" : "";
  const std::string digits = std::to_string(frame < 0 ? -static_cast<long long>(frame) : frame);
  const std::size_t used = sign.size() + digits.size();
  return sign + std::string(static_cast<std::size_t>(width) > used ? width - used : 0, '0') + digits;
}

}  // namespace

bool hasFramePattern(const std::string& path) {
  for (std::size_t i = 0; i < path.size(); ++i)
    if (patternAt(path, i).length > 0) return true;
  return false;
}

std::string pathForFrame(const std::string& path, int frame) {
  std::string result;
  for (std::size_t i = 0; i < path.size();) {
    const PatternAt pattern = patternAt(path, i);
    if (pattern.length == 0) {
      result += path[i++];
      continue;
    }
    result += frameNumber(frame, pattern.width);
    i += pattern.length;
  }
  return result;
}

}  // namespace sorvel
