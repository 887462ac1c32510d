#pragma once

#include "host/Channel.h"
#include "host/ChannelSet.h"
#include "host/MetaData.h"
#include "lens/Enumerations.h"

// Every knob value of a ztSorvel node: what the user typed, written by the
// knobs and never by an input. What a frame uses (the node's lens, slice
// depths and kernel sizes) is derived from them at validation; only
// hasDeepInput and processChannels are set by validation and the request.
struct ztSorvelSettings {
  float focalPlane = 100.0f;
  float focusRegionSize = 1.0f;
  DD::Image::Channel defocusMatteChannel = DD::Image::Chan_Black;
  int max_kernelsize = 256;
  float multiplier = 1.0f;
  float frontmultiplier = 1.0f;
  float backmultiplier = 1.0f;
  int kernelType = kKernelCircular;
  float kAspectRatio = 1.0f;
  int kNumSides = 6;
  float kCurvature = 0.1f;
  float kRotation = 0.0f;
  float kSphAbb = 0.0f;
  float kChrAbb = 0.0f;
  DD::Image::Channel chromicAberrationMatteChannel = DD::Image::Chan_Black;
  DD::Image::Channel missingKernelChannel = DD::Image::Chan_Black;
  float kSoftness = 0.1f;
  float focalLength = 35.0f;
  float fStop = 6.0f;
  bool realWorldLens = false;
  int outputType = kDefocusedImage;
  int focusRegionFalloff = kFalloffLinear;
  float kChrAbbOff[3] = {0.6f, 1.0f, 1.0f};
  int focusOutput = kFocusBoth;
  int worldScale = kScaleCm;
  float worldScaleMultiplier = 1.0f;
  int filmFormat = kFilm35mm;
  int depthStyle = kDepthReal;
  int correctiveSlices = 10;
  bool overrideNearAndFarForSlices = false;
  float depthSlicesNearAndFar[2] = {0.0f, 0.0f};
  float bloom = 0.0f;
  float bloomCurvature = 2.0f;
  float bloomThreshold = 0.7f;
  DD::Image::Channel bloomMatteChannel = DD::Image::Chan_Black;
  float apertureWidth = 22.0f;
  float apertureHeight = 16.0f;

  bool normalizeVisualization = true;
  bool integrateFrontAndBackSeperately = false;
  bool hasDeepInput = false;
  bool expandBBoxToMaxKernelSize = false;
  bool revealBackground = false;
  bool lensEdges = false;
  // Bokeh across the field (cat's eyes and swirl), off while kCatEye is 0.
  float kCatEye = 0.0f;
  float kCatEyeOnset = 0.0f;
  float kCatEyeSize = 1.0f;
  float kSwirl = 0.0f;
  bool kCatEyeDarken = false;
  float kOpticalCentre[2] = {0.0f, 0.0f};
  bool kFieldGrid = false;
  float kBreathing = 0.0f;  // focus breathing, off while 0
  DD::Image::Channel depthChannel = DD::Image::Chan_Z;
  DD::Image::ChannelSet sorvelChannels = DD::Image::Mask_RGBA;
  DD::Image::ChannelSet processChannels = DD::Image::Mask_RGBA;
  DD::Image::MetaData::Bundle metadata;
};
