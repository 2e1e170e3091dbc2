// Names of the files written next to an input image or into a chosen folder: "seg_" + input
// file name for label images, "export_" + input file name for colour overlays, and the output
// path of the quantitative table. Paths are UTF-8 byte strings split at '/'.
#pragma once

#include <optional>
#include <string>

namespace Velmora {

inline constexpr const char* segmentationPrefix = "seg_";
inline constexpr const char* exportPrefix = "export_";

// folder = the text before the last '/', fileName = the text after it. A path without any '/'
// lies in the current folder ".", so results of a relative "a.tif" go to "./seg_a.tif" rather
// than to the root. "/a.tif" has the folder "" (the root).
struct PathParts {
    std::string folder;
    std::string fileName;
};
PathParts SplitPath(const std::string& path);

// The text after the last '/' (the whole path when there is none): the name messages show.
std::string FileNameOf(const std::string& path);

// folder + '/' + prefix + file name of inputPath, the folder being `folder` when given and the
// input's folder otherwise. A folder that already ends in '/' gets no second one.
std::string ResultFilePath(const std::string& prefix, const std::string& inputPath,
                           const std::optional<std::string>& folder);
std::string SegmentationResultsPath(const std::string& inputPath,
                                    const std::optional<std::string>& folder);
std::string ExportImagePath(const std::string& inputPath, const std::optional<std::string>& folder);

// Whether a file name (no folder) is one of the program's own outputs, "seg_..." or
// "export_...": such files are results, never input micrographs.
bool IsResultFileName(const std::string& fileName);

// The chosen path up to (not including) the last '.' of its file name, followed by ".txt":
// "r.csv" -> "r.txt", "r.txt" stays. Only the file-name part counts, so "/data/v1.2/results"
// gets ".txt" appended, as does any name without a '.'; a leading '.' (".results") marks a
// hidden file, not an extension.
std::string QuantitativeOutputPath(const std::string& chosenPath);

}  // namespace Velmora
