// The node's deep rows through the shared deep spread table and row blocks
// against the plain transcription, bit for bit: whole frames at one thread
// and many, requests that cut blocks or reach beyond the format, and a row
// whose computation fails.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestOps.h"
#include "deep/DeepDefocus.h"
#include "deep/DeepSpreadTable.h"
#include "deep_reference.h"
#include "deep_test_scenes.h"
#include "frames.h"
#include "support/ParallelFor.h"

using namespace DD::Image;

namespace {

const Box kFormatBox(0, 0, deepscenes::kWidth, deepscenes::kHeight);

deepscenes::Knobs with(deepscenes::Knobs knobs, const deepscenes::Knobs& more) {
  knobs.insert(knobs.end(), more.begin(), more.end());
  return knobs;
}

const deepscenes::Knobs kSeparate = {{"integrateFrontAndBackSeperately", "1"}};

// Chromatic shifts that carry footprints further than the rows a line
// gathers; every channel spread, so the one the samples lack spreads the flat
// image's value.
deepscenes::Knobs aberrationBeyondPad() {
  return with(deepscenes::everythingKnobs(),
              {{"kChrAbb", "-4"}, {"kChrAbbOff", "0.6,1,1.2"}, {"multiplier", "18"}, {"sorvelChannels", "all"}});
}

// Cat's eyes toward the frame's corners, turned a little, the optical
// centre off the format's.
const deepscenes::Knobs kField = {{"kCatEye", "0.9"}, {"kCatEyeOnset", "0.1"}, {"kCatEyeSize", "0.9"},
                                  {"kSwirl", "0.3"}, {"kOpticalCentre", "0.2,-0.3"}};
// Focus breathing strong enough to move this small frame's footprints by
// pixels, some beyond the gather distance.
const deepscenes::Knobs kBreathing = {{"kBreathing", "150"}, {"kOpticalCentre", "-0.1,0.2"}};

struct Scene {
  std::string name;
  deepscenes::Knobs knobs;
  Box deepBox = kFormatBox;
  bool mattes = true;
};

void PrintTo(const Scene& scene, std::ostream* os) { *os << scene.name; }

// The mixed deep pixels (volumetric, point, overlapping, unsorted, NaN-depth,
// transparent and empty) under every part of the deep defocus.
std::vector<Scene> scenes() {
  const deepscenes::Knobs blurring = deepscenes::blurringKnobs();
  const deepscenes::Knobs everything = deepscenes::everythingKnobs();
  std::vector<Scene> list = {
      {"mixedPixels", blurring, kFormatBox, false},
      {"bloomAberrationMattes", everything},
      {"lensBloom", with(everything, {{"outputType", "Lens Bloom"}, {"bloomCurvature", "0"}})},
      {"aberrationBeyondPad", aberrationBeyondPad()},
      {"aberrationBeyondPadPositive", with(blurring, {{"kChrAbb", "6"}, {"multiplier", "14"}}), kFormatBox, false},
      {"separateBoth", with(aberrationBeyondPad(), kSeparate)},
      {"separateFront", with(everything, with(kSeparate, {{"focusOutput", "Front"}}))},
      {"separateBack", with(everything, with(kSeparate, {{"focusOutput", "Back"}}))},
      {"separateColourOnly", with(everything, with(kSeparate, {{"sorvelChannels", "R,G,B"}}))},
      {"realLensDepthFromBack", with(blurring, {{"realWorldLens", "1"}, {"focalLength", "50"}, {"fStop", "0.7"},
                                                {"correctiveSlices", "3"}, {"depthChannel", "deep.back"}})},
      {"deepBoxInsideFormat", everything, Box(3, 2, 33, 26)},
      {"deepBoxBeyondFormat", with(blurring, {{"kChrAbb", "-4"}}), Box(-4, -3, 45, 34), false},
  };
  for (const Scene& scene : std::vector<Scene>(list)) {
    list.push_back({"field_" + scene.name, with(scene.knobs, kField), scene.deepBox, scene.mattes});
    list.push_back({"breathing_" + scene.name, with(scene.knobs, kBreathing), scene.deepBox, scene.mattes});
  }
  list.push_back({"field_darkenedTangential", with(everything, with(kField, {{"kCatEyeDarken", "1"}, {"kSwirl", "1"}}))});
  list.push_back({"field_breathingCatsEyes", with(aberrationBeyondPad(), with(kField, {{"kBreathing", "-150"}}))});
  return list;
}

// The deep rows the node made since `before`, by path: so a sweep knows the
// fast path is what it compared.
struct DeepRowPaths {
  long prepared, stray, plain;
};
DeepRowPaths deepRowsSince(const ztSorvel& node, const ztEngineCounters& before) {
  const ztEngineCounters now = node.engineCounters();
  return {now.deepRowsPrepared - before.deepRowsPrepared, now.deepRowsStray - before.deepRowsStray,
          now.deepRowsPlain - before.deepRowsPlain};
}

void expectOnlyTheOpeningsTables(const DeepRowPaths& paths) {
  EXPECT_GT(paths.prepared, 0);
  EXPECT_EQ(paths.stray, 0);
  EXPECT_EQ(paths.plain, 0);
}

class DeepFastPathMatchesReference : public ::testing::TestWithParam<Scene> {
 protected:
  deepscenes::MixedSceneNode scene{GetParam().knobs, GetParam().deepBox, GetParam().mattes};
  std::unique_ptr<ztSorvel>& node = scene.node;
};

TEST_P(DeepFastPathMatchesReference, WholeFramesAtOneThreadAndAtMany) {
  const ChannelSet channels = deepscenes::comparedChannels();
  testops::prepare(*node, node->info().box(), channels);
  ASSERT_FALSE(node->hasError()) << node->errorMessage();
  ASSERT_GT(node->kernelHalfSize, 2) << "the scene must blur";
  const frames::Frame plain = deepscenes::referenceFrame(*node, channels);
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned threads : {1u, 2u, 7u, 16u, all}) {
    // A closed node's deep rows take the plain path: each render opens anew.
    node->invalidate();
    testops::prepare(*node, node->info().box(), channels);
    const ztEngineCounters before = node->engineCounters();
    EXPECT_EQ(frames::firstDifference(plain, frames::rendered(*node, channels, threads), channels, node->info().box()),
              "")
        << threads << " threads";
    expectOnlyTheOpeningsTables(deepRowsSince(*node, before));
  }
  // Again from fresh openings: tables, blocks and kernels made anew, the
  // blocks laid out for one thread (8 lines each), for two (shorter ones at
  // the end) and for every thread.
  for (unsigned opening : {1u, 2u, all}) {
    const testops::ProcessorCount processors(opening);
    node->invalidate();
    testops::prepare(*node, node->info().box(), channels);
    const ztEngineCounters reopened = node->engineCounters();
    EXPECT_EQ(frames::firstDifference(plain, frames::rendered(*node, channels, all), channels, node->info().box()), "")
        << "repeated on " << all << " threads, blocks laid out for " << opening;
    expectOnlyTheOpeningsTables(deepRowsSince(*node, reopened));
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, DeepFastPathMatchesReference, ::testing::ValuesIn(scenes()),
                         [](const auto& info) { return info.param.name; });

// A request for part of the frame: the shared blocks cover `requested` (cut
// by it), and every row of the node's box is asked for over its span, so
// rows outside it take a frame of their own among rows that do not.
struct Request {
  std::string name;
  Box requested;
  deepscenes::Knobs knobs;
  Box imageBox = kFormatBox;  // the flat input's, which the node's box follows
};

void PrintTo(const Request& request, std::ostream* os) { *os << request.name; }

std::vector<Request> requests() {
  // The box grown by the largest kernel reaches beyond the format.
  const deepscenes::Knobs grown = with(aberrationBeyondPad(), {{"expandBBoxToMaxKernelSize", "1"}});
  return {
      {"rowsCutMidBlock", Box(0, 3, deepscenes::kWidth, 22), aberrationBeyondPad()},
      {"separateRowsCutMidBlock", Box(0, 5, deepscenes::kWidth, 17), with(aberrationBeyondPad(), kSeparate)},
      {"spanNarrowerThanTheFormat", Box(4, 0, 31, deepscenes::kHeight), aberrationBeyondPad()},
      {"spanPartlyOutsideTheFormat", Box(-5, -2, 44, 27), grown},
      {"separateSpanPartlyOutside", Box(-9, 6, 13, 33), with(grown, kSeparate)},
      // Every source column the span gathers lies left of the format.
      {"spanAndPaddingLeftOfTheFormat", Box(-40, 1, -12, 25), aberrationBeyondPad(), Box(-40, 0, 40, 30)},
      {"field_rowsCutMidBlock", Box(0, 3, deepscenes::kWidth, 22), with(aberrationBeyondPad(), kField)},
      {"field_spanPartlyOutsideTheFormat", Box(-5, -2, 44, 27), with(grown, kField)},
      {"breathing_rowsCutMidBlock", Box(0, 3, deepscenes::kWidth, 22), with(aberrationBeyondPad(), kBreathing)},
  };
}

// Rows of the node's box over `span`, each from the row engine on `threads`
// threads.
frames::Frame engineRows(ztSorvel& node, const Box& span, const ChannelSet& channels, unsigned threads) {
  const Box box = node.info().box();
  frames::Frame frame(kChannelCount);
  for (Channel z : channels) frame[z].resize(static_cast<std::size_t>(span.w()) * box.h());
  sorvel::parallelFor(box.y(), box.t(), threads, [&](int y) {
    Row row(span.x(), span.r());
    node.engine(y, span.x(), span.r(), channels, row);
    for (Channel z : channels)
      std::copy(row[z] + span.x(), row[z] + span.r(), frame[z].begin() + (y - box.y()) * span.w());
  });
  return frame;
}

frames::Frame referenceRows(ztSorvel& node, const Box& span, const ChannelSet& channels) {
  const Box rows(span.x(), node.info().y(), span.r(), node.info().t());
  return frames::rowByRow(rows, channels,
                          [&](int y, int x, int r, Row& row) { referenceDeepRow(node, y, x, r, channels, row); });
}

class DeepFastPathRequests : public ::testing::TestWithParam<Request> {
 protected:
  deepscenes::MixedSceneNode scene{GetParam().knobs, kFormatBox, true, GetParam().imageBox};
  std::unique_ptr<ztSorvel>& node = scene.node;
};

TEST_P(DeepFastPathRequests, MatchTheReferenceInsideAndOutside) {
  const ChannelSet channels = deepscenes::comparedChannels();
  const Box& requested = GetParam().requested;
  testops::prepare(*node, requested, channels);
  ASSERT_FALSE(node->hasError()) << node->errorMessage();
  Box shared = requested;
  shared.intersect(node->info().box());
  ASSERT_EQ(shared, requested) << "the request must lie inside the node's box";
  const Box span(requested.x(), node->info().y(), requested.r(), node->info().t());
  const frames::Frame plain = referenceRows(*node, span, channels);
  const ztEngineCounters before = node->engineCounters();
  for (unsigned threads : {1u, 7u})
    EXPECT_EQ(frames::firstDifference(plain, engineRows(*node, span, channels, threads), channels, span), "")
        << threads << " threads";
  const DeepRowPaths paths = deepRowsSince(*node, before);
  EXPECT_GT(paths.prepared, 0) << "rows inside the request";
  EXPECT_EQ(paths.stray > 0, span.h() > requested.h()) << "rows outside it";
  EXPECT_EQ(paths.plain, 0);
}

INSTANTIATE_TEST_SUITE_P(Requests, DeepFastPathRequests, ::testing::ValuesIn(requests()),
                         [](const auto& info) { return info.param.name; });

// A deep image whose delivery of a row fails once when asked to.
class FailingDeepImage : public testops::TestDeepImage {
 public:
  FailingDeepImage() : TestDeepImage(kFormatBox, Mask_RGBA, deepscenes::mixedPixel) {}
  void failOnce(int row) { failingRow_ = row; }

