/*
 * Turns failures and analysis outcomes into the texts shown to the user. A caller in a catch block
 * gets a reason from CurrentExceptionReason and hands it to the message function of its operation;
 * those taking both a name and a reason join them through Compose. Warnings about a loaded image
 * come as a list, since one file can earn several. Nothing here logs or keeps state: the strings
 * are returned, and fractions are written with a point whatever the locale.
 */
#include "data/messages.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <new>
#include <opencv2/core.hpp>

#include "data/expected_diameter.h"
#include "data/image_loading.h"
#include "imagelib/calibration.h"
#include "imagelib/image3d.h"

namespace Velmora {

namespace {

// Six significant digits, in the "C" convention whatever the locale.
std::string ShortNumber(double v) {
    // "%g" never groups thousands, so a comma in the text can only be the locale's decimal sign.
    // 0.123456789 becomes "0.123457".
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    std::string s = text;
    for (char& c : s)
        if (c == ',') c = '.';
    return s;
}

// `before` must end with the opening quote, which is closed here: "Cannot process '", "a.tif" and
// "(Unknown error)" give "Cannot process 'a.tif'! (Unknown error)".
std::string Compose(const char* before, const std::string& name, const std::string& reason) {
    return before + name + "'! " + reason;
}

}  // namespace

// `text` goes in unchanged, quotes included, so the result is meant for reading, not for parsing
// back.
std::string LibraryErrorReason(const std::string& text) { return "(Error='" + text + "')"; }

std::string CurrentExceptionReason(bool distinguishOutOfMemory) {
    try {
        // Rethrowing lets the handlers below sort the exception by its type. With no exception
        // being handled, this statement ends the program through std::terminate.
        throw;
    } catch (const tesk::LibException& e) {
        return LibraryErrorReason(e.what());
    } catch (const UnsupportedPixelTypeError&) {
        return unsupportedPixelTypeReason;
    } catch (const std::bad_alloc&) {
        // The flag acts the same here and for OpenCV's memory code below, so the text does not
        // depend on which allocator ran out.
        return distinguishOutOfMemory ? notEnoughMemoryReason : unknownErrorReason;
    } catch (const cv::Exception& e) {
        // OpenCV's own failures (its allocator, a filter's limits) are named, not "unknown";
        // its what() carries a source path and line, so the reason takes the parts a user reads.
        if (e.code == cv::Error::StsNoMem)
            return distinguishOutOfMemory ? notEnoughMemoryReason : unknownErrorReason;
        // Function "resize" with message "bad size" gives "(Error='resize: bad size')"; without a
        // function name the colon is dropped too.
        return LibraryErrorReason(e.func.empty() ? e.err : e.func + ": " + e.err);
    } catch (...) {
        return unknownErrorReason;
    }
}

std::string LoadInputImageMessage(const std::string& path, const std::string& reason) {
    return Compose("Cannot load the input image '", path, reason);
}

std::vector<std::string> InputImageWarnings(const std::string& path, const InputImageNotes& notes) {
    std::vector<std::string> warnings;
    const std::string image = "The input image '" + path + "' has ";
    if (notes.pages > 1)
        warnings.push_back(image + std::to_string(notes.pages) +
                           " pages: only the first page is used!");
    // Independent of the page warning: a file with 3 pages and one NaN pixel gets both. A count of
    // 1 switches the noun and the verb to the singular.
    if (notes.nonFinitePixels > 0) {
        // Shortest exact form, independent of the locale.
        char value[32];
        // std::to_chars writes no terminating null, so the text is bounded by `end`. Passing the
        // float itself keeps 0.1 as "0.1"; widened to double it would show many more digits.
        const auto end = std::to_chars(value, value + sizeof value, notes.replacement).ptr;
        warnings.push_back(image + std::to_string(notes.nonFinitePixels) +
                           (notes.nonFinitePixels == 1 ? " pixel" : " pixels") +
                           " without a finite value (NaN or infinite): " +
                           (notes.nonFinitePixels == 1 ? "it is" : "they are") +
                           " analyzed and shown as " + std::string(value, end) +
                           (notes.anyFinite ? ", the median of the other pixels!"
                                            : ", since no pixel has a finite value!"));
    }
    return warnings;
}

std::vector<std::string> LoadedInputWarnings(const std::string& path,
                                             const InputImageNotes& notes) {
    std::vector<std::string> warnings = InputImageWarnings(path, notes);
    // Nothing thrown in this block leaves the function, so the warnings gathered so far are still
    // returned when the calibration cannot be read.
    try {
        // `r.x` counts pixels per micrometre, hence the division: 0.5 becomes 2000 nm per pixel.
        for (const tesk::RejectedCalibration& r : tesk::ReadCalibration(path).rejected)
            warnings.push_back(ImplausibleCalibrationMessage(
                path, std::string(tesk::CalibrationSourceName(r.source)), 1000.0 / r.x));
    } catch (...) {
        // The image itself was read: its calibration is what the reader made of it.
    }
    return warnings;
}

std::string LoadSegmentationResultsMessage(const std::string& fileName, const std::string& reason) {
    return Compose("Cannot load the segmentation results for '", fileName, reason);
}

std::string SaveSegmentationResultsMessage(const std::string& fileName, const std::string& reason) {
    return Compose("Cannot save the segmentation results for '", fileName, reason);
}

std::string ExportImageResultsMessage(const std::string& fileName, const std::string& reason) {
    return Compose("Cannot export the image results for '", fileName, reason);
}

std::string ExportQuantitativeResultsMessage(const std::string& path, const std::string& reason) {
    return Compose("Cannot export the quantitative results to '", path, reason);
}

std::string ExportSizeSummaryMessage(const std::string& path, const std::string& reason) {
    return Compose("Cannot export the size summary to '", path, reason);
}

std::string WriteRunRecordMessage(const std::string& path, const std::string& reason) {
    return Compose("Cannot write the run record '", path, reason);
}

std::string DumpStagesMessage(const std::string& fileName, const std::string& reason) {
    return Compose("Cannot save the detection stages for '", fileName, reason);
}

std::string ProcessImageMessage(const std::string& path, const std::string& reason) {
    return Compose("Cannot process '", path, reason);
}

std::string NoPixelSizeMessage(const std::string& path) {
    // The two escapes are the UTF-8 bytes of the micro sign, independent of the source encoding.
    // The `m` is no hexadecimal digit, so it ends the second escape.
    return "'" + path + "' defines no pixel size; its measurements are in pixels of 1 \xC2\xB5m";
}

std::string MeasureObjectsMessage(const std::string& reason) {
    // No file is involved, so the text is joined directly instead of through Compose.
    return "Cannot measure the objects! " + reason;
}

namespace {

// Both sources of the expected diameter need a pixel size; `noObjects` says what was missing.
std::string DiameterSourceMessage(DiameterSourceError error, const char* noObjects) {
    if (error == DiameterSourceError::NoPixelSize)
        return "The image at this position defines no pixel size, so a diameter in nm cannot be "
               "known! Set it with Set pixel size... first.";
    if (error == DiameterSourceError::NoObjects) return noObjects;
    // An empty text tells the caller that there is nothing to report.
    return {};
}

}  // namespace

// This function and EstimateDiameterMessage differ only in their text for NoObjects; the one for a
// missing pixel size is shared, so both change together.
std::string SuggestDiameterMessage(DiameterSourceError error) {
    return DiameterSourceMessage(error,
                                 "No objects are labelled at this position! Mark a few typical "
                                 "vesicles with the brush, then suggest again.");
}

std::string EstimateDiameterMessage(DiameterSourceError error) {
    return DiameterSourceMessage(error,
                                 "No objects were found in the image at this position to "
                                 "estimate their diameter from!");
}

std::string ImplausibleCalibrationMessage(const std::string& path, const std::string& source,
                                          double nmPerPixel) {
    // The limits are written into the text by hand and `nmPerPixel` is not tested against them
    // here, so this wording must follow any change of the accepted range.
    return "'" + path + "': the calibration read (" + source + ", " + ShortNumber(nmPerPixel) +
           " nm per pixel) lies outside 0.01 to 1000 nm per pixel and is ignored";
}

std::string AnalysisMessageText(const AnalysisMessage& message, std::uint64_t positionNumber) {
    // The number is printed as given; the caller has already counted from 1.
    const std::string n = std::to_string(positionNumber);
    // Without a default label, a compiler can warn when a new kind has no text; a value outside
    // the enumeration gets an empty string.
    switch (message.kind) {
        case AnalysisMessageKind::UnknownPixelSize:
            return "The position number " + n + " was not analyzed due to an unknown pixel size!";
        case AnalysisMessageKind::MissingSeeds:
            return "The position number " + n + " was not segmented due to missing seeds!";
        case AnalysisMessageKind::DetectionFailed:
            return "Cannot detect exosomes at the position number " + n + "! " + message.reason;
        case AnalysisMessageKind::SegmentationFailed:
            return "Cannot segment exosomes at the position number " + n + "! " + message.reason;
        case AnalysisMessageKind::WorkTooLarge:
            // Only this kind reads the size fields: 0.5, 40000 and 30000 give "at 0.5 nm per
            // pixel, its 40000 x 30000 pixels".
            return "The position number " + n + " was not analyzed: at " +
                   ShortNumber(message.nmPerPixel) + " nm per pixel, its " +
                   std::to_string(message.width) + " x " + std::to_string(message.height) +
                   " pixels are more work than the analysis can finish!";
    }
    return {};
}

}  // namespace Velmora
