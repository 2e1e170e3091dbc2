// velmora-batch ended by a signal while it writes: no temporary file stays behind and the exit
// status is 128 + the signal's number.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "batch_test_support.h"
#include "data/safe_file.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct SignalCase {
    const char* name;
    int signal;
    bool byFileSizeLimit;  // raised by the kernel at a write past RLIMIT_FSIZE, not sent
    // GoogleTest prints a parameter through this overload, so failures show the case name instead
    // of the raw bytes of the struct.
    friend void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }
};

class BatchSignals : public TempDirTest, public ::testing::WithParamInterface<SignalCase> {};

std::vector<std::string> Temporaries(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code form gives an end iterator when the folder cannot be opened. The polling
    // below starts before the tool has made its output folder, and must then get an empty list
    // rather than an exception.
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (Velmora::IsTemporaryFileName(e.path().filename().string()))
            names.push_back(e.path().filename().string());
    return names;
}

TEST_P(BatchSignals, RemovesItsTemporariesAndExitsWith128PlusTheSignal) {
    const SignalCase& c = GetParam();
    // Large label files, each flushed to disk: their temporaries live long enough to be hit.
    MakeFilled<unsigned char>(2000, 2000, 90).SaveImage(File("in.tif"));
    std::vector<std::string> args = {VELMORA_BATCH_EXE, "--jobs=2", "--save-seg=" + File("out")};
    // Forty links to one stored image: the distinct names give distinct label files, so there is
    // plenty of writing to interrupt.
    for (int i = 0; i < 40; ++i) {
        const std::string link = File("in" + std::to_string(i) + ".tif");
        fs::create_symlink(File("in.tif"), link);
        args.push_back(link);
    }
    const std::string err = File("stderr.txt");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (c.byFileSizeLimit) {
            // 1 << 20 is 1,048,576 bytes, while 2000 x 2000 labels of 16 bits take 8,000,000 bytes
            // uncompressed. Set after the fork, the limit spares the test process, and it survives
            // execv.
            const rlimit limit{1 << 20, 1 << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::freopen(err.c_str(), "w", stderr);
        // The pointers refer to the child's own copy of args, and execv needs the closing null. It
        // returns only on failure, and _exit then leaves without running the test program's exit
        // handlers.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (!c.byFileSizeLimit) {
        // Signalled while a temporary file exists.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Temporaries(File("out")).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ::kill(child, c.signal);
    }
    int status = 0;
    // Until this call reaps the child its process id cannot be reused, so the kill above cannot
    // hit another process.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    // SIGINT is 2, so the interrupt case expects 130; SIGTERM is 15 and gives 143. The check above
    // demands a real exit, not death by the signal.
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
    EXPECT_EQ(Temporaries(File("out")), std::vector<std::string>{});
    const std::string text = batchtest::ReadFileBytes(err);
    // sigabbrev_np returns the name without its prefix, "INT" for SIGINT, hence the "SIG" in the
    // searched text.
    EXPECT_NE(text.find(std::string("stopped by SIG") + sigabbrev_np(c.signal)), std::string::npos)
        << text;
}

INSTANTIATE_TEST_SUITE_P(Signals, BatchSignals,
                         ::testing::Values(SignalCase{"interrupt", SIGINT, false},
                                           SignalCase{"terminate", SIGTERM, false},
                                           SignalCase{"file_size_limit", SIGXFSZ, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
