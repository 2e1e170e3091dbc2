// Reading input micrographs (8-bit, 16-bit or float grey TIFF) as float images, the same way
// for the GUI and the batch tool.
#pragma once

#include <stdexcept>
#include <string>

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

// Reads any accepted input image into `image` (which may be reused as a buffer between files),
// choosing ReadImageAsFloat<T> from the stored pixel type. Throws UnsupportedPixelTypeError for
// any other type, tesk::LibException for unreadable files and std::bad_alloc.
void LoadInputImage(const std::string& path, tesk::Image3d<float>& image);
tesk::Image3d<float> LoadInputImage(const std::string& path);

// The empty label image of a position: size, offset, resolution and description of `image`,
// every voxel 0.
tesk::Image3d<unsigned short> MakeEmptyLabels(const tesk::Image3d<float>& image);

}  // namespace Velmora
