// Conventions of the analysis core (candidates, detection, segmentation), written once.
//
// Matrices are single-channel cv::Mat with rows = image height and columns = image width;
// element (row y, column x) is voxel (x, y, 0) and cv::Point is (x = column, y = row). Small
// integer codes are stored as CV_32F and compared exactly. Resolutions are in pixels per
// micrometre.
#pragma once

namespace Velmora {

// The resolution at which every length and area of the detection and the segmentation has its
// nominal size: their size factors are resolutionX / referenceResolution.
inline constexpr float referenceResolution = 672.0f;  // pixels per micrometre

// The label that marks background in the watershed markers of the finalization and the
// segmentation. Seed labels stay below it; a seed carrying it is erased.
inline constexpr unsigned short backgroundMarker = 20000;

// The double constant the shape measurements and the roundness test use for pi.
inline constexpr double measurementPi = 3.141592653589793;

// Values of the level mask of the threshold descent.
inline constexpr float levelClosed = 0.0f;  // above the level, or in a region too small to analyse
inline constexpr float levelOpen = 1.0f;    // at or below the level, not yet claimed
inline constexpr float levelBasin = 2.0f;   // an analysed basin
inline constexpr float levelRim = 3.0f;     // the claimed rim of an analysed basin

// Values of the candidate marks.
inline constexpr float markBackground = 0.0f;
inline constexpr float markInterior = 2.0f;  // inside a candidate
inline constexpr float markRing = 3.0f;      // the 8-neighbour ring around a candidate interior

}  // namespace Velmora
