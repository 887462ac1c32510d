// Cat's eyes across the frame. Shape: a 4096 x 2160 black frame with a 9 x 5
// grid of 1-pixel lights of 100, all 40 px across behind (then in front of)
// the focal plane, the clipping disc the aperture's size and offset 0.6
// radii at the corner light: each light's extent across its longest axis
// over that along it (at 5 % of its peak), the direction of its short axis
// against the line to the optical centre, the side it moved to, its overlap
// with the analytic intersection of the two discs and its light beside the
// unclipped light's. Cost: the rows of the benchmark frame through its lens
// on all cores with the cat's eye and without, alternating, the median of
// several runs (the machine is shared).
//
//   field_bokeh [--frame F.exr] [--repeat N] [--shape-only] [--cost-only]
//     F.exr: the benchmark frame (default ../shared/bench/scene_1920x1080.exr
//     from the repository); N: runs of each for the cost (default 7)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_node.h"
#include "io/ImageFileReader.h"
#include "io/PlanarImageOp.h"
#include "kernels/FieldClip.h"
#include "render/RenderDriver.h"
#include "support/ParallelFor.h"

using namespace DD::Image;

namespace {

constexpr int kWidth = 4096, kHeight = 2160, kColumns = 9, kRows = 5;
constexpr float kBlur = 40.0f, kLight = 100.0f;

int lightX(int i) { return (2 * i + 1) * kWidth / (2 * kColumns); }
int lightY(int j) { return (2 * j + 1) * kHeight / (2 * kRows); }

sorvel::PlanarImage lightGrid(float depth) {
  sorvel::PlanarImage image(Format(kWidth, kHeight), Box(0, 0, kWidth, kHeight));
  const std::size_t red = image.addPlane(Chan_Red, "R"), alpha = image.addPlane(Chan_Alpha, "A"),
                    z = image.addPlane(Chan_Z, "Z");
  for (int y = 0; y < kHeight; ++y) {
    std::fill(image.row(alpha, y), image.row(alpha, y) + kWidth, 1.0f);
    std::fill(image.row(z, y), image.row(z, y) + kWidth, depth);
  }
  for (int j = 0; j < kRows; ++j)
    for (int i = 0; i < kColumns; ++i) image.row(red, lightY(j))[lightX(i)] = kLight;
  return image;
}

// The clipping's amount that puts the disc 0.6 radii off at the corner light.
float cornerAmount() {
  const double px = lightX(0) + 0.5 - kWidth / 2.0, py = lightY(0) + 0.5 - kHeight / 2.0;
  return static_cast<float>(0.6 / (std::hypot(px, py) / std::hypot(kWidth / 2.0, kHeight / 2.0)));
}

bench::Knobs gridKnobs(const std::string& amount, const std::string& swirl) {
  return {{"focalPlane", "100"},   {"focusRegionSize", "20"}, {"multiplier", std::to_string(kBlur)},
          {"correctiveSlices", "1"}, {"sorvelChannels", "R,A"}, {"kernelType", "Circular"},
          {"kSoftness", "0"},        {"kCatEye", amount},       {"kSwirl", swirl}};
}

// The red plane of the light grid at `depth` through the node, rendered in
// a window around each light alone (the frame's other rows are black).
std::vector<float> renderedGrid(float depth, const bench::Knobs& knobs) {
  sorvel::PlanarImageOp scene(lightGrid(depth));
  std::unique_ptr<ztSorvel> node = bench::sorvelNode(knobs);
  node->connect(0, &scene);
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());
  // A request of one pixel: the windows' rows then gather their own source
  // rows, not the frame's whole width.
  sorvel::useThreads(all);
  node->validate(true);
  node->request(Box(0, 0, 1, 1), ChannelSet{Chan_Red, Chan_Alpha}, 1);
  node->open();
  std::vector<float> red(static_cast<std::size_t>(kWidth) * kHeight, 0.0f);
  const int reach = static_cast<int>(kBlur);
  sorvel::parallelFor(0, kColumns * kRows * (2 * reach + 1), all, [&](int n) {
    const int light = n / (2 * reach + 1), x = lightX(light % kColumns) - reach, r = x + 2 * reach + 1;
    const int y = lightY(light / kColumns) - reach + n % (2 * reach + 1);
    Row row(x, r);
    row.get(*node, y, x, r, ChannelSet{Chan_Red, Chan_Alpha});
    std::copy(row[Chan_Red] + x, row[Chan_Red] + r, red.begin() + static_cast<std::ptrdiff_t>(y) * kWidth + x);
  });
  return red;
}

