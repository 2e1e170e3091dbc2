// Where the expected object diameter of the parameters dialog can come from besides typing it:
// the objects a user has labelled on a position (three vesicles marked with the brush), or an
// estimate from the image itself, the same one the batch tool makes for --object-diameter=auto.
#pragma once

#include <cstddef>

#include "detection/parameters.h"
#include "imagelib/image3d.h"

namespace Velmora {

enum class DiameterSourceError {
    None,
    NoPixelSize,  // the image defines no usable pixel size: nanometres cannot be known
    NoObjects,    // nothing is labelled, or the estimate finds no object
};

struct DiameterSuggestion {
    DiameterSourceError error = DiameterSourceError::None;
    double diameterNm = 0.0;  // valid when error is None
    std::size_t objects = 0;  // the labelled objects measured (from labels only)
};

// The median equivalent diameter, in nm, of the objects in `labels` (the 8-connected objects
// the quantitative table measures, with the labels' pixel size, which must be known as must
// the image's). An even count takes the
// mean of the two middle diameters.
DiameterSuggestion SuggestDiameterFromLabels(const tesk::Image3d<float>& image,
                                             const tesk::Image3d<unsigned short>& labels);

// The typical object diameter of `image` in nm for the given polarity: the granulometry
// estimate of detection/size_estimate converted with the image's pixel size, exactly as an
// analysis with the estimate option converts it.
DiameterSuggestion EstimateDiameterOfImage(const tesk::Image3d<float>& image,
                                           ObjectPolarity objects);

}  // namespace Velmora
