/*
 * Declares the render options that concern files and turns what they were given into render
 * settings. Some options are bound straight to RenderSettings; those whose text must be
 * interpreted, such as --depth or --focus-at, stay strings in RenderCommandOptions until
 * applyRenderFileOptions() reads them after parsing. The parser holds references to these structs,
 * which must therefore outlive the parse. The preview colour options stand apart so that the demo
 * command can offer them too.
 */
#include "cli/RenderFileOptions.h"

#include <charconv>
#include <cmath>

#include "io/ExrWriter.h"
#include "io/OutputFormat.h"
#include "render/SettingsFile.h"

namespace sorvel {

namespace {

// Returned as the process's exit status, so these two must agree with the numbers that the help's
// footer lists.
constexpr int kBadArgument = 2;
constexpr int kUnreadableFile = 3;

// The whole text must be a number: `12px` stops early and fails, as do an empty text, a leading
// space or plus sign, and a number too big for int.
bool parseInt(const std::string& text, int& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Splits at the first comma, so `120,45` gives x 120 and y 45, while `1,2,3` fails because `2,3`
// is no whole number.
bool parsePoint(const std::string& text, FocusPoint& point) {
  const auto comma = text.find(',');
  return comma != std::string::npos && parseInt(text.substr(0, comma), point.x) &&
         parseInt(text.substr(comma + 1), point.y);
}

// With neither option given, focusAt stays unset. The parser refuses both together, so an empty
// focusAt means that the text is in focusAtImage and counts rows from the top; the flag travels
// with the point, and no row is flipped here.
int focusOption(RenderCommandOptions& o) {
  if (o.focusAt.empty() && o.focusAtImage.empty()) return 0;
  const bool file = o.focusAt.empty();
  FocusPoint point;
  point.fileCoordinates = file;
  if (!parsePoint(file ? o.focusAtImage : o.focusAt, point))
    return reportError(std::string(file ? "--focus-at-image" : "--focus-at") + " '" +
                           (file ? o.focusAtImage : o.focusAt) + "': expected X,Y in whole pixels",
                       kBadArgument);
  o.settings.focusAt = point;
  return 0;
}

// FILE:CHANNEL splits at the last colon when what follows it is no path.
void depthOption(RenderCommandOptions& o) {
  if (o.depth.empty()) return;
  // `a.exr:Z` gives the file a.exr and the channel Z. `C:/a.exr` has a slash after the colon and
  // `a.exr:` has nothing there, so both stay whole as paths.
  const auto colon = o.depth.rfind(':');
  const bool channel = colon != std::string::npos && colon + 1 < o.depth.size() &&
                       o.depth.find('/', colon) == std::string::npos;
  o.settings.inputs.depth = channel ? o.depth.substr(0, colon) : o.depth;
  o.settings.inputs.depthChannel = channel ? o.depth.substr(colon + 1) : std::string();
}

int settingsFromOption(RenderCommandOptions& o) {
  if (o.settingsFrom.empty()) return 0;
  const SettingsFileResult recorded = readRecordedSettings(o.settingsFrom);
  if (!recorded.problem.empty())
    return reportError("--settings-from: " + recorded.problem, recorded.unreadable ? kUnreadableFile : kBadArgument);
  // What the frame recorded comes first: settings files and --set override it.
  auto& knobs = o.settings.fileKnobs;
  knobs.insert(knobs.begin(), recorded.assignments.begin(), recorded.assignments.end());
  return 0;
}

// from_chars reads `inf` and `nan` as numbers, so isfinite is needed to turn them away. An empty
// string is how a validator accepts a value.
const CLI::Validator finiteNumber(
    [](const std::string& text) {
      double value = 0.0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value) ? std::string()
                                                                                           : "expected a finite number";
    },
    "NUMBER");

}  // namespace

void addRenderFileOptions(CLI::App& render, RenderCommandOptions& o) {
  RenderSettings& s = o.settings;
  render.add_option("--view", s.view, "View of multi-part inputs to read (default: each file's default view)");
  render.add_option("--depth", o.depth, "Take input 0's depth Z from this file's channel (FILE[:CHANNEL], default Z)");
  DepthMapping& depth = s.inputs.depthMapping;
  render.add_option("--depth-scale", depth.scale, "Multiply the depth file's values by this (default 1)")
      ->check(finiteNumber);
  render.add_option("--depth-offset", depth.offset, "Then add this to them (default 0)")->check(finiteNumber);
  render.add_option("--depth-none", depth.none,
                    "The depth file's value, as read, of pixels without depth (e.g. 0): they are infinitely far")
      ->check(finiteNumber);
  render.add_option("--proxy", s.proxyScale, "Render at this scale of the full resolution, e.g. 0.5")
      ->check(CLI::Validator([](const std::string& text) {
        try {
          // `nan` fails both comparisons and is refused with the values out of range; text that
          // stod can't read throws, and the catch turns that into a message.
          const double v = std::stod(text);
          return v > 0.0 && v <= 1.0 ? std::string() : "a proxy scale lies in (0, 1]";
        } catch (const std::exception&) {
          return std::string("a proxy scale is a number in (0, 1]");
        }
      }, "SCALE"));
  render.add_option("--datatype", o.datatype, "EXR channel type: half or float (default: as the input stored it)")
      ->check(CLI::IsMember({"half", "float"}));
  render.add_option("--preview", s.preview,
                    "Also write an 8-bit picture of the frame here, as a display shows it: .png, .jpg or .tif (a "
                    "frame pattern in a sequence)");
  addPreviewColourOptions(render, s.colour.preview);
  render.add_option("--input-colorspace", s.colour.input,
                    "Colour space of --input when it is no EXR, turned scene-linear on reading (default: as its "
                    "metadata says; 8-bit PNG and JPEG: sRGB)");
  render.add_option("--output-colorspace", s.colour.output,
                    "Colour space of an output that is no EXR (default: the input's when it was no EXR, else sRGB "
                    "for PNG and JPEG, scene-linear for TIFF)");
  render.add_option("--focus-at", o.focusAt, "Focus on the depth at pixel X,Y (host coordinates, rows bottom-up)");
  render.add_option("--focus-at-image", o.focusAtImage, "Focus on the depth at pixel X,Y (the file's own, top-down)")
      ->excludes("--focus-at");
  render.add_option("--settings-from", o.settingsFrom, "Apply the knob settings recorded in an EXR rendered by sorvel");
}

void addPreviewColourOptions(CLI::App& command, ColourTarget& preview) {
  command.add_option("--display", preview.display,
                     "Display of the colour configuration ($OCIO, else a built-in sRGB) the previews are shown "
                     "on (default: its default display)");
  command.add_option("--view-transform", preview.view, "View of that display (default: its default view)");
  // Added last, because excludes() looks options up by name at once and both must exist by then.
  command.add_option("--preview-colorspace", preview.colourSpace,
                     "Encode the previews in this colour space of the configuration instead of a display's view")
      ->excludes("--display")
      ->excludes("--view-transform");
}

CLI::App* addInfoCommand(CLI::App& app, InfoCommandOptions& o) {
  CLI::App* info = app.add_subcommand(
      "info", "Channels, windows and data types of an image file, and its depth: range, percentiles and style");
  info->add_option("FILE", o.file, "Image file")->required();
  info->add_option("--view", o.view, "View of a multi-part file (default: its default view)");
  info->add_option("--depth-channel", o.depthChannel, "Channel whose values are the depth (default: Z)");
  info->add_flag("--json", o.json, "Print it as JSON (schema in the README)");
  return info;
}

// The checks of plain arguments come before the recorded settings are read from a file. The first
// problem stops the rest, and its status goes back to the caller.
int applyRenderFileOptions(RenderCommandOptions& o) {
  if (!o.settings.output.empty() && !outputFormatFor(o.settings.output))
    return reportError(unknownOutputFormat(o.settings.output), kBadArgument);
  if (o.settings.compressionLevel) {
    // The allowed levels depend on the compression, so they can be judged only once both options
    // are known.
    const std::string problem = exrCompressionLevelProblem(o.settings.compression, *o.settings.compressionLevel);
    if (!problem.empty()) return reportError("--compression-level: " + problem, kBadArgument);
  }
  // The parser accepts `half` and `float` alone, so what is not half is float; if the option was
  // not given, the setting is left as it was.
  if (!o.datatype.empty()) o.settings.datatype = o.datatype == "half" ? SampleType::Half : SampleType::Float;
  depthOption(o);
  if (const int status = focusOption(o)) return status;
  return settingsFromOption(o);
}

}  // namespace sorvel
