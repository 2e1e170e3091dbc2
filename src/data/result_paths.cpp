/*
 * Derives output paths from input paths by plain text operations; the file system is not
 * consulted. ResultFilePath builds on SplitPath, and the segmentation and export variants differ
 * only in the prefix, the same prefixes by which IsResultFileName recognises results.
 */
#include "data/result_paths.h"

namespace Velmora {

PathParts SplitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

std::string FileNameOf(const std::string& path) { return SplitPath(path).fileName; }

std::string ResultFilePath(const std::string& prefix, const std::string& inputPath,
                           const std::optional<std::string>& folder) {
    const PathParts parts = SplitPath(inputPath);
    // An empty folder means two things here: given by the caller it becomes ".", while from the
    // input "/a.tif" it is the root, which the next line turns into "/".
    std::string path = folder ? (folder->empty() ? std::string(".") : *folder) : parts.folder;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(prefix).append(parts.fileName);
    return path;
}

std::string SegmentationResultsPath(const std::string& inputPath,
                                    const std::optional<std::string>& folder) {
    return ResultFilePath(segmentationPrefix, inputPath, folder);
}

std::string ExportImagePath(const std::string& inputPath,
                            const std::optional<std::string>& folder) {
    return ResultFilePath(exportPrefix, inputPath, folder);
}

bool IsResultFileName(const std::string& fileName) {
    return fileName.starts_with(segmentationPrefix) || fileName.starts_with(exportPrefix);
}

std::string QuantitativeOutputPath(const std::string& chosenPath) {
    const std::size_t slash = chosenPath.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = chosenPath.rfind('.');
    // `dot <= nameStart` covers a '.' in a folder name as well as a leading one. In
    // "/data/v1.2/results" the dot is at 8 and the name starts at 11, so ".txt" is appended.
    if (dot == std::string::npos || dot <= nameStart) return chosenPath + ".txt";
    return chosenPath.substr(0, dot) + ".txt";
}

}  // namespace Velmora
