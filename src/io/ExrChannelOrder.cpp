/*
 * Sorts channel names by layer and then by colour, working out both keys from the name at each
 * comparison. The sort is stable, so names with equal keys keep the order they came in.
 */
#include "io/ExrChannelOrder.h"

#include <algorithm>
#include <cctype>

namespace sorvel {

namespace {

std::string layerOf(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

std::string lowered(std::string text) {
  // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
  // char may hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Colour first: 0 to 3 for red, green, blue, alpha; 4 for any other.
int colourRank(const std::string& name) {
  const auto dot = name.rfind('.');
  const std::string base = lowered(dot == std::string::npos ? name : name.substr(dot + 1));
  static const std::vector<std::vector<std::string>> colours{{"r", "red"}, {"g", "green"}, {"b", "blue"}, {"a", "alpha"}};
  for (std::size_t rank = 0; rank < colours.size(); ++rank)
    if (std::find(colours[rank].begin(), colours[rank].end(), base) != colours[rank].end()) return static_cast<int>(rank);
  return static_cast<int>(colours.size());
}

}  // namespace

std::vector<std::string> orderedChannelNames(std::vector<std::string> names) {
  // For example A, B, G, R, Z becomes R, G, B, A, Z: Z ranks 4, after the four colours.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string la = layerOf(a), lb = layerOf(b);
    if (la != lb) return la < lb;
    return colourRank(a) < colourRank(b);
  });
  return names;
}

}  // namespace sorvel
