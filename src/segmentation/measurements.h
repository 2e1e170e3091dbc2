// Shape measurements of labelled objects. An object is a component of the labelling built with
// CreateForegroundRegionsFF: an 8-connected region of pixels carrying one non-zero label.
#pragma once

#include "candidates/conventions.h"
#include "imagelib/image3d.h"

namespace Velmora {

// Perimeter (um), area (um^2), diameter of the circle of the same area (um) and circularity
// (1 for a perfect disc) of one object, or the same in nanometre units (see MeasureObjectNm).
struct ObjectMeasures {
    double perimeter;
    double area;
    double equivalentDiameter;
    double roundness;
};

// The diameter and roundness from a perimeter and an area, evaluated in the order
// sqrt((A * 4) / pi) and ((A * 4) * pi) / (P * P). Units follow the inputs. A zero perimeter
// gives an infinite (or, with a zero area, NaN) roundness.
ObjectMeasures ShapeFromPerimeterAndArea(double perimeter, double area);

// Equivalent diameter sqrt((area * 4) / pi), in the unit matching the area's.
double EquivalentDiameter(double area);

// Measures component c of C from the library's perimeter estimate (taken first) and area
// estimate, in micrometres at C's resolution. C is not modified. A component that does not
// exist gives zero perimeter and area.
ObjectMeasures MeasureObject(const tesk::LabeledImage3d<unsigned short, unsigned short>& C,
                             unsigned short c);

// The measures in the export's units: the perimeter is converted to nm (x 1000) and the area to
// nm^2 (x 10^6) first, and diameter (nm) and roundness are then computed from the converted
// values.
ObjectMeasures ToNanometres(double perimeterUm, double areaUm2);
ObjectMeasures MeasureObjectNm(const tesk::LabeledImage3d<unsigned short, unsigned short>& C,
                               unsigned short c);

}  // namespace Velmora
