// libFuzzer target: one input, as a file, through the program's loading of input images and of
// "seg_" files, type checks included. Expected refusals (unreadable or unsupported files) are
// the normal outcome; a crash, a sanitizer report, a leak, a timeout or an allocation beyond
// the fuzzer's limit is a finding.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/image_loading.h"
#include "data/label_files.h"
#include "imagelib/tesk.h"

namespace {

// One file per process, rewritten for every input; in memory where the system has /dev/shm.
const std::string& InputPath() {
    static const std::string path = [] {
        const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string p = std::string(dir) + "/velmora-fuzz-" + std::to_string(::getpid()) + ".tif";
        static std::string forExit = p;
        std::atexit([] { ::unlink(forExit.c_str()); });
        return p;
    }();
    return path;
}

void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// A property the loading promises, checked on every accepted file.
void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz_image_file: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = InputPath();
    WriteInput(path, data, size);

    tesk::Image3d<float> image;
    bool loaded = false;
    try {
        Velmora::LoadInputImage(path, image);
        loaded = true;
    } catch (const tesk::LibException&) {
    } catch (const Velmora::UnsupportedPixelTypeError&) {
    }
    if (loaded) {
        Require(!image.IsEmpty() && image.GetDepth() == 1, "a loaded image is empty or deep");
        for (float v : image) Require(std::isfinite(v), "a loaded image holds a non-finite pixel");
    }

    // The "seg_" path: the labels of a position of the file's own size when it loaded as an
    // input image, else of one pixel (the file is then refused for its size, once read).
    tesk::Image3d<unsigned short> labels =
        loaded ? Velmora::MakeEmptyLabels(image) : tesk::Image3d<unsigned short>(1, 1, 1);
    try {
        const Velmora::LabelFileStatus status = Velmora::LoadLabelFile(path, labels);
        Require(status != Velmora::LabelFileStatus::Missing, "the written file is missing");
    } catch (const tesk::LibException&) {
    }
    return 0;
}
