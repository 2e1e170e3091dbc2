/*
 * Measures the objects of label images and lays them out as a text table. MeasureObjectsNm yields
 * one entry per component, AppendQuantitativeLines formats the entries, and MakeQuantitativeTable
 * joins the lines of all images below the header and counts them per image. BuildQuantitativeTable
 * and WriteQuantitativeResults are thin layers over that, so the written file and the counts rest
 * on the same lines.
 */
#include "data/quantitative.h"

#include <stdexcept>

#include "data/number_format.h"
#include "data/safe_file.h"
#include "imagelib/tesk.h"

namespace Velmora {

std::string FormatQuantitativeLine(std::string_view filename, int label, const ObjectMeasures& nm) {
    std::string line(filename);
    line += '\t';
    AppendInteger(line, label);
    // The order has to match the column names in quantitativeHeader.
    for (double v : {nm.equivalentDiameter, nm.roundness, nm.perimeter, nm.area}) {
        line += '\t';
        AppendFixed(line, v, 3);
    }
    return line;
}

// There is one entry per component, not per label value: nothing here merges components that carry
// the same value.
std::vector<MeasuredObject> MeasureObjectsNm(const tesk::Image3d<unsigned short>& labels) {
    tesk::LabeledImage3d<unsigned short, unsigned short> C;
    tesk::CreateForegroundRegionsFF(labels, C, tesk::nb2D_8);
    std::vector<MeasuredObject> objects;
    objects.reserve(C.components.size());
    for (const auto& [c, info] : C.components) objects.push_back({info.value, MeasureObjectNm(C, c)});
    return objects;
}

// Appends without clearing, so lines already in the vector stay.
void AppendQuantitativeLines(const std::string& filename,
                             std::span<const MeasuredObject> objects,
                             std::vector<std::string>& lines) {
    for (const MeasuredObject& o : objects)
        lines.push_back(FormatQuantitativeLine(filename, o.label, o.nm));
}

void AppendQuantitativeLines(const std::string& filename,
                             const tesk::Image3d<unsigned short>& labels,
                             std::vector<std::string>& lines) {
    AppendQuantitativeLines(filename, MeasureObjectsNm(labels), lines);
}

QuantitativeTable MakeQuantitativeTable(std::span<const std::string> filenames,
                                        std::span<const tesk::Image3d<unsigned short>> labels) {
    if (filenames.size() != labels.size())
        throw std::invalid_argument(
            "BuildQuantitativeTable: one file name per label image expected");
    QuantitativeTable table{std::string(quantitativeHeader) + '\n', {}};
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Emptied for each image because its size afterwards is that image's object count. An
        // image without objects adds a 0, which keeps objectCounts in step with `filenames`.
        lines.clear();
        AppendQuantitativeLines(filenames[i], labels[i], lines);
        for (const std::string& line : lines) {
            table.text += line;
            table.text += '\n';
        }
        table.objectCounts.push_back(lines.size());
    }
    return table;
}

std::string BuildQuantitativeTable(std::span<const std::string> filenames,
                                   std::span<const tesk::Image3d<unsigned short>> labels) {
    return MakeQuantitativeTable(filenames, labels).text;
}

void WriteQuantitativeResults(const std::string& outputPath, std::span<const std::string> filenames,
                              std::span<const tesk::Image3d<unsigned short>> labels) {
    // The text is complete before the file is touched, so an exception while measuring leaves the
    // old file alone.
    WriteTextFileSafely(outputPath, BuildQuantitativeTable(filenames, labels));
}

}  // namespace Velmora
