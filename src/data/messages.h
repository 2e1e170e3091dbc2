// Every text of the warnings and errors that the GUI logs and the batch tool prints, so that the
// two front ends say the same for the same failure. A failure message is "<operation text>!",
// one space, then a parenthesised reason, e.g.
// "Cannot load the input image '/data/a.tif'! (Error='cannot open file')" or
// "Cannot detect exosomes at the position number 1! (Not enough memory)". The reasons below
// carry no leading space: the message adds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Velmora {

struct InputImageNotes;
enum class DiameterSourceError;

// Reasons.
inline constexpr const char* notEnoughMemoryReason = "(Not enough memory)";
inline constexpr const char* unknownErrorReason = "(Unknown error)";
inline constexpr const char* unsupportedPixelTypeReason = "(Unsupported pixel type)";
inline constexpr const char* inconsistentImageSizeReason = "(Inconsistent image size)";
// "(Error='<text>')" with the library exception's text.
std::string LibraryErrorReason(const std::string& text);

// The reason for the exception currently being handled; call it only inside a catch block.
// tesk::LibException (and so FileWriteError) -> LibraryErrorReason(what);
// UnsupportedPixelTypeError -> unsupportedPixelTypeReason; std::bad_alloc ->
// notEnoughMemoryReason when distinguishOutOfMemory, else unknownErrorReason; cv::Exception ->
// LibraryErrorReason("<function>: <message>"), or the memory reason for OpenCV's out-of-memory
// code; anything else -> unknownErrorReason.
std::string CurrentExceptionReason(bool distinguishOutOfMemory);

// "Cannot load the input image '<path>'! <reason>" (the full path).
std::string LoadInputImageMessage(const std::string& path, const std::string& reason);
// Warnings about an input image that loaded (see InputImageNotes), in this order:
// "The input image '<path>' has <n> pages: only the first page is used!" and
// "The input image '<path>' has <n> pixels without a finite value (NaN or infinite): they are
// analyzed and shown as <v>, the median of the other pixels!" (or "... shown as 0, since no
// pixel has a finite value!"). None for a one-page file without such pixels.
std::vector<std::string> InputImageWarnings(const std::string& path, const InputImageNotes& notes);
// InputImageWarnings, then one ImplausibleCalibrationMessage for each calibration of the file
// at `path` passed over as implausible: what both front ends say after loading an input image.
std::vector<std::string> LoadedInputWarnings(const std::string& path, const InputImageNotes& notes);
// "Cannot load the segmentation results for '<name>'! <reason>" (the input's file name).
std::string LoadSegmentationResultsMessage(const std::string& fileName, const std::string& reason);
// "Cannot save the segmentation results for '<name>'! <reason>".
std::string SaveSegmentationResultsMessage(const std::string& fileName, const std::string& reason);
// "Cannot export the image results for '<name>'! <reason>".
std::string ExportImageResultsMessage(const std::string& fileName, const std::string& reason);
// "Cannot export the quantitative results to '<path>'! <reason>" (the output file's path): a
// failed table write is reported instead of being lost silently.
std::string ExportQuantitativeResultsMessage(const std::string& path, const std::string& reason);
// "Cannot export the size summary to '<path>'! <reason>".
std::string ExportSizeSummaryMessage(const std::string& path, const std::string& reason);
// "Cannot write the run record '<path>'! <reason>": the table was written, its record not.
std::string WriteRunRecordMessage(const std::string& path, const std::string& reason);
// "Cannot save the detection stages for '<name>'! <reason>" (the input's file name).
std::string DumpStagesMessage(const std::string& fileName, const std::string& reason);
// "Cannot process '<path>'! <reason>": a failure outside every step named above.
std::string ProcessImageMessage(const std::string& path, const std::string& reason);
// "'<path>' defines no pixel size; its measurements are in pixels of 1 µm": a table lists an
// image measured without a calibration.
std::string NoPixelSizeMessage(const std::string& path);
// "'<path>': the calibration read (<source>, <nm> nm per pixel) lies outside 0.01 to 1000 nm
// per pixel and is ignored".
std::string ImplausibleCalibrationMessage(const std::string& path, const std::string& source,
                                          double nmPerPixel);

// "Cannot measure the objects! <reason>": the size-distribution window could not measure the
// labels it shows.
std::string MeasureObjectsMessage(const std::string& reason);

// Why the parameters dialog cannot fill the expected diameter of the current position:
// "Suggest from labels" -> "No objects are labelled at this position! Mark a few typical
// vesicles with the brush, then suggest again.", "Estimate" -> "No objects were found in the
// image at this position to estimate their diameter from!", and for both "The image at this
// position defines no pixel size, so a diameter in nm cannot be known! Set it with Set pixel
// size... first." Empty for DiameterSourceError::None.
std::string SuggestDiameterMessage(DiameterSourceError error);
std::string EstimateDiameterMessage(DiameterSourceError error);

// ---- messages of the analysis of one position (positions are numbered from 1) ----

enum class MessageLevel { Warning, Error };

enum class AnalysisMessageKind {
    UnknownPixelSize,    // warning: nothing ran
    MissingSeeds,        // warning: segmentation skipped, nothing to grow
    DetectionFailed,     // error, with a reason
    SegmentationFailed,  // error, with a reason
    WorkTooLarge,        // warning: nothing ran; the pixel size and image size say why
};

// One message of an analysis. Its text names the position number, which only the caller knows
// (the batch tool counts the images loaded before it, in input order), hence kept apart.
struct AnalysisMessage {
    MessageLevel level;
    AnalysisMessageKind kind;
    std::string reason;  // failures only: CurrentExceptionReason(true)
    double nmPerPixel = 0.0;             // WorkTooLarge only
    std::size_t width = 0, height = 0;   // WorkTooLarge only
    friend bool operator==(const AnalysisMessage&, const AnalysisMessage&) = default;
};

// "The position number <n> was not analyzed due to an unknown pixel size!",
// "The position number <n> was not segmented due to missing seeds!",
// "Cannot detect exosomes at the position number <n>! <reason>" or
// "Cannot segment exosomes at the position number <n>! <reason>" or
// "The position number <n> was not analyzed: at <nm> nm per pixel, its <w> x <h> pixels are
// more work than the analysis can finish!".
std::string AnalysisMessageText(const AnalysisMessage& message, std::uint64_t positionNumber);

}  // namespace Velmora
