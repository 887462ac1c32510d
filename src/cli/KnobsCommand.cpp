/*
 * Prints the node's knobs as JSON, as a settings file or as text to read. Each form is taken from
 * a node made for this run, so the defaults shown are the node's own; if it can't be made, the
 * reason is reported and nothing is listed. The text form follows the order of the knob list, so a
 * tab's heading comes before the knobs that follow it.
 */
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "cli/JsonOutput.h"
#include "render/NodeInstance.h"
#include "host/Knob.h"
#include "render/SettingsFile.h"
#include "render/KnobKind.h"

namespace sorvel {

using namespace DD::Image;

namespace {

std::string rangeOf(const Knob& k) {
  if (!k.hasRange()) return {};
  return "  range " + numberText(k.minimum()) + " to " + numberText(k.maximum()) +
         ((k.flags() & FORCE_RANGE) ? " (forced)" : " (slider)");
}

void printTooltip(const std::string& tooltip) {
  std::size_t start = 0;
  while (start < tooltip.size()) {
    // Without a further newline find gives npos, which min cuts to the length, so the last line
    // prints and the loop ends. "a\n\nb" gives three lines, the middle one blank; "a\n" gives one.
    const std::size_t end = std::min(tooltip.find('\n', start), tooltip.size());
    std::printf("      %s\n", tooltip.substr(start, end - start).c_str());
    start = end + 1;
  }
}

void printKnob(const Knob& k) {
  if (k.type() == TAB_KNOB) {
    std::printf("\n[%s]\n", k.label().c_str());
    return;
  }
  if (k.type() == TEXT_KNOB) {
    std::printf("  %s: %s\n", k.label().c_str(), k.to_script().c_str());
    return;
  }
  std::printf("  %s  %s  default %s%s\n", k.name().c_str(), knobKind(k).c_str(), k.to_script().c_str(),
              rangeOf(k).c_str());
  printTooltip(k.tooltip());
}

}  // namespace

int runKnobsCommand(KnobsFormat format) {
  std::string problem;
  auto node = NodeInstance::make(problem);
  if (!node) return reportError(problem, kExitNodeError);
  if (format == KnobsFormat::json) {
    std::printf("%s\n", knobPanelJson(node->op()).dump(2).c_str());
    return kExitDone;
  }
  if (format == KnobsFormat::settings) {
    std::fputs(("# read with sorvel render --settings FILE\n" + settingsText(node->op())).c_str(), stdout);
    return kExitDone;
  }
  std::printf("%s knobs (set with --set NAME=VALUE)\n", node->op().Class());
  for (const Knob& k : node->op().knobList()) printKnob(k);
  return kExitDone;
}

}  // namespace sorvel
