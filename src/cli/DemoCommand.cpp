/*
 * Makes a synthetic scene, writes it as a flat and a deep EXR, then renders a fixed list of
 * pictures from those two files and gathers them on a contact sheet. The scene has to be on disk
 * before the first render, since the renders read it back as an ordinary input. Finished images
 * stay in memory until the sheet is drawn, as it points at them instead of copying. The first
 * failure ends the run: the failing step records an exit status and returns false, and run()
 * passes that status on.
 */
#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <system_error>

#include "cli/Commands.h"
#include "cli/Interruption.h"
#include "render/NodeInstance.h"
#include "node/KnobNames.h"
#include "io/ContactSheet.h"
#include "io/DeepExrWriter.h"
#include "io/ExrWriter.h"
#include "render/DeepDemoScene.h"
#include "render/DemoScene.h"
#include "io/PngPreview.h"
#include "render/ProcessCpus.h"
#include "render/ProgressBar.h"
#include "render/RenderDriver.h"

namespace sorvel {

namespace {

// One picture of the demo: the node's settings for it and its file name.
struct DemoRender {
  const char* name;  // without extension
  // When false the job gets an empty output path, and the picture is taken from its result in
  // memory.
  bool exr;          // false: the PNG preview only
  std::vector<std::string> knobs;
  bool deep = false;  // from the deep scene alone
};

std::string knobSetting(const char* knob, const std::string& value) { return std::string(knob) + "=" + value; }

// Focus on the front of the middle sphere; everything 200 cm or more away from
// it on either side gets the full 32 pixel blur.
std::vector<DemoRender> demoRenders() {
  // The base for the pictures that depend on depth; the filter shape is drawn without it.
  const std::vector<std::string> focus{knobSetting(ztKnob::focalPlane, std::to_string(kDemoFocusDepth)),
                                       knobSetting(ztKnob::focusRegionSize, "400"),
                                       knobSetting(ztKnob::multiplier, "32")};
  const std::vector<std::string> blades{knobSetting(ztKnob::kernelType, "Aperture Blades"),
                                        knobSetting(ztKnob::kNumSides, "6")};
  // The first list is taken by value, so the shared base lists stay unchanged for the next
  // picture.
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  auto output = [](const char* type) { return std::vector<std::string>{knobSetting(ztKnob::outputType, type)}; };
  const std::vector<std::string> defocused = join(join(focus, blades), {knobSetting(ztKnob::bloom, "0.2")});
  return {
      {"defocused", true, defocused},
      {"defocused-revealed", false, join(defocused, {knobSetting(ztKnob::revealBackground, "1")})},
      {"defocused-cats-eyes", false,
       join(defocused, {knobSetting(ztKnob::kCatEye, "1"), knobSetting(ztKnob::kCatEyeOnset, "0.1")})},
      {"defocused-deep", true, defocused, true},
      {"focal-distance", false, join(focus, output("Focal Distance Visualization"))},
      {"focus-matte", false, join(focus, output("Focus Matte"))},
      {"filter-shape", false, join(blades, output("Filter Shape"))},
  };
}

class Demo {
 public:
  explicit Demo(const DemoCommandOptions& options) : options_(options), dir_(options.directory) {
    // The resolved count replaces the requested one in this copy of the options, so the scene and
    // the render jobs use the same number.
    options_.threads = threadsFor(options_.threads);
  }

  int run() {
    // Comes before the folder is made, so a bad colour argument leaves nothing on disk.
    if (!previewColourIsKnown()) return status_;
    std::error_code ec;
    // A folder that exists already is no error here, and the error code form reports instead of
    // throwing.
    std::filesystem::create_directories(dir_, ec);
    if (ec) return reportError("cannot make the folder '" + dir_.string() + "': " + ec.message(), kExitFileError);
    useThreads(options_.threads);
    if (!writeScene()) return status_;
    for (const DemoRender& render : demoRenders())
      if (!renderOne(render)) return status_;
    return writeSheet() ? kExitDone : status_;
  }

 private:
  std::string file(const char* name, const char* extension) const {
    return (dir_ / (std::string(name) + extension)).string();
  }

  bool previewColourIsKnown() {
    std::string problem;
    // Without a library, problem keeps what imageLibrary put there; with one, the verdict on the
    // colour replaces it. Either text ends as a bad argument.
    if (ImageLibrary* library = imageLibrary(problem)) problem = library->colourProblem(options_.previewColour);
    return problem.empty() || failed("the demo's pictures: " + problem, kExitBadArguments);
  }

