/*
 * Gathers the compression, placement, metadata and colour choices for a finished frame, prepares
 * the output and the optional preview in memory structures, and hands both to one atomic write.
 * The input readers are consulted for what their headers tell, the image before the deep file.
 */
#include "render/JobOutput.h"

#include <cmath>
#include <vector>

#include "io/AtomicImageFile.h"
#include "io/ExrWriter.h"
#include "io/OutputFormat.h"
#include "io/PngPreview.h"
#include "render/ChangedKnobs.h"

namespace sorvel {

using namespace DD::Image;

namespace {

// The output goes back where the input's display window was (scaled with a
// proxy).
DisplayOrigin outputOrigin(const JobInputs& inputs, double proxyScale) {
  const DisplayOrigin origin = inputs.image()  ? inputs.image()->displayOrigin()
                               : inputs.deep() ? inputs.deep()->displayOrigin()
                                               : DisplayOrigin{};
  // Rounds to the nearest pixel, halves away from zero: an origin of -101 at scale 0.5 is -50.5
  // and becomes -51.
  return {static_cast<int>(std::lround(origin.x * proxyScale)), static_cast<int>(std::lround(origin.y * proxyScale))};
}

ExrOptions outputOptions(Iop& node, const JobInputs& inputs, const RenderSettings& settings) {
  ExrOptions options;
  options.compression = settings.compression;
  options.compressionLevel = settings.compressionLevel;
  options.tileSize = settings.tileSize;
  options.origin = outputOrigin(inputs, settings.proxyScale);
  options.datatype = settings.datatype;
  if (inputs.image()) options.metadata = inputs.image()->metadata();
  else if (inputs.deep()) options.metadata = inputs.deep()->metadata();
  // These follow the copy of the input's metadata, because that assignment replaces the whole set
  // and would drop them.
  options.metadata.setString("Software", "sorvel " + programVersion());
  options.metadata.setString(kVersionAttribute, programVersion());
  options.metadata.setString(kSettingsAttribute, changedKnobsText(node));
  return options;
}

}  // namespace

bool writeJobOutput(const PlanarImage& frame, Iop& node, const JobInputs& inputs, const RenderSettings& settings,
                    JobFailure& failure) {
  std::string problem;
  const OutputOptions options{outputOptions(node, inputs, settings),
                              outputColourSpace(settings.colour, jobColourFiles(inputs, settings))};
  const ColourTarget& shown = settings.colour.preview;
  std::vector<FileToWrite> files(settings.preview.empty() ? 1 : 2);
  // The chain stops at the first failure, so the atomic write is not reached unless each file has
  // been prepared. The problem text is then that of the step that failed.
  const bool written = imageFileToWrite(settings.output, frame, options, files[0], problem) &&
                       (files.size() == 1 || previewFileToWrite(settings.preview, frame, shown, files[1], problem)) &&
                       writeFilesAtomically(files, problem);
  // An aborted node turns the failure into an interruption, so that a cancelled job is not
  // reported as file trouble.
  return written || failure.set(node.aborted() ? RenderFailure::interrupted : RenderFailure::file, problem);
}

// The colour space comes from the image's reader, so it is empty when only a deep file is given.
ColourFiles jobColourFiles(const JobInputs& inputs, const RenderSettings& settings) {
  return {settings.inputs.image, inputs.image() ? inputs.image()->colourSpace() : std::string(), settings.output,
          settings.preview};
}

}  // namespace sorvel