 protected:
  bool doDeepEngine(const Box& box, const ChannelSet& channels, DeepPlane& plane) override {
    int row = box.y();
    if (failingRow_.compare_exchange_strong(row, -1)) throw std::runtime_error("deep row unavailable");
    return TestDeepImage::doDeepEngine(box, channels, plane);
  }

 private:
  std::atomic<int> failingRow_{-1};
};

// The failed source row is computed again by the next thread needing it,
// not left for ever half made.
TEST(DeepFastPath, ARowWhoseComputationFailedIsComputedAgain) {
  std::unique_ptr<testops::TestImage> image = deepscenes::flatCompanion();
  FailingDeepImage deep;
  std::unique_ptr<ztSorvel> node = testops::makeSorvel();
  node->connect(0, image.get());
  node->connect(3, &deep);
  for (const auto& [name, value] : deepscenes::blurringKnobs()) testops::setKnob(*node, name, value);
  const ChannelSet channels = deepscenes::comparedChannels();
  testops::prepare(*node, node->info().box(), channels);
  const Box box = node->info().box();
  deep.failOnce(12);
  EXPECT_THROW(engineRows(*node, box, channels, 7), std::runtime_error);
  const ztEngineCounters before = node->engineCounters();
  const frames::Frame again = engineRows(*node, box, channels, 7);
  EXPECT_EQ(frames::firstDifference(referenceRows(*node, box, channels), again, channels, box), "");
  expectOnlyTheOpeningsTables(deepRowsSince(*node, before));
}

// A source row is computed once for the gatherings counted for it, shared
// by them, released after the last and computed again, the same, when asked
// for again; a gathering still holding it keeps it.
TEST(DeepSpreadTable, RowsLiveUntilTheirLastGathering) {
  deepscenes::MixedSceneNode scene(deepscenes::blurringKnobs());
  ztSorvel* node = scene.node.get();
  testops::prepare(*node, node->info().box(), deepscenes::comparedChannels());

  ztDeepSpreadTable table;
  const int pad = node->kernelHalfSize;
  table.prepare({node->defocusSetup(), node->deepDefocusInputs(), Mask_RGBA, kDeepAllSamples, -pad,
                 deepscenes::kWidth + pad},
                0, deepscenes::kHeight);
  table.expectGathering(4, 9);
  table.expectGathering(6, 12);
  const ztDeepSpreadTable::Held first = table.hold(4, 9);
  const ztDeepSpreadTable::Held second = table.hold(6, 12);
  EXPECT_EQ(first[2], second[0]) << "row 6 is shared";
  ASSERT_GT(first[2]->count, 0);
  const std::size_t peak = table.peakBytes();
  EXPECT_GT(peak, 0u);

  table.gathered(4, 9);
  EXPECT_EQ(table.hold(6, 7)[0], second[0]) << "row 6 is kept for the gathering still expected";
  table.gathered(6, 12);
  const ztDeepSpreadTable::Held again = table.hold(6, 7);
  EXPECT_NE(again[0], second[0]) << "row 6 was released and computed anew";
  EXPECT_EQ(again[0]->columns, second[0]->columns);
  EXPECT_EQ(again[0]->fields, second[0]->fields);
  EXPECT_EQ(second[5]->count, table.hold(11, 12)[0]->count) << "a released row held by a gathering stays readable";
  EXPECT_EQ(table.peakBytes(), peak) << "released rows no longer count toward what is held";
}

}  // namespace
