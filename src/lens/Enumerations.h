/*
 * Numbers the choices that the lens and kernel code store and compare as plain ints, so inserting
 * or reordering an item changes what existing values select.
 */
#pragma once

// Item indices of the node's enumeration knobs, as every subsystem reads them.
enum OutputTypeENUM { kDefocusedImage = 0, kLensBloom, kFocalDistanceVisualization, kFilterShape, kFocusMatte };
enum FocusTypeENUM { kFocusBoth = 0, kFocusFront, kFocusBack };
// With kDepthInverse, a channel value of 0.01 means depth 100.
enum DepthStyleENUM { kDepthReal = 0, kDepthInverse };
enum FalloffTypeENUM { kFalloffLinear = 0, kFalloffQuadratic };
enum WorldScaleENUM { kScaleMm = 0, kScaleCm, kScaleM, kScaleInches, kScaleFeet };
enum FilmFormatENUM {
  kFilm35mm = 0,
  kFilmAcademy,
  kFilmAnamorphic,
  kFilmSuper35,
  kFilmVistaVision,
  kFilm16mm,
  kFilmSuper16,
  kFilmAPSC,
  kFilmFourThirds,
  kFilmCustom
};
enum KernelTypeENUM { kKernelInput = 0, kKernelCircular, kKernelBlades };
