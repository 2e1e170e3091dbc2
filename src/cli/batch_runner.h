// The batch run: every input image is processed like a position of the program (same loading,
// detection, segmentation, files and messages), images in parallel, outputs identical for any
// number of jobs.
#pragma once

#include <cstdio>

#include "cli/batch_options.h"
#include "cli/console_progress.h"

namespace Velmora {

// Runs the options' actions over their images: the level trace goes to `trace` (image by image
// in input order, unless quiet), progress, warnings and errors to `progress`. Returns the exit
// status: 0 when every image was processed, 1 when some image or the table failed. Throws
// UsageError (before anything is read or written) when two outputs would land on one file or
// an output would replace an input.
int RunBatch(const BatchOptions& options, std::FILE* trace, ConsoleProgress& progress);

}  // namespace Velmora
