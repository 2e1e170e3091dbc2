// Command line of velmora-batch.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "detection/parameters.h"

namespace Velmora {

// A folder option given without "=DIR": next to each input file.
struct FolderChoice {
    bool enabled = false;
    std::optional<std::string> folder;
};

struct BatchOptions {
    bool detect = false;
    bool segment = false;
    FolderChoice loadSeg, saveSeg, exportImages;
    bool contours = false;
    std::optional<std::string> resultsFile;  // and its run record beside it
    std::optional<std::string> summaryFile;
    std::optional<std::string> dumpStagesDir;
    AnalysisParameters parameters;
    // Nanometres per pixel (square pixels): --pixel-size for the images whose file defines no
    // calibration, --override-pixel-size for every image.
    std::optional<double> pixelSizeNm, overridePixelSizeNm;
    unsigned jobs = 1;
    bool quiet = false;
    bool help = false, version = false;
    std::vector<std::string> images;

    // Detection runs for --detect and for --dump-stages (the stages are detection's).
    bool RunsDetection() const { return detect || dumpStagesDir.has_value(); }
};

// A command line that cannot be run; what() says why.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Parses argv[1..argc-1]. Options take their value after '=' ("--jobs=4"); "--" ends the
// options. Numbers are read in the "C" convention (decimal point) whatever the locale. Throws
// UsageError for an unknown option, a missing or bad value, a parameter outside the range (or
// with more decimals than) the parameters dialog accepts, no image or no action, and
// contradictory actions. --help and --version need nothing else. `defaultJobs` is used when
// --jobs is not given.
BatchOptions ParseBatchOptions(int argc, const char* const* argv, unsigned defaultJobs);

// The --help text.
const char* BatchUsage();

}  // namespace Velmora
