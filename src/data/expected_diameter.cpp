/*
 * Suggests an object diameter in nanometres, either from labelled objects or from the image alone.
 * Both ways first check the pixel size, without which no length can be converted, and report
 * failure through the error field of the result.
 */
#include "data/expected_diameter.h"

#include <algorithm>
#include <vector>

#include "data/position_analysis.h"
#include "data/quantitative.h"
#include "data/size_summary.h"
#include "detection/adaptive_detection.h"

namespace Velmora {

DiameterSuggestion SuggestDiameterFromLabels(const tesk::Image3d<float>& image,
                                             const tesk::Image3d<unsigned short>& labels) {
    // The label image carries the position's pixel size beside the image (the table measures
    // with it); both must know it.
    if (!HasUsablePixelSize(image.GetResolution()) || !HasUsablePixelSize(labels.GetResolution()))
        return {DiameterSourceError::NoPixelSize};
    std::vector<double> diameters;
    for (const MeasuredObject& o : MeasureObjectsNm(labels))
        diameters.push_back(o.nm.equivalentDiameter);
    if (diameters.empty()) return {DiameterSourceError::NoObjects};
    std::sort(diameters.begin(), diameters.end());
    // The median keeps one odd object from dominating: 80, 100, 120 and 300 nm give 110, where the
    // mean would be 150.
    return {DiameterSourceError::None, Quantile(diameters, 0.5), diameters.size()};
}

DiameterSuggestion EstimateDiameterOfImage(const tesk::Image3d<float>& image,
                                           ObjectPolarity objects) {
    const tesk::Resolution r = image.GetResolution();
    if (!HasUsablePixelSize(r)) return {DiameterSourceError::NoPixelSize};
    AnalysisParameters p;
    // Only the estimate option and the polarity are set; the other parameters keep their defaults.
    p.estimateObjectDiameter = true;
    p.objects = objects;
    const float nm = ExpectedDiameterNm(image, p, r.x);
    // Written as a negation so that NaN counts as no object too.
    if (!(nm > 0.0f)) return {DiameterSourceError::NoObjects};
    return {DiameterSourceError::None, nm, 0};
}

}  // namespace Velmora
