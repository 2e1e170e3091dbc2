/*
 * Moves 16-bit label images between memory and disk. Loading tests the file's presence, then its
 * stored pixel type, and only then reads the voxels and compares sizes, so the caller's labels
 * change in one final copy. Saving writes the caller's image itself unless calibration alters its
 * description; then an altered copy is written.
 */
#include "data/label_files.h"

#include "imagelib/calibration.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "data/messages.h"
#include "data/safe_file.h"
#include "imagelib/tesk.h"

namespace Velmora {

std::string LabelFileReason(LabelFileStatus status) {
    switch (status) {
        case LabelFileStatus::UnsupportedPixelType:
            return unsupportedPixelTypeReason;
        case LabelFileStatus::InconsistentSize:
            return inconsistentImageSizeReason;
        default:
            return {};
    }
}

LabelFileStatus LoadLabelFile(const std::string& path, tesk::Image3d<unsigned short>& labels,
                              tesk::Image3d<unsigned short>* buffer,
                              tesk::Resolution* fileResolution) {
    // With `ec` the query does not throw: a path whose status cannot be read counts as Missing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(path), ec))
        return LabelFileStatus::Missing;
    if (tesk::ReadImageType(path) != tesk::ImageType::Gray16)
        return LabelFileStatus::UnsupportedPixelType;
    tesk::Image3d<unsigned short> local;
    tesk::Image3d<unsigned short>& read = buffer ? *buffer : local;
    // Label numbers are values, not brightness: a file stored as "white is zero" keeps them.
    read.ReadImage(path, tesk::WhiteIsZero::Keep);
    // By now a given `buffer` holds the rejected file's voxels.
    if (read.GetSize() != labels.GetSize()) return LabelFileStatus::InconsistentSize;
    std::copy(read.begin(), read.end(), labels.begin());
    if (fileResolution) *fileResolution = read.GetResolution();
    return LabelFileStatus::Loaded;
}

void SaveLabelFile(const std::string& path, const tesk::Image3d<unsigned short>& labels) {
    // This probe receives only metadata, so the description can be compared before any voxels are
    // copied.
    tesk::Image3d<unsigned short> calibrated;
    calibrated.CopyMetadata(labels);
    tesk::SetImageJCalibration(calibrated);
    if (calibrated.GetDescription() == labels.GetDescription()) {
        SaveImageSafely(path, labels);
        return;
    }
    calibrated = labels;  // only the description differs
    // The assignment brought back the old description, so it is set again.
    tesk::SetImageJCalibration(calibrated);
    SaveImageSafely(path, calibrated);
}

std::uint64_t CountLabels(const tesk::Image3d<unsigned short>& labels) {
    // One flag per 16-bit value keeps every index in range; voxels 5, 5, 0, 9 count as 2.
    std::vector<bool> seen(65536, false);
    std::uint64_t count = 0;
    for (unsigned short v : labels) {
        if (v != 0 && !seen[v]) {
            seen[v] = true;
            ++count;
        }
    }
    return count;
}

}  // namespace Velmora