  // Most of what can fail here is a file that cannot be written.
  bool failed(const std::string& problem, int status = kExitFileError) {
    // Returning false lets a step end with "return failed(...)", while the status waits in status_
    // for run().
    status_ = reportError(problem, status);
    return false;
  }

  void tell(const std::string& line) const {
    if (!options_.quiet) std::printf("%s\n", line.c_str());
  }

  // The pictures side by side, each labelled with its file's name.
  bool writeSheet() {
    std::vector<SheetTile> tiles;
    // The tiles point into pictures_, so nothing may be removed from it before the sheet is
    // written. They follow the order of the keep() calls: the scene first, then the renders.
    for (const auto& [name, image] : pictures_) tiles.push_back(SheetTile{name, &image});
    std::string problem;
    const std::string path = file("contact-sheet", ".png");
    if (!writeContactSheet(path, tiles, kSheetTileWidth, 3, options_.previewColour, problem)) return failed(problem);
    tell("wrote " + path);
    return true;
  }

  bool writeScene() {
    const PlanarImage& scene = keep("scene", makeDemoScene(options_.width, options_.height));
    std::string problem;
    if (!writeExr(file("scene", ".exr"), scene, "zip", problem)) return failed(problem);
    tell("wrote " + file("scene", ".exr"));
    // Built from the flat scene, so both files show the same content. The deep one gets no preview
    // of its own.
    if (!writeDeepExr(file("scene-deep", ".exr"), *makeDeepDemoScene(scene), problem)) return failed(problem);
    tell("wrote " + file("scene-deep", ".exr"));
    return writePng(scene, "scene");
  }

  bool writePng(const PlanarImage& image, const char* name) {
    std::string problem;
    if (!writePreview(file(name, ".png"), image, problem, options_.previewColour)) return failed(problem);
    tell("wrote " + file(name, ".png"));
    return true;
  }

  bool renderOne(const DemoRender& render) {
    std::string problem;
    // A new node for each picture, so knobs set for one, such as the cat's eye, do not carry over
    // to the next.
    auto node = NodeInstance::make(problem);
    if (!node) return failed(problem, kExitNodeError);
    RenderSettings settings;
    (render.deep ? settings.inputs.deep : settings.inputs.image) = file(render.deep ? "scene-deep" : "scene", ".exr");
    settings.knobSettings = render.knobs;
    settings.output = render.exr ? file(render.name, ".exr") : "";
    settings.threads = options_.threads;
    settings.progress = ProgressBar::wanted(options_.quiet);
    RenderJob job(node->node(), settings);
    // render() runs only after prepare() succeeds. Warnings are reported either way, ahead of the
    // error.
    const bool rendered = job.prepare() && job.render();
    reportWarnings(job.warnings());
    if (!rendered) return failed(job.problem(), job.failure() == RenderFailure::file ? kExitFileError : kExitNodeError);
    if (render.exr) tell("wrote " + settings.output);
    // The image is stored first and the PNG written from the stored one, which the contact sheet
    // uses later.
    return writePng(keep(render.name, job.result()), render.name);
  }

  const PlanarImage& keep(const char* name, PlanarImage image) {
    std::string label(name);
    // Only the label changes: "defocused-cats-eyes" reads "defocused cats eyes" on the sheet,
    // while its file keeps the dashes.
    std::replace(label.begin(), label.end(), '-', ' ');
    pictures_.emplace_back(label, std::move(image));
    return pictures_.back().second;
  }

  static constexpr int kSheetTileWidth = 320;

  DemoCommandOptions options_;
  int status_ = kExitDone;
  std::filesystem::path dir_;
  // A deque because adding at the end leaves references to earlier elements valid; keep() hands
  // such references out.
  std::deque<std::pair<std::string, PlanarImage>> pictures_;  // for the contact sheet
};

}  // namespace

int runDemoCommand(const DemoCommandOptions& options) {
  stopRendersOnInterruption();
  const int status = Demo(options).run();
  // A signal outranks the result of the run: after SIGINT, which is 2, the status is 130 whatever
  // run() returned.
  return interruptionSignal() ? interruptedExitStatus() : status;
}

}  // namespace sorvel
