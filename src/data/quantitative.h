// The quantitative results table: one tab-separated line per object of every position, with
// its label and its diameter, roundness, perimeter and area in nanometre units. Numbers always
// use the decimal point, whatever the process locale; lines end in "\n"; the text is UTF-8 (the
// file names are taken as UTF-8 bytes).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imagelib/image3d.h"
#include "segmentation/measurements.h"

namespace Velmora {

// The header line, without its line end.
inline constexpr std::string_view quantitativeHeader =
    "Filename\tLabel\tDiameter(nm)\tRoundness\tPerimeter(nm)\tArea(nm^2)\t";

// "<filename>\t<label>\t<diameter>\t<roundness>\t<perimeter>\t<area>" with three decimals
// (printf's "%s\t%d\t%.3f\t%.3f\t%.3f\t%.3f" in the "C" locale), no line end. `nm` holds the
// measures in nanometre units (MeasureObjectNm).
std::string FormatQuantitativeLine(std::string_view filename, int label, const ObjectMeasures& nm);

// One object of a position: the label value its pixels carry and its measures in nanometre
// units (MeasureObjectNm).
struct MeasuredObject {
    unsigned short label;
    ObjectMeasures nm;
};

// Every object of one position, in ascending component number of the library's labelling of
// `labels`: the objects and measures of the table's lines, and of everything derived from them.
std::vector<MeasuredObject> MeasureObjectsNm(const tesk::Image3d<unsigned short>& labels);

// Appends the lines of every object of one position, in the order of MeasureObjectsNm.
void AppendQuantitativeLines(const std::string& filename,
                             const tesk::Image3d<unsigned short>& labels,
                             std::vector<std::string>& lines);
void AppendQuantitativeLines(const std::string& filename,
                             std::span<const MeasuredObject> objects,
                             std::vector<std::string>& lines);

// The whole table: the header, then the lines of every position in order, each line ended by
// "\n". filenames[i] names the position of labels[i]; both must have the same length.
std::string BuildQuantitativeTable(std::span<const std::string> filenames,
                                   std::span<const tesk::Image3d<unsigned short>> labels);

// The table together with the number of lines (objects) each position contributed, as the
// table's record lists them.
struct QuantitativeTable {
    std::string text;
    std::vector<std::size_t> objectCounts;
};
QuantitativeTable MakeQuantitativeTable(std::span<const std::string> filenames,
                                        std::span<const tesk::Image3d<unsigned short>> labels);

// Builds the table and writes it to `outputPath` safely, replacing a previous file as a whole.
// Throws FileWriteError (a tesk::LibException) when the file cannot be written; the previous
// file then stays intact.
void WriteQuantitativeResults(const std::string& outputPath, std::span<const std::string> filenames,
                              std::span<const tesk::Image3d<unsigned short>> labels);

}  // namespace Velmora
