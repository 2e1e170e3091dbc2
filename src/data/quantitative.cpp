#include "data/quantitative.h"

#include <charconv>
#include <stdexcept>

#include "data/safe_file.h"
#include "imagelib/tesk.h"

namespace Velmora {

namespace {

// std::to_chars never looks at the locale, and its fixed form with a precision rounds exactly
// as printf's "%.3f" does in the "C" locale.
void AppendFixed3(std::string& out, double v) {
    char buf[512];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    out.append(buf, r.ptr);
}

void AppendInt(std::string& out, int v) {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace

std::string FormatQuantitativeLine(std::string_view filename, int label, const ObjectMeasures& nm) {
    std::string line(filename);
    line += '\t';
    AppendInt(line, label);
    for (double v : {nm.equivalentDiameter, nm.roundness, nm.perimeter, nm.area}) {
        line += '\t';
        AppendFixed3(line, v);
    }
    return line;
}

void AppendQuantitativeLines(const std::string& filename,
                             const tesk::Image3d<unsigned short>& labels,
                             std::vector<std::string>& lines) {
    tesk::LabeledImage3d<unsigned short, unsigned short> C;
    tesk::CreateForegroundRegionsFF(labels, C, tesk::nb2D_8);
    for (const auto& [c, info] : C.components)
        lines.push_back(FormatQuantitativeLine(filename, info.value, MeasureObjectNm(C, c)));
}

std::string BuildQuantitativeTable(std::span<const std::string> filenames,
                                   std::span<const tesk::Image3d<unsigned short>> labels) {
    if (filenames.size() != labels.size())
        throw std::invalid_argument(
            "BuildQuantitativeTable: one file name per label image expected");
    std::string table(quantitativeHeader);
    table += '\n';
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        lines.clear();
        AppendQuantitativeLines(filenames[i], labels[i], lines);
        for (const std::string& line : lines) {
            table += line;
            table += '\n';
        }
    }
    return table;
}

void WriteQuantitativeResults(const std::string& outputPath, std::span<const std::string> filenames,
                              std::span<const tesk::Image3d<unsigned short>> labels) {
    WriteTextFileSafely(outputPath, BuildQuantitativeTable(filenames, labels));
}

}  // namespace Velmora
