// The pixel size of a micrograph file: which calibrations are read, in which order, and what
// counts as none. The rules work on the texts and numbers of a file's tags (CalibrationTags), so
// they can be tested without a file; tiff_io.cpp only collects the tags.
//
// Sources, highest priority first; the first that yields a usable value decides:
//  1. ImageJ: an ImageDescription starting "ImageJ=" whose "unit=" line names a length (nm, um,
//     micron(s), µm in its spellings, mm). XResolution / YResolution are pixels per that unit;
//     the ResolutionUnit tag is ignored, as ImageJ writes none. Other units (cm, inch, pixel)
//     leave the tags to rule 5.
//  2. AMT camera software: "XpixCal=", "YpixCal=" (pixels per unit) and "Unit=" (nm, um, µm,
//     micron) anywhere in the ImageDescription; fields may run together or be apart by CR.
//  3. FEI / Thermo Fisher: INI text in private tag 34682 (or 34680); section [Scan], keys
//     PixelWidth and PixelHeight in metres per pixel (e.g. 1.488095e-009); lines end in CR LF.
//  4. Zeiss: text in private tag 34118; a line "AP_PIXEL_SIZE" followed by a line
//     "Pixel Size = <value> <unit>", unit pm, nm, µm or um.
//  5. TIFF tags: XResolution / YResolution per ResolutionUnit centimetre or inch (inch when the
//     tag is absent, as TIFF defines). 72 x 72 per inch is the placeholder many writers put into
//     every file: it says nothing about the sample and counts as none. ResolutionUnit "none"
//     has no length: none.
// A missing Y value takes the X value. A value that does not parse, is not finite or is not
// positive is absent: the next source is tried.
//
// Plausible range: an electron micrograph has between 0.01 nm and 1 µm per pixel (1 to 100000
// pixels per micrometre). A value outside it is taken for a damaged or foreign calibration, not
// a scale: the source is passed over like a malformed one, and the value is reported in
// `rejected` so that the caller can warn. Analysis time grows with the resolution, so an absurd
// value would otherwise stall the analysis for hours.
//
// "Undefined" (source None): the file gives no usable scale. The resolution then is
// {1, 1, 1, defined = false}: these numbers are placeholders, never a length, and every
// measurement made with them is in pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imagelib/image3d.h"

namespace tesk {

// Where a pixel size came from ("ImageJ", "AMT", "FEI", "Zeiss", "TIFF tags", "set by user",
// "none"): the words the program shows and records.
std::string_view CalibrationSourceName(CalibrationSource source);

inline constexpr double minPlausiblePixelsPerMicrometre = 1.0;       // 1 µm per pixel
inline constexpr double maxPlausiblePixelsPerMicrometre = 100000.0;  // 0.01 nm per pixel

// Whether x and y pixels per micrometre both lie in the plausible range (inclusive).
bool IsPlausibleResolution(double x, double y);

// The tags of one TIFF directory that carry calibrations, as the file stores them.
struct CalibrationTags {
    std::string description;                     // ImageDescription; empty when absent
    std::optional<float> xResolution, yResolution;
    std::optional<std::uint16_t> resolutionUnit;  // absent: inch
    std::string feiMetadata;                      // tag 34682, else 34680
    std::string zeissMetadata;                    // tag 34118
};

inline constexpr std::uint32_t feiMetadataTag = 34682;
inline constexpr std::uint32_t feiMetadataTagOld = 34680;
inline constexpr std::uint32_t zeissMetadataTag = 34118;

// A value a source gave that lies outside the plausible range.
struct RejectedCalibration {
    CalibrationSource source;
    double x, y;  // pixels per micrometre
};

struct Calibration {
    Resolution resolution;  // with its source; undefined: {1, 1, 1, false, None}
    std::vector<RejectedCalibration> rejected;
};

// Applies the rules above.
Calibration ParseCalibration(const CalibrationTags& tags);

// The calibration of the first page of the TIFF file at `path`, as ReadImage sets it, with the
// values passed over. Throws LibException when the file is missing or not a readable TIFF.
Calibration ReadCalibration(const std::string& path);

// Micrometres per unit of an ImageJ description's "unit=" when the description is ImageJ's and
// the unit a length this reader knows; used to write the resolution tags in the same unit.
std::optional<double> ImageJUnitMicrometres(std::string_view description);

// The ImageJ description the program writes with its own files, so that other programs read
// their scale: "ImageJ=1.11a\nunit=micron\n" (the version being the oldest that knows "unit").
std::string ImageJCalibrationDescription();

// Gives an image with a defined resolution that description, so that its file is opened at
// scale elsewhere, unless it already has an ImageJ description with a length unit (whose tags
// the writer keeps in that unit). Images without a resolution are left alone.
template <class T>
void SetImageJCalibration(Image3d<T>& image) {
    if (!image.GetResolution().defined) return;
    const auto& description = image.GetDescription();
    const auto it = description.find("ImageDescription");
    if (it != description.end() && ImageJUnitMicrometres(it->second)) return;
    image.SetDescription("ImageDescription", ImageJCalibrationDescription());
}

// The tag value for `ppum` pixels per micrometre in a unit of `umPerUnit` micrometres. libtiff
// keeps the tag as a float (stored as an exact rational) and the reader computes
// float(tag / umPerUnit); of the floats nearest to the exact product, the first that gives
// `ppum` back, so a written resolution reads back unchanged.
float TagForResolution(float ppum, double umPerUnit);

}  // namespace tesk
