// Texts of the warnings and errors of the detection and segmentation commands, shared by the GUI
// and the batch tool. Positions are numbered from 1.
#pragma once

#include <cstdint>
#include <string>

namespace Velmora {

inline std::string MissingSeedsMessage(std::uint64_t positionNumber) {
    return "The position number " + std::to_string(positionNumber) +
           " was not segmented due to missing seeds!";
}

// Detection and segmentation scale every length with the pixel size; without it they cannot run.
inline std::string UnknownPixelSizeMessage(std::uint64_t positionNumber) {
    return "The position number " + std::to_string(positionNumber) +
           " was not analyzed due to an unknown pixel size!";
}

enum class AnalysisKind { Detection, Segmentation };

// "Cannot detect exosomes at the position number 3!" followed by a reason such as
// " (Error='...')", " (Not enough memory)" or " (Unknown error)".
inline std::string AnalysisFailedMessage(AnalysisKind kind, std::uint64_t positionNumber,
                                         const std::string& reason) {
    return std::string(kind == AnalysisKind::Detection ? "Cannot detect" : "Cannot segment") +
           " exosomes at the position number " + std::to_string(positionNumber) + "!" + reason;
}

// Whether an image's resolution can scale the analysis: defined, finite and positive.
inline bool HasUsablePixelSize(bool defined, float resolutionX) {
    return defined && resolutionX > 0.0f && resolutionX < 1e30f;
}

}  // namespace Velmora
