// Label images on disk ("seg_" files): 16-bit grey TIFF, one per position, and the count of
// objects in a label image.
#pragma once

#include <cstdint>
#include <string>

#include "imagelib/image3d.h"

namespace Velmora {

// What LoadLabelFile made of a file.
enum class LabelFileStatus {
    Loaded,                // accepted: the label values were replaced
    Missing,               // no regular file at the path: skip silently
    UnsupportedPixelType,  // not unsigned 16-bit grey
    InconsistentSize,      // width, height or depth differ from the label image
};

// The message reason of a rejection (unsupportedPixelTypeReason or
// inconsistentImageSizeReason); empty for Loaded and Missing.
std::string LabelFileReason(LabelFileStatus status);

// Loads the label values of the file at `path` into `labels` when the file exists, is stored as
// unsigned 16-bit grey and has the size of `labels`; otherwise `labels` is untouched. Only the
// voxel values change: size, offset, resolution and description of `labels` stay. `buffer`,
// when given, is used as the reading buffer (to reuse its memory across positions). Library
// failures (unreadable file) propagate as tesk::LibException, std::bad_alloc when memory runs
// out; `labels` is untouched then as well. `fileResolution`, when given, receives the
// calibration the file carries when it is loaded (source None when it carries none).
LabelFileStatus LoadLabelFile(const std::string& path, tesk::Image3d<unsigned short>& labels,
                              tesk::Image3d<unsigned short>* buffer = nullptr,
                              tesk::Resolution* fileResolution = nullptr);

// Writes `labels` as a 16-bit grey TIFF with its resolution and description, safely (see
// WriteFileSafely): a failed save leaves an existing file intact. Throws tesk::LibException.
void SaveLabelFile(const std::string& path, const tesk::Image3d<unsigned short>& labels);

// The number of distinct non-zero label values in `labels` (0 for an empty image).
std::uint64_t CountLabels(const tesk::Image3d<unsigned short>& labels);

}  // namespace Velmora
