// Reading input micrographs (8-bit, 16-bit or float grey TIFF) as float images, the same way
// for the GUI and the batch tool.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "imagelib/tesk.h"

namespace Velmora {

// Thrown by LoadInputImage when the file's stored pixel type is none of the three accepted
// grey types (colour, signed, 64-bit, ...). Deliberately not a tesk::LibException, so callers
// can report it with its own reason.
class UnsupportedPixelTypeError : public std::runtime_error {
  public:
    UnsupportedPixelTypeError(const std::string& path, tesk::ImageType type)
        : std::runtime_error("unsupported pixel type: " + path), type_(type) {}
    tesk::ImageType Type() const { return type_; }

  private:
    tesk::ImageType type_;
};

// Reads the file at `path`, whose stored pixel type is T (unsigned char, unsigned short or
// float), and converts it voxel by voxel, without scaling, into `image`: size, offset,
// resolution (with its defined flag) and description come from the file. Library failures
// propagate.
template <class T>
void ReadImageAsFloat(const std::string& path, tesk::Image3d<float>& image) {
    tesk::Image3d<T> read;
    read.ReadImage(path);
    image.CopyMetadata(read);
    image.MakeRoom(read.GetWidth(), read.GetHeight(), read.GetDepth());
    const T* src = read.begin();
    for (float& v : image) v = static_cast<float>(*src++);
}

// What loading did to an input image beyond converting it, for the user to be told
// (InputImageWarnings).
struct InputImageNotes {
    std::uint32_t pages = 1;              // pages in the file; only the first is read
    std::uint64_t nonFinitePixels = 0;    // NaN or infinite pixels, replaced by `replacement`
    float replacement = 0.0f;             // the median of the finite pixels (0 if there are none)
    bool anyFinite = true;                // whether there were finite pixels to take it from
};

// Reads any accepted input image into `image` (which may be reused as a buffer between files),
// choosing ReadImageAsFloat<T> from the stored pixel type. Throws UnsupportedPixelTypeError for
// any other type, tesk::LibException for unreadable files and std::bad_alloc.
// Pixels that are NaN or infinite (float files) would become objects or skew every filter
// around them; they get the median of the finite pixels instead, in the one image that is
// analysed and shown, so measurements and display agree.
InputImageNotes LoadInputImage(const std::string& path, tesk::Image3d<float>& image);
tesk::Image3d<float> LoadInputImage(const std::string& path);

// Replaces the NaN and infinite voxels of `image` by the lower median of its finite voxels (0
// when none is finite); returns how many were replaced and by what (pages left at 1).
InputImageNotes ReplaceNonFinitePixels(tesk::Image3d<float>& image);

// The empty label image of a position: size, offset, resolution and description of `image`,
// every voxel 0.
tesk::Image3d<unsigned short> MakeEmptyLabels(const tesk::Image3d<float>& image);

}  // namespace Velmora
