#include "data/image_loading.h"

namespace Velmora {

void LoadInputImage(const std::string& path, tesk::Image3d<float>& image) {
    switch (const tesk::ImageType type = tesk::ReadImageType(path)) {
        case tesk::ImageType::Gray8:
            ReadImageAsFloat<unsigned char>(path, image);
            break;
        case tesk::ImageType::Gray16:
            ReadImageAsFloat<unsigned short>(path, image);
            break;
        case tesk::ImageType::GrayFloat:
            ReadImageAsFloat<float>(path, image);
            break;
        default:
            throw UnsupportedPixelTypeError(path, type);
    }
}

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
