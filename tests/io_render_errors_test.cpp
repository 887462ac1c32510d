/*
 * Checks that an exception thrown while one image row is computed leaves renderRows with its
 * message unchanged, however many threads share the work.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "TestOps.h"
#include "render/RenderDriver.h"

using namespace DD::Image;

namespace {

// An image whose row `failing` cannot be computed.
class FailingRowImage : public testops::TestImage {
 public:
  explicit FailingRowImage(int failing)
      : TestImage(Format(16, 64), Mask_RGB, testops::constant({{Chan_Red, 1.0f}})), failing_(failing) {}
  void engine(int y, int x, int r, const ChannelSet& channels, Row& out) override {
    if (y == failing_) throw std::runtime_error("cannot read row " + std::to_string(y));
    TestImage::engine(y, x, r, channels, out);
  }

 private:
  const int failing_;
};

}  // namespace

TEST(IoRenderDriver, ARowErrorReachesTheCallerTheSameAtEveryThreadCount) {
  for (unsigned threads : {1u, 2u, 7u, 16u}) {
    SCOPED_TRACE(threads);
    // Row 37 lies inside the 64 rows of the format, so a full render has to ask for it.
    FailingRowImage image(37);
    testops::prepare(image, image.info().box(), Mask_RGB);
    try {
      sorvel::renderRows(image, {{Chan_Red, "R"}}, threads);
      // Reached when renderRows returns normally, which would mean that the row's error was
      // swallowed and an incomplete frame passed off as finished.
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "cannot read row 37");
    }
  }
}
