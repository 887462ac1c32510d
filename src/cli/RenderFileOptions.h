#pragma once

#include <CLI/CLI.hpp>

#include "cli/Commands.h"

namespace sorvel {

// The render options about files beyond the node's inputs: views, a depth
// file, proxy scale, output data type, preview, focus picking and settings
// read back from an earlier frame.
void addRenderFileOptions(CLI::App& render, RenderCommandOptions& o);

// Turns those options into the render's settings and checks the output's
// extension. 0 when all is well; otherwise the error is reported and its
// exit status returned (2 a bad argument, 3 a file that cannot be read).
int applyRenderFileOptions(RenderCommandOptions& o);

// How previews are shown: --display and --view-transform (a display's view
// of the colour configuration), or --preview-colorspace.
void addPreviewColourOptions(CLI::App& command, ColourTarget& preview);

// The `info` subcommand and its options.
CLI::App* addInfoCommand(CLI::App& app, InfoCommandOptions& o);

}  // namespace sorvel
