/*
 * Loads 8-bit, 16-bit and float gray images into one float image, choosing the reader by the pixel
 * type in the file's header. Only float files can hold NaN or infinity, so only they pass through
 * ReplaceNonFinitePixels.
 */
#include "data/image_loading.h"

#include <algorithm>
#include <cmath>

namespace Velmora {

InputImageNotes ReplaceNonFinitePixels(tesk::Image3d<float>& image) {
    InputImageNotes notes;
    for (float v : image)
        if (!std::isfinite(v)) ++notes.nonFinitePixels;
    // An image with only finite pixels returns here, unchanged and without the cost of a copy.
    if (notes.nonFinitePixels == 0) return notes;
    std::vector<float> finite;
    finite.reserve(image.GetImageSize() - notes.nonFinitePixels);
    for (float v : image)
        if (std::isfinite(v)) finite.push_back(v);
    notes.anyFinite = !finite.empty();
    if (notes.anyFinite) {
        // The lower median: a value of the image itself, the same whatever the order.
        const auto mid = finite.begin() + static_cast<std::ptrdiff_t>((finite.size() - 1) / 2);
        // Reorders only the copy, never the image. For 7, 1, 5, 3 the index is (4 - 1) / 2 = 1,
        // which selects 3.
        std::nth_element(finite.begin(), mid, finite.end());
        notes.replacement = *mid;
    }
    // Without any finite pixel, the replacement is still the initial value from InputImageNotes.
    for (float& v : image)
        if (!std::isfinite(v)) v = notes.replacement;
    return notes;
}

InputImageNotes LoadInputImage(const std::string& path, tesk::Image3d<float>& image) {
    const tesk::ImageFileInfo info = tesk::ReadImageInfo(path);
    InputImageNotes notes;
    switch (const tesk::ImageType type = info.type) {
        case tesk::ImageType::Gray8:
            ReadImageAsFloat<unsigned char>(path, image);
            break;
        case tesk::ImageType::Gray16:
            ReadImageAsFloat<unsigned short>(path, image);
            break;
        case tesk::ImageType::GrayFloat:
            ReadImageAsFloat<float>(path, image);
            notes = ReplaceNonFinitePixels(image);
            break;
        default:
            throw UnsupportedPixelTypeError(path, type);
    }
    // Set after the switch because the float case overwrites the whole of notes.
    notes.pages = info.pages;
    return notes;
}

// Drops the notes, so callers who must report replaced pixels need the other overload.
tesk::Image3d<float> LoadInputImage(const std::string& path) {
    tesk::Image3d<float> image;
    LoadInputImage(path, image);
    return image;
}

tesk::Image3d<unsigned short> MakeEmptyLabels(const tesk::Image3d<float>& image) {
    tesk::Image3d<unsigned short> labels;
    labels.CopyMetadata(image);
    labels.MakeRoom(image.GetWidth(), image.GetHeight(), image.GetDepth());
    return labels;
}

}  // namespace Velmora
