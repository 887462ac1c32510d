// Makes what the edge measure (edge_error) compares: for a built-in scene,
// the flat frame a renderer writes and a thin-lens ray trace of the same
// scene through a circular aperture, with the settings that give the
// defocus the same lens.
//
//   lens_reference --scene demo|garden --out DIR [--width W] [--height H]
//                  [--rays-per-axis N] [--seed S] [--threads T]
//
// Writes DIR/flat.exr (R, G, B, A, Z; 4 x 4 samples a pixel, Z the nearest
// one's depth), DIR/reference.exr (R, G, B, A; N x N stratified rays a
// pixel, 16 x 16 = 256 by default, seeded; 16 times as many where a pixel's
// standard error exceeds 0.02, the rims of small bright lights) and DIR/lens.settings (the lens
// as a settings file). Prints the reference's noise: the mean standard error
// of a pixel and the mean difference from a second trace with seed S + 1,
// over sqrt 2 (what one trace is off its limit, on average).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bench_node.h"
#include "garden_scene.h"
#include "io/ExrWriter.h"
#include "ray_renders.h"
#include "render/DemoScene.h"

namespace {

struct SceneChoice {
  std::unique_ptr<sorvel::RayScene> scene;
  float focalMm, fStop, focusDepth;
  float slicesNear, slicesFar;  // 16 slices a metre apart: each object its own
};

// f-numbers opened until the nearest object blurs over about 20 to 30 px at
// 640 px across.
SceneChoice chooseScene(const std::string& name, int width, int height) {
  if (name == "demo") return {sorvel::makeDemoRayScene(width, height), 24.0f, 0.25f, sorvel::kDemoFocusDepth, 100.0f, 1700.0f};
  if (name == "garden")
    return {std::make_unique<bench::GardenScene>(width, height), bench::kGardenFocalMm, 0.5f, bench::kGardenFocusDepth,
            80.0f, 1680.0f};
  std::fprintf(stderr, "unknown scene '%s': demo or garden\n", name.c_str());
  std::exit(2);
}

std::string lensSettings(const SceneChoice& c, int width, int height) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "# the thin lens of lens_reference's %dx%d trace\n"
                "realWorldLens 1\nfocalLength %g\nfStop %g\nfocalPlane %g\nworldScale cm\n"
                "filmFormat 9\napertureWidth 36\napertureHeight %g\n"
                "kernelType Circular\nmax_kernelsize 64\n"
                "correctiveSlices 16\noverrideNearAndFarForSlices 1\ndepthSlicesNearAndFar {%g %g}\n",
                width, height, c.focalMm, c.fStop, c.focusDepth, 36.0 * height / width, c.slicesNear, c.slicesFar);
  return text;
}

void write(const std::string& path, const sorvel::PlanarImage& image) {
  std::string problem;
  if (!sorvel::writeExr(path, image, "zip", problem)) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::exit(3);
  }
}

double meanDifference(const sorvel::PlanarImage& a, const sorvel::PlanarImage& b) {
  double sum = 0.0;
  const DD::Image::Box& box = a.box();
  for (int y = box.y(); y < box.t(); ++y)
    for (std::size_t c = 0; c < 3; ++c)
      for (int x = box.x(); x < box.r(); ++x) sum += std::fabs(a.row(c, y)[x] - b.row(c, y)[x]);
  return sum / (3.0 * box.w() * box.h());
}

}  // namespace

int main(int argc, char** argv) {
  std::string sceneName, out;
  int width = 640, height = 360, perAxis = 16;
  unsigned long seed = 1;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--scene") sceneName = value;
    else if (option == "--out") out = value;
    else if (option == "--width") width = std::atoi(value.c_str());
    else if (option == "--height") height = std::atoi(value.c_str());
    else if (option == "--rays-per-axis") perAxis = std::atoi(value.c_str());
    else if (option == "--seed") seed = std::strtoul(value.c_str(), nullptr, 10);
    else if (option == "--threads") threads = static_cast<unsigned>(std::atoi(value.c_str()));
    else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 2;
    }
  }
  if (sceneName.empty() || out.empty() || width < 8 || height < 8 || perAxis < 2 || threads < 1) {
    std::fprintf(stderr, "usage: lens_reference --scene demo|garden --out DIR [--width W] [--height H] "
                         "[--rays-per-axis N] [--seed S] [--threads T]\n");
    return 2;
  }
  std::filesystem::create_directories(out);
  const SceneChoice choice = chooseScene(sceneName, width, height);
  const bench::ThinLens lens = bench::thinLens(choice.focalMm, choice.fStop, choice.focusDepth, 10.0f);

  sorvel::PlanarImage flat;
  const double flatSeconds = bench::secondsOf([&] { flat = bench::flatRender(*choice.scene, width, height, 4, threads); });
  bench::LensRender reference, second;
  const double lensSeconds =
      bench::secondsOf([&] { reference = bench::lensRender(*choice.scene, lens, width, height, perAxis, seed, threads); });
  second = bench::lensRender(*choice.scene, lens, width, height, perAxis, seed + 1, threads);

  write(out + "/flat.exr", flat);
  write(out + "/reference.exr", reference.image);
  std::ofstream(out + "/lens.settings") << lensSettings(choice, width, height);
  std::printf("%s %dx%d, %d rays a pixel, seed %lu, %u threads: flat %.2f s, reference %.2f s\n", sceneName.c_str(),
              width, height, perAxis * perAxis, seed, threads, flatSeconds, lensSeconds);
  std::printf("%.2f %% of the pixels traced again with %d rays\n", 100.0 * reference.refinedShare,
              16 * perAxis * perAxis);
  std::printf("reference noise (RGB, linear): standard error of a pixel %.5f; |trace - trace(seed+1)| / sqrt 2 %.5f\n",
              reference.standardError, meanDifference(reference.image, second.image) / std::sqrt(2.0));
  std::printf("wrote %s/flat.exr, reference.exr, lens.settings\n", out.c_str());
  return 0;
}
