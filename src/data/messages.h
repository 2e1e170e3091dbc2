// The texts of the file error messages, shared by the GUI (which logs them at error level) and
// the batch tool. A message is "<operation text> <reason>", e.g.
// "Cannot load the input image '/data/a.tif'! (Error='cannot open file')".
#pragma once

#include <string>

namespace Velmora {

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
// notEnoughMemoryReason when distinguishOutOfMemory, else unknownErrorReason; anything else ->
// unknownErrorReason.
std::string CurrentExceptionReason(bool distinguishOutOfMemory);

// "Cannot load the input image '<path>'! <reason>" (the full path).
std::string LoadInputImageMessage(const std::string& path, const std::string& reason);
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

}  // namespace Velmora
