// The reproducibility record written beside every quantitative table:
// "<table name without its extension>.velmora.json", UTF-8 JSON with the program and version,
// the creation time, the analysis parameters by name, every image of the table (size, pixel
// size and where it came from, object count, where its labels came from) and a methods
// paragraph a user can paste into a paper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "detection/adaptive_detection.h"
#include "detection/parameters.h"
#include "imagelib/image3d.h"

namespace Velmora {

// Where the labels of a position came from: nothing yet, detection, or a "seg_" file.
enum class LabelOrigin { None, Detected, Loaded };

// What happened to one position's labels, kept beside them in the position store. Detection
// and loading start a new history; segmentation grows the labels without changing their
// origin; `edited` tells that a hand edit followed. `revision` changes with every change of
// the labels, so that views of derived data (the size distribution) know when to measure again.
//
// Beside it, how the labels were analysed: the parameters the detection and the segmentation
// that made them ran with, and what the detection options reported (the expected diameter
// estimated from the image; with keepBorderObjects, the labels cut by the border after
// segmentation). A detection starts them afresh, a load clears them.
struct LabelProvenance {
    LabelOrigin origin = LabelOrigin::None;
    bool segmented = false;
    bool edited = false;
    std::uint64_t revision = 0;

    std::optional<AnalysisParameters> detectedWith;
    std::optional<AnalysisParameters> segmentedWith;
    double estimatedDiameterNm = 0.0;  // 0 = not estimated
    bool borderObjectsFlagged = false;
    std::vector<unsigned short> borderObjects;
};

enum class LabelChange { Detected, Loaded, Segmented, Edited };
void ApplyLabelChange(LabelProvenance& history, LabelChange change);

// Notes that `step` ran with `parameters`, reported `report` and replaced the labels; called
// after ApplyLabelChange of that step, by both front ends alike.
void NoteAnalysis(LabelProvenance& history, AnalysisStep step, const AnalysisParameters& parameters,
                  const DetectionReport& report);

// The record's word for a history: "edited" once edited by hand, else "detected", "loaded"
// or "none".
std::string_view LabelsName(const LabelProvenance& history);

// One named setting of the analysis: its name in the record, its value as a JSON literal (a
// number or a string), the words of the methods paragraph ("edge contrast 0.005") and the
// step that uses it.
struct RecordParameter {
    std::string name;
    std::string json;
    std::string prose;
    AnalysisStep step;
};

// The six analysis parameters by their names ("edgeContrast", ..., "relativeExosomeSize"),
// each value the shortest decimal that reads back as the same float. Detection options added
// later append their entries here, so that the record and the methods paragraph name them.
std::vector<RecordParameter> AnalysisParameterEntries(const AnalysisParameters& parameters);

// One image of the table.
struct RecordImage {
    std::string file;  // the path as in the table
    std::size_t width = 0, height = 0;
    double pixelSizeNmX = 0.0, pixelSizeNmY = 0.0;
    std::string calibration;  // "imagej", "amt", "tiff-tags", "fei", "zeiss", "set-by-user", "none", ...
    std::size_t objects = 0;  // rows of the table
    // Where the labels came from and how they were analysed (the parameters per step, the
    // estimated diameter, the objects cut by the border).
    LabelProvenance labels;
};

// Where the pixel size of `image` came from: "imagej", "amt", "fei", "zeiss", "tiff-tags",
// "set-by-user", or "none" for an image without a pixel size.
std::string CalibrationName(const tesk::Image3d<float>& image);

// An image of the table: `file` as in the table, the size and pixel size (nm, from the
// resolution the measurements use) of `image`, its object count and its labels' history with
// their analysis.
RecordImage MakeRecordImage(const std::string& file, const tesk::Image3d<float>& image,
                            std::size_t objects, const LabelProvenance& labels);

// Each image lists the parameters its own detection and segmentation ran with
// ("detectionParameters", "segmentationParameters"), so a record stays true when they changed
// between positions; "parameters" are those of the run (the batch tool's options, or the
// program's settings when the table was written).
struct RunRecord {
    std::string version;  // "0.1.0" or "0.1.0 (revision 1a2b3c4)"
    std::string created;  // ISO 8601 with offset
    std::string table;    // the table's file name
    AnalysisParameters parameters;
    std::vector<RecordImage> images;
};

// The record's path for a table: "results.txt" -> "results.velmora.json"; only the file-name
// part counts for the extension, as for the table itself.
std::string RunRecordPath(const std::string& tablePath);

// The project version with the source revision when the build knew it.
std::string ProgramVersion();

// `t` in local time as "2026-12-18T19:26:19+01:00".
std::string FormatIso8601(std::time_t t);

// `text` as a JSON string literal with its quotes: quote, backslash and control characters
// escaped; bytes that are not valid UTF-8 become U+FFFD, so the file is always valid UTF-8.
std::string JsonString(std::string_view text);

// The paragraph of the "methods" field. A step's parameters are named when every image that
// ran it ran it with the same ones; otherwise the paragraph refers to the images' lists.
std::string MethodsParagraph(const RunRecord& record);

// The whole JSON document, ending in "\n".
std::string BuildRunRecordJson(const RunRecord& record);

// Writes the record to `path` safely. Throws FileWriteError when it cannot be written.
void WriteRunRecord(const std::string& path, const RunRecord& record);

}  // namespace Velmora
