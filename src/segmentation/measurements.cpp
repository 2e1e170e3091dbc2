/*
 * Derives diameter and roundness from a perimeter and an area, which come either from the
 * library's estimates for a component or from the caller. Both unit systems pass through
 * ShapeFromPerimeterAndArea, so one pair of formulas serves them.
 */
#include "segmentation/measurements.h"

#include <cmath>

#include "imagelib/tesk.h"

namespace Velmora {

double EquivalentDiameter(double area) { return std::sqrt((area * 4.0) / measurementPi); }

ObjectMeasures ShapeFromPerimeterAndArea(double perimeter, double area) {
    return {perimeter, area, EquivalentDiameter(area),
            ((area * 4.0) * measurementPi) / (perimeter * perimeter)};
}

ObjectMeasures MeasureObject(const tesk::LabeledImage3d<unsigned short, unsigned short>& C,
                             unsigned short c) {
    const double perimeter = tesk::MC_Estimate(C, c, tesk::McPerimeter);
    const double area = tesk::MC_Estimate(C, c, tesk::McArea);
    return ShapeFromPerimeterAndArea(perimeter, area);
}

ObjectMeasures ToNanometres(double perimeterUm, double areaUm2) {
    return ShapeFromPerimeterAndArea(perimeterUm * 1000.0, areaUm2 * 1000000.0);
}

ObjectMeasures MeasureObjectNm(const tesk::LabeledImage3d<unsigned short, unsigned short>& C,
                               unsigned short c) {
    const ObjectMeasures um = MeasureObject(C, c);
    // Only perimeter and area are carried over; diameter and roundness are derived again after
    // scaling.
    return ToNanometres(um.perimeter, um.area);
}

}  // namespace Velmora
