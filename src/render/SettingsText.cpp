/*
 * Converts between knob name and value pairs and lines of text, working on plain strings without
 * an operator. Writing picks braces, quotes or the bare value by the characters it finds; reading
 * trims each line, splits it at the first space or tab and undoes that wrapping.
 */
#include "render/SettingsText.h"

#include <sstream>

namespace sorvel {

namespace {

std::string settingsValue(const std::string& value) {
  // The comma is tested first, so a value with both commas and spaces is braced, not quoted.
  if (value.find(',') != std::string::npos) {
    std::string braced = "{" + value + "}";
    for (char& c : braced)
      if (c == ',') c = ' ';
    return braced;
  }
  if (value.empty() || value.find_first_of(" \t#\"{}") != std::string::npos) return "\"" + value + "\"";
  return value;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The value as the knob reads it: a braced list comma separated, quotes off.
bool knobValue(const std::string& text, std::string& value) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    value = text.substr(1, text.size() - 2);
    return true;
  }
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    std::istringstream items(text.substr(1, text.size() - 2));
    value.clear();
    for (std::string item; items >> item;) value += (value.empty() ? "" : ",") + item;
    return true;
  }
  value = text;
  return !text.empty() && text.find_first_of(" \t\"{}") == std::string::npos;
}

}  // namespace

std::string settingsText(const std::vector<KnobValue>& knobs) {
  std::string text;
  for (const KnobValue& k : knobs) text += k.name + " " + settingsValue(k.value) + "\n";
  return text;
}

bool parseSettingsText(const std::string& text, const std::string& source, std::vector<std::string>& assignments,
                       std::string& problem) {
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    // getline splits at \n alone; trimming also drops the \r of a \r\n ending, which would
    // otherwise end up in the value.
    line = trimmed(line);
    if (line.empty() || line.front() == '#') continue;
    const auto gap = line.find_first_of(" \t");
    std::string value;
    // A line without a gap is a name with no value. The rest is trimmed again so that knobValue
    // finds a quote or brace at its very ends.
    if (gap == std::string::npos || !knobValue(trimmed(line.substr(gap)), value)) {
      problem = source + ":" + std::to_string(number) + ": expected `name value`, got '" + line + "'";
      return false;
    }
    // `size {10 50}` becomes `size=10,50`. Lines accepted before a faulty one stay in
    // `assignments`.
    assignments.push_back(line.substr(0, gap) + "=" + value);
  }
  return true;
}

}  // namespace sorvel
