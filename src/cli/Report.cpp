/*
 * Sends errors and warnings to stderr, apart from the results on stdout, and keeps the latest
 * error's text for the render report.
 */
#include <cstdio>

#include "cli/Commands.h"

namespace sorvel {

// %g keeps six significant digits and drops trailing zeros: 2.50 becomes 2.5.
std::string numberText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

namespace {

std::string& lastError() {
  static std::string message;
  return message;
}

}  // namespace

int reportError(const std::string& message, int status) {
  std::fprintf(stderr, "sorvel: error: %s\n", message.c_str());
  lastError() = message;
  return status;
}

const std::string& lastReportedError() { return lastError(); }

void reportWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings) std::fprintf(stderr, "sorvel: warning: %s\n", w.c_str());
}

}  // namespace sorvel
