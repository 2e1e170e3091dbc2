// velmora-batch: the headless batch tool. Same loading, analysis, files and messages as the
// program, over many images in parallel.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <thread>

#include "cli/batch_options.h"
#include "cli/batch_runner.h"
#include "cli/console_progress.h"
#include "cli/termination.h"

namespace {

int UsageFailure(const char* what) {
    std::fprintf(stderr, "velmora-batch: %s\nTry 'velmora-batch --help' for more information.\n",
                 what);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Velmora::BatchOptions options;
    try {
        // hardware_concurrency() may return 0 when the number of cores is unknown, so the parser
        // can receive 0 here.
        options = Velmora::ParseBatchOptions(argc, argv, std::thread::hardware_concurrency());
    } catch (const Velmora::UsageError& e) {
        return UsageFailure(e.what());
    }
    if (options.help) {
        std::fputs(Velmora::BatchUsage(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("velmora-batch %s\n", VELMORA_VERSION);
        return 0;
    }
    // Has to precede RunBatch, as the handlers must be in place before worker threads start. Help
    // and version have already returned and need none.
    Velmora::EndCleanlyOnSignals();
    Velmora::ConsoleProgress progress(stderr, ::isatty(STDERR_FILENO) == 1, options.images.size());
    try {
        return Velmora::RunBatch(options, stdout, progress);
    } catch (const Velmora::UsageError& e) {
        // Output conflicts only show up in RunBatch, yet end with status 2 like a bad command
        // line. This handler stands before the std::exception one so that the general case, status
        // 1, cannot take them.
        return UsageFailure(e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora-batch: error: %s\n", e.what());
        return 1;
    }
}
