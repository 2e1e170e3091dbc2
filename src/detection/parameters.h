// The six analysis parameters, their defaults, and the ranges and decimals the parameters dialog
// and the batch tool accept.
#pragma once

namespace Velmora {

struct AnalysisParameters {
    float edgeContrast = 0.005f;
    float areaFraction = 0.15f;
    float roundnessThreshold = 0.75f;
    float minObjectDiameter = 0.03f;  // micrometres
    float maxRelativeClusterSize = 1.0f;
    float relativeExosomeSize = 1.0f;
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

// Progress steps per detected image.
inline constexpr int stageCount = 5;

}  // namespace Velmora
