#include "deep/DeepDefocus.h"
#include "node/ztSorvel.h"

using namespace DD::Image;

ztDeepDefocusInputs ztSorvel::deepDefocusInputs() const {
  ztDeepDefocusInputs inputs;
  static_cast<ztDefocusInputs&>(inputs) = defocusInputs();
  inputs.deep = dynamic_cast<DeepOp*>(node_input(kInputDeep));
  return inputs;
}

void ztSorvel::deepDefocus(int y, int x, int r, const ChannelSet& channels, Row& out, int region) {
  deepDefocusRow(defocusSetup(), deepDefocusInputs(), y, x, r, channels, out, region);
}
