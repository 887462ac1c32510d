/*
 * Draws the focal distance view row by row: the node gathers its lens, view settings and the row's
 * depths, and free functions compute the result. Requested colour channels are painted and the
 * other channels are copied from the input.
 */
#include "lens/FocalDistanceVisualization.h"
#include "defocus/CopyInputRow.h"
#include "node/ztSorvel.h"

using namespace DD::Image;

ztFocalDistanceView ztSorvel::focalDistanceView() const {
  return {settings.outputType, settings.normalizeVisualization, kernelSize};
}

void ztSorvel::depthVisualization(int y, int x, int r, const ChannelSet& channels, Row& out) {
  Row depthRow(x, r);
  depthRow.get(input0(), y, x, r, ChannelSet(settings.depthChannel));

  ChannelSet colour = Mask_RGB;
  colour &= channels;
  ChannelSet passThrough = channels;
  passThrough -= colour;

  // Indexed by channel number; a colour that was not requested keeps its null pointer.
  float* colourRows[Chan_Blue + 1] = {};
  foreach (z, colour) colourRows[z] = out.writable(z);
  focalDistanceRow(lens, focalDistanceView(), depthRow[settings.depthChannel], x, r, colour, colourRows);
  copyInputRow(input0(), y, x, r, passThrough, out);
}

void ztSorvel::getPassValue(const float& blur, const int& region, Channel z, float* value) {
  focalDistancePassValue(focalDistanceView(), blur, region, z, value);
}
