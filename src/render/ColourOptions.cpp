/*
 * Checks the colour choices of a render and words the ones that cannot work or have no effect; an
 * empty result means there is nothing to report. colourUses gathers the targets that options and
 * files call for, and usesProblem tries them in turn against the image library.
 * outputColourProblem and unusedColourOptions read files.inputColourSpace, so they need input 0's
 * header to have been read first.
 */
#include "render/ColourOptions.h"

#include <optional>

#include "io/OutputFormat.h"

namespace sorvel {

namespace {

// A path of no known format gives an empty optional, which compares unequal and so counts as not
// EXR.
bool isExr(const std::string& path) { return outputFormatFor(path) == OutputFormat::Exr; }

bool choosesPreviewColour(const ColourTarget& preview) {
  return !preview.colourSpace.empty() || !preview.display.empty() || !preview.view.empty();
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// A colour target to check, and what to name when it cannot be used.
struct ColourUse {
  std::string what;
  ColourTarget target;
};

std::vector<ColourUse> colourUses(const ColourOptions& colour, const ColourFiles& files, const OptionNames& names) {
  std::vector<ColourUse> uses;
  if (!colour.input.empty())
    uses.push_back({namedByOption(names.inputColourSpace, colour.input), ColourTarget::space(colour.input)});
  if (!colour.output.empty())
    uses.push_back({namedByOption(names.outputColourSpace, colour.output), ColourTarget::space(colour.output)});
  // A preview is checked even when no colour was chosen for it, so writing one is enough to need
  // the library.
  if (!files.preview.empty()) uses.push_back({"the preview " + quoted(files.preview), colour.preview});
  return uses;
}

std::string usesProblem(const std::vector<ColourUse>& uses) {
  // Returning here keeps the library unloaded when nothing calls for colour management.
  if (uses.empty()) return {};
  std::string why;
  ImageLibrary* library = imageLibrary(why);
  // Without the library no target can be checked, so the reason is reported once, against the
  // first use.
  if (!library) return uses.front().what + ": " + why;
  for (const ColourUse& use : uses)
    if (const std::string problem = library->colourProblem(use.target); !problem.empty())
      return use.what + ": " + problem;
  return {};
}

}  // namespace

std::string outputColourSpace(const ColourOptions& colour, const ColourFiles& files) {
  return colour.output.empty() ? files.inputColourSpace : colour.output;
}

std::string colourProblem(const ColourOptions& colour, const ColourFiles& files, const OptionNames& names) {
  const ColourTarget& preview = colour.preview;
  // A conflict between options is found before the library is asked for. A display or a view alone
  // passes this test.
  if (!preview.colourSpace.empty() && (!preview.display.empty() || !preview.view.empty()))
    return "give the preview " + names.previewColourSpace + " or its " + names.display + " and " + names.viewTransform +
           ", not both";
  return usesProblem(colourUses(colour, files, names));
}

std::string outputColourProblem(const ColourOptions& colour, const ColourFiles& files) {
  const std::optional<OutputFormat> format = outputFormatFor(files.output);
  // Only the format's own default is checked here, so a chosen or inherited space, an unknown
  // format and an EXR all pass.
  if (!outputColourSpace(colour, files).empty() || !format || *format == OutputFormat::Exr) return {};
  const std::string space = defaultColourSpace(*format);
  if (space.empty()) return {};
  return usesProblem({{"the output " + quoted(files.output) + " (in " + space + ", its format's colour space)",
                       ColourTarget::space(space)}});
}

std::vector<std::string> unusedColourOptions(const ColourOptions& colour, const ColourFiles& files,
                                             const OptionNames& names) {
  std::vector<std::string> unused;
  // With an input present, an empty space means its values were taken as stored, so the option
  // changed nothing.
  if (!colour.input.empty() && !files.input.empty() && files.inputColourSpace.empty())
    unused.push_back(namedByOption(names.inputColourSpace, colour.input) + " is not used: " + quoted(files.input) +
                     (isExr(files.input) ? " is an EXR, whose colour is scene-linear as stored"
                                         : " has no colour (R, G and B) to convert"));
  if (!colour.output.empty() && isExr(files.output))
    unused.push_back(namedByOption(names.outputColourSpace, colour.output) + " is not used: " + quoted(files.output) +
                     " is an EXR, written scene-linear as computed");
  if (choosesPreviewColour(colour.preview) && files.preview.empty())
    unused.push_back("the preview's colour (" + names.previewColourSpace + ", " + names.display + ", " +
                     names.viewTransform + ") is not used: no preview is written (" + names.preview + ")");
  return unused;
}

}  // namespace sorvel