struct LightShape {
  double aspect;        // extent across the longest axis over that along it
  double axisAngle;     // of the short axis from the line to the optical centre, degrees, 0 to 90
  double inwardShift;   // of the centroid from the light toward the optical centre, px
  double iou;           // with the analytic intersection of the discs
  double light;         // summed
};

// Light (i, j) of a rendered grid, its analytic shape clipped by `clip`.
LightShape measureLight(const std::vector<float>& red, int i, int j, const ztFieldClip& clip) {
  const int cx = lightX(i), cy = lightY(j), reach = static_cast<int>(kBlur);
  float peak = 0.0f;
  double light = 0;
  for (int y = cy - reach; y <= cy + reach; ++y)
    for (int x = cx - reach; x <= cx + reach; ++x) {
      const float v = red[static_cast<std::size_t>(y) * kWidth + x];
      peak = std::max(peak, v);
      light += v;
    }
  // The pixels at 5 % of the peak, their centroid and second moments.
  std::vector<std::pair<int, int>> lit;
  double mx = 0, my = 0;
  int both = 0, either = 0;
  const double radius2 = kBlur * kBlur / 4;
  for (int y = cy - reach; y <= cy + reach; ++y)
    for (int x = cx - reach; x <= cx + reach; ++x) {
      const bool on = red[static_cast<std::size_t>(y) * kWidth + x] >= 0.05f * peak;
      const int dx = x - cx, dy = y - cy;
      const bool analytic = dx * dx + dy * dy <= radius2 && (!clip.clips() || insideClip(clip, dx, dy));
      both += on && analytic ? 1 : 0;
      either += on || analytic ? 1 : 0;
      if (!on) continue;
      lit.push_back({dx, dy});
      mx += dx;
      my += dy;
    }
  mx /= static_cast<double>(lit.size());
  my /= static_cast<double>(lit.size());
  double sxx = 0, syy = 0, sxy = 0;
  for (const auto& [dx, dy] : lit) {
    sxx += (dx - mx) * (dx - mx);
    syy += (dy - my) * (dy - my);
    sxy += (dx - mx) * (dy - my);
  }
  const double major = 0.5 * std::atan2(2 * sxy, sxx - syy);
  double extents[2];
  for (int a = 0; a < 2; ++a) {
    const double angle = major + a * std::numbers::pi / 2, ux = std::cos(angle), uy = std::sin(angle);
    double lo = 1e9, hi = -1e9;
    for (const auto& [dx, dy] : lit) {
      const double t = dx * ux + dy * uy;
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
    extents[a] = hi - lo + 1;
  }
  const double toX = kWidth / 2.0 - (cx + 0.5), toY = kHeight / 2.0 - (cy + 0.5);
  const double toLength = std::hypot(toX, toY);
  const double minor = major + std::numbers::pi / 2;
  const double cosine = std::fabs(std::cos(minor) * toX + std::sin(minor) * toY) / std::max(toLength, 1e-9);
  return {extents[1] / extents[0], std::acos(std::min(1.0, cosine)) * 180 / std::numbers::pi,
          toLength > 0 ? (mx * toX + my * toY) / toLength : 0.0, static_cast<double>(both) / either, light};
}

void shapeGoals() {
  const float amount = cornerAmount();
  const std::string amountText = std::to_string(amount);
  std::printf("light grid %d x %d, %d x %d lights of %g, %g px across, kCatEye %s (0.6 radii at the corner light), "
              "clipping disc the aperture's size, circular kernel without softness\n",
              kWidth, kHeight, kColumns, kRows, kLight, kBlur, amountText.c_str());
  ztFieldBokeh field;
  field.amount = amount;
  for (const bool nearSide : {false, true}) {
    const float depth = nearSide ? 50.0f : 200.0f;
    const std::vector<float> whole = renderedGrid(depth, gridKnobs("0", "0"));
    for (const char* swirl : {"0", "1"}) {
      field.swirl = std::stof(swirl);
      const std::vector<float> clipped = renderedGrid(depth, gridKnobs(amountText, swirl));
      const LightShape centre = measureLight(clipped, kColumns / 2, kRows / 2, {});
      const ztFieldClip cornerClip = fieldClip(field, Format(kWidth, kHeight), lightX(0), lightY(0), kBlur, nearSide);
      const LightShape corner = measureLight(clipped, 0, 0, cornerClip);
      double worstLight = 1, worstIou = 1;
      for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kColumns; ++i) {
          const ztFieldClip clip = fieldClip(field, Format(kWidth, kHeight), lightX(i), lightY(j), kBlur, nearSide);
          const LightShape light = measureLight(clipped, i, j, clip);
          const double ratio = light.light / measureLight(whole, i, j, {}).light;
          if (std::fabs(ratio - 1) > std::fabs(worstLight - 1)) worstLight = ratio;
          worstIou = std::min(worstIou, light.iou);
        }
      std::printf("%s side, swirl %s: centre aspect %.3f (goal 1.00 +- 0.02); corner aspect %.3f (goal 0.734 +- "
                  "0.02), short axis %.2f deg from the line to the centre (goal %s within 2), centroid %+.2f px "
                  "toward the centre; IoU with the analytic shape: corner %.3f, worst %.3f (goal >= 0.95); light "
                  "of the worst light %.4f of its unclipped light (goal within 0.005)\n",
                  nearSide ? "near" : "far", swirl, centre.aspect, corner.aspect, corner.axisAngle,
                  field.swirl == 0 ? "0" : "90", corner.inwardShift, corner.iou, worstIou, worstLight);
    }
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void costGoal(const char* framePath, int repeat) {
  sorvel::ImageFileReader frame(framePath);
  if (!frame.problem().empty()) {
    std::fprintf(stderr, "%s\n", frame.problem().c_str());
    return;
  }
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());
  bench::Knobs clipped = bench::benchLens(64);
  clipped.insert(clipped.end(), {{"kCatEye", "0.6"}, {"kSwirl", "0.3"}});
  std::unique_ptr<ztSorvel> nodes[2] = {bench::sorvelNode(bench::benchLens(64)), bench::sorvelNode(clipped)};
  for (auto& node : nodes) node->connect(0, &frame);
  const std::vector<sorvel::NamedChannel> rgba = {{Chan_Red, "R"}, {Chan_Green, "G"}, {Chan_Blue, "B"},
                                                  {Chan_Alpha, "A"}};
  // Wall time, and the processor time of every thread, which a busy machine
  // disturbs less.
  std::vector<double> seconds[2], cpu[2];
  for (int run = -1; run < repeat; ++run)
    for (int n = 0; n < 2; ++n) {
      bench::openFrame(*nodes[n], all);
      std::optional<sorvel::PlanarImage> image;
      const double cpuBefore = bench::processCpuSeconds();
      const double s = bench::secondsOf([&] { image.emplace(sorvel::renderRows(*nodes[n], rgba, all)); });
      if (run < 0) continue;  // the first run of each warms caches
      seconds[n].push_back(s);
      cpu[n].push_back(bench::processCpuSeconds() - cpuBefore);
    }
  const double plain = median(seconds[0]), field = median(seconds[1]);
  std::printf("%s, its lens at 64 px, RGBA, %u threads, %d runs of each alternating, medians: rows %.3f s without "
              "the cat's eye, %.3f s with kCatEye 0.6 kSwirl 0.3: %.3f x (goal <= 1.1); processor time %.3f s and "
              "%.3f s: %.3f x\n",
              framePath, all, repeat, plain, field, field / plain, median(cpu[0]), median(cpu[1]),
              median(cpu[1]) / median(cpu[0]));
}

}  // namespace

int main(int argc, char** argv) {
  const char* framePath = SORVEL_BENCH_FRAME;
  int repeat = 7;
  bool shape = true, cost = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frame") == 0 && i + 1 < argc) framePath = argv[++i];
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--shape-only") == 0) cost = false;
    if (std::strcmp(argv[i], "--cost-only") == 0) shape = false;
  }
  if (shape) shapeGoals();
  if (cost) costGoal(framePath, repeat);
  return 0;
}
