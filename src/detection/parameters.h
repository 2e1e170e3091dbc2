// The six analysis parameters, their defaults, and the ranges and decimals the parameters dialog
// and the batch tool accept; beside them the detection options, all off by default.
#pragma once

namespace Velmora {

// Which objects detection looks for: darker or brighter than their surroundings, or both.
enum class ObjectPolarity { Either, Darker, Brighter };

struct AnalysisParameters {
    float edgeContrast = 0.005f;
    float areaFraction = 0.15f;
    float roundnessThreshold = 0.75f;
    float minObjectDiameter = 0.03f;  // micrometres
    float maxRelativeClusterSize = 1.0f;
    float relativeExosomeSize = 1.0f;

    // Options beside the six. With all of them off, detection and segmentation are exactly the
    // routine of the six parameters (see detection/adaptive_detection.h for what each changes).
    float objectDiameterNm = 0.0f;        // expected diameter, nm; 0 = off
    bool estimateObjectDiameter = false;  // estimate the expected diameter from the image
    ObjectPolarity objects = ObjectPolarity::Either;
    float minContrast = 0.0f;        // robust noise units; 0 = no contrast test
    float workingResolution = 0.0f;  // pixels per micrometre; 0 = off (or automatic)
    bool keepBorderObjects = false;
};

struct ParameterRange {
    double min, max;
    int decimals;
};

// Inclusive ranges; 0.1 and 1.9 are the single-precision values widened to double.
inline constexpr ParameterRange kEdgeContrastRange{0.0, 1.0, 4};
inline constexpr ParameterRange kAreaFractionRange{0.0, 1.0, 2};
inline constexpr ParameterRange kRoundnessThresholdRange{0.0, 1.0, 2};
inline constexpr ParameterRange kMaxRelativeClusterSizeRange{double(0.1f), double(1.9f), 2};
inline constexpr ParameterRange kRelativeExosomeSizeRange{double(0.1f), double(1.9f), 2};
inline constexpr ParameterRange kMinObjectDiameterRange{0.0, 0.5, 3};
inline constexpr ParameterRange kObjectDiameterRange{0.0, 5000.0, 1};
inline constexpr ParameterRange kMinContrastRange{0.0, 100.0, 2};
inline constexpr ParameterRange kWorkingResolutionRange{0.0, 100000.0, 1};

// The two steps of the analysis; detection uses every parameter but minObjectDiameter,
// segmentation only that one.
enum class AnalysisStep { Detection, Segmentation };

// Progress steps per detected image.
inline constexpr int stageCount = 5;

}  // namespace Velmora
