#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/CameraOp.h"
#include "host/DeepOp.h"
#include "host/Iop.h"
#include "kernels/ztChannelFloatBuffer.h"
#include "lens/ztLens.h"
#include "node/InputNumbers.h"
#include "node/ztSorvelSettings.h"

struct ztFocalDistanceView;
// What the engines read, complete where the engines' own headers are included.
struct ztDefocusSetup;
struct ztDefocusInputs;
struct ztDeepDefocusInputs;
struct ztFieldBokeh;
enum class ztScatterIsa;
// The defocus engines' state through one opening, the node's alone.
struct ztSorvelEngines;

// What the node's engines hold and have done, for reports and for the tests
// of their paths; the counts of rows run from the node's construction.
struct ztEngineCounters {
  long spreadTableInputRows = 0;  // source rows the flat spread table computed from input 0
  int spreadTableRowsHeld = 0;    // source rows the flat spread table holds now for blocks in flight
  long revealedPixels = 0;        // background pixels made up behind nearer ones at the last opening
  std::size_t idleScratch = 0;    // working rooms kept for the next block, until the node closes
  std::size_t deepTablePeakBytes = 0;
  // Deep rows by the path that made them: the opening's tables, a table of
  // the row's own, the plain per-sample row.
  long deepRowsPrepared = 0, deepRowsStray = 0, deepRowsPlain = 0;
};

// Film back sizes (width, height in mm) of the FilmFormatENUM items; Custom
// has none.
extern const float ztFilmFormats[9][2];

// The depth-of-field defocus node.
class ztSorvel : public DD::Image::Iop {
 public:
  // Handed to the host's registry at load; the registry keeps a pointer to it.
  static DD::Image::Op::Description description;
  // The node's version, 1.4.6: in the hash and on the panel.
  static constexpr int kVersion[3] = {1, 4, 6};
  // The node's inputs by number, also as ztSorvel::kInputImage and so on.
  using enum ztSorvelInput;

  explicit ztSorvel(DD::Image::Node* node);
  ~ztSorvel() override;

  // Lifecycle and identity.
  void _validate(bool for_real) override;
  void _open() override;
  const DD::Image::MetaData::Bundle& _fetchMetaData(const char* key) override;
  void knobs(DD::Image::Knob_Closure& f) override;
  int knob_changed(DD::Image::Knob* k) override;
  bool test_input(int input, DD::Image::Op* op) const override;
  void set_input(int input, DD::Image::Op* op, int inputNumber, int offset) override;
  void append(DD::Image::Hash& hash) override;
  DD::Image::Op* default_input(int input) const override;
  const char* node_help() const override;
  const char* input_label(int input, char* buffer) const override;
  const char* Class() const override;
  void engine(int y, int x, int r, const DD::Image::ChannelSet& channels, DD::Image::Row& out) override;
  void _request(int x, int y, int r, int t, const DD::Image::ChannelSet& channels, int count) override;
  void close() override;

  // Channel rules: what the node reads of its image input and its deep input.
  DD::Image::ChannelSet& in_channels(DD::Image::ChannelSet& set) const;
  DD::Image::ChannelSet& deep_in_channels(DD::Image::ChannelSet& set) const;

  // Focal distance visualization and focus matte.
  void depthVisualization(int y, int x, int r, const DD::Image::ChannelSet& channels, DD::Image::Row& out);
  void getPassValue(const float& blur, const int& region, DD::Image::Channel z, float* value);
  ztFocalDistanceView focalDistanceView() const;

  // Kernels.
  void makeHeroKernel(bool useFormat);
  void warnOfMissingKernelChannels(const DD::Image::Iop& kernelImage);
  void initialize();
  static void initializeKernelsThreaded(unsigned index, unsigned count, void* node);
  void initializeKernel(int i);
  void buildKernel(ztChannelFloatBuffer& kernel, int size, const DD::Image::Channel& z);
  void computeOptimalPadding();
  // The largest blur the frame's depths ask for, in pixels, and the kernel
  // size the padding gives it: input 0's depth (or the deep input) is read
  // once per validation, its inputs open.
  int largestBlur();
  int paddedKernelSize();
  void kernelVisualization(int y, int x, int r, const DD::Image::ChannelSet& channels, DD::Image::Row& out);

  // Flat defocus.
  void defocus(int y, int x, int r, const DD::Image::ChannelSet& channels, DD::Image::Row& out);
  void convole(const int& vignetteX, const int& vignetteY, const int& outX, const int& outY, const int& outR,
               const int& srcX, const int& srcY, const float& blurSize, const unsigned long& sliceIndex,
               const float& weight, float* pixelValues, std::vector<std::vector<float*>>& colourAccum,
               std::vector<std::vector<float*>>& weightAccum, const DD::Image::ChannelSet& channels,
               float& bloomMatte, float& chromaticMatte);
  // What a defocus of the frame reads, as validation and opening left it.
  ztDefocusSetup defocusSetup() const;
  ztFieldBokeh fieldBokeh() const;
  ztDefocusInputs defocusInputs() const;

  // Deep defocus; `region` 0 spreads every sample, 1 those in front of the
  // focal plane, 2 those at or behind it.
  void deepDefocus(int y, int x, int r, const DD::Image::ChannelSet& channels, DD::Image::Row& out, int region);
  ztDeepDefocusInputs deepDefocusInputs() const;
  // Focal distance visualization and focus matte of the deep input.
  void deepDepthVisualization(int y, int x, int r, const DD::Image::ChannelSet& channels, DD::Image::Row& out);

  // What the user typed.
  ztSorvelSettings settings;
  // The lens in effect for the frame, derived from the knobs and a connected
  // camera at every full validation.
  ztLens lens;

  // Render state: written by validation, request and opening only, read by
  // rows without locks.
  ztChannelFloatBuffer heroKernel;
  std::vector<ztChannelFloatBuffer> kernelBank;
  std::vector<float> correctiveSliceDepths;
  bool hasBloomMatte = false;
  bool hasDefocusMatte = false;
  bool hasChromaticMatte = false;
  DD::Image::ChannelSet matteChannels;
  int kernelSize = 256;
  int kernelHalfSize = 128;
  int largestBlurFound = -1;  // -1 until read after a validation

  ztEngineCounters engineCounters() const;
  // The copy of the scatter this node's renders run from the next opening:
  // the widest the machine has unless tests or benchmarks compare them.
  void useScatterIsa(ztScatterIsa isa) { scatterIsa_ = isa; }

 private:
  ztScatterIsa scatterIsa_{};
  std::unique_ptr<ztSorvelEngines> engines_;

  void prepareFlatDefocus();
  void prepareDeepDefocus();
  // The output rows an opening's defocus prepares for.
  DD::Image::Box sharedRows() const;
  // The deep path of a defocusing row, with the front and back integrated
  // together or apart.
  void deepDefocusEngine(int y, int x, int r, const DD::Image::ChannelSet& channels, DD::Image::Row& out);
};
