#include "cli/batch_runner.h"

#include <oneapi/tbb/global_control.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/image_schedule.h"
#include "data/image_loading.h"
#include "imagelib/calibration.h"
#include "data/label_files.h"
#include "data/messages.h"
#include "data/overlay.h"
#include "data/position_analysis.h"
#include "data/quantitative.h"
#include "data/result_paths.h"
#include "data/run_record.h"
#include "data/safe_file.h"
#include "data/size_summary.h"
#include "detection/parameters.h"

namespace Velmora {

namespace {

namespace fs = std::filesystem;

// The six files of --dump-stages, in the order they are written.
const char* const kStageFiles[] = {"preprocessed.tif", "marks.tif",     "candidates.tif",
                                   "filtered.tif",     "seed-mask.tif", "seeds.tif"};

// Where one input's files are read and written. `path` is the input as a position holds it:
// the full path, as the program's file dialog returns it.
struct ImagePlan {
    std::string path;
    std::string loadSegPath, saveSegPath, exportPath, dumpDir;
};

std::string FullPath(const std::string& path) {
    std::error_code ec;
    const fs::path full = fs::absolute(fs::path(path), ec);
    return (ec ? fs::path(path) : full).lexically_normal().string();
}

// The dump folder of an input: DIR/<file name without its extension>.
std::string DumpFolder(const std::string& dir, const std::string& inputPath) {
    return (fs::path(dir) / fs::path(FileNameOf(inputPath)).stem()).string();
}

std::vector<ImagePlan> Plan(const BatchOptions& o) {
    std::vector<ImagePlan> plans;
    for (const std::string& image : o.images) {
        ImagePlan p;
        p.path = FullPath(image);
        if (o.loadSeg.enabled) p.loadSegPath = SegmentationResultsPath(p.path, o.loadSeg.folder);
        if (o.saveSeg.enabled) p.saveSegPath = SegmentationResultsPath(p.path, o.saveSeg.folder);
        if (o.exportImages.enabled) p.exportPath = ExportImagePath(p.path, o.exportImages.folder);
        if (o.dumpStagesDir) p.dumpDir = DumpFolder(*o.dumpStagesDir, p.path);
        plans.push_back(std::move(p));
    }
    return plans;
}

// Images run in parallel, so two of them writing one file would make the result depend on
// timing, and an output replacing an input could be read half-written: both are refused before
// anything runs.
void CheckOutputsAreDistinct(const BatchOptions& o, const std::vector<ImagePlan>& plans) {
    constexpr std::size_t table = static_cast<std::size_t>(-1);
    constexpr std::size_t summary = static_cast<std::size_t>(-2);
    std::map<std::string, std::size_t> writes;
    const auto owner = [&](std::size_t i) {
        if (i == summary) return std::string("--summary");
        return i == table ? std::string("--results") : "'" + o.images[i] + "'";
    };
    const auto add = [&](const std::string& path, std::size_t i) {
        const auto [it, fresh] = writes.emplace(FullPath(path), i);
        if (!fresh)
            throw UsageError("the outputs of " + owner(it->second) + " and " + owner(i) +
                             " would both be written to '" + it->first + "'");
    };
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (o.saveSeg.enabled) add(plans[i].saveSegPath, i);
        if (o.exportImages.enabled) add(plans[i].exportPath, i);
        if (o.dumpStagesDir)
            for (const char* f : kStageFiles) add((fs::path(plans[i].dumpDir) / f).string(), i);
    }
    if (o.resultsFile) {
        add(*o.resultsFile, table);
        add(RunRecordPath(*o.resultsFile), table);
    }
    if (o.summaryFile) add(*o.summaryFile, summary);
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const auto check = [&](const std::string& read, bool ownSegFile) {
            const auto it = writes.find(FullPath(read));
            if (it != writes.end() && !(ownSegFile && it->second == i))
                throw UsageError("an output of " + owner(it->second) + " would replace '" +
                                 it->first + "', which " + owner(i) + " reads");
        };
        check(plans[i].path, false);
        // Saving the labels back into the "seg_" file they were loaded from is an update.
        if (o.loadSeg.enabled) check(plans[i].loadSegPath, true);
    }
}

// Progress of one image: starts at the image's place in the run, so that the detection's
// "Image: <n>" messages count input images.
class ImageProgress : public Progress {
  public:
    ImageProgress(ConsoleProgress& console, int start) : console_(console), value_(start) {}
    int GetValue() const override { return value_; }
    void Update(int value, const std::string& message) override {
        value_ = value;
        if (!message.empty()) console_.SetStage(message);
    }

  private:
    ConsoleProgress& console_;
    int value_;
};

enum class Level { Error, Warning };

// A message is rendered when its image's turn comes, in input order, because the texts of the
// analysis name the position number: the count of images loaded so far.
struct PendingMessage {
    Level level;
    bool namesPosition;
    std::function<std::string(std::uint64_t position)> text;
};

struct ImageOutcome {
    bool done = false;
    bool loaded = false;
    bool failed = false;
    double seconds = 0.0;
    std::string trace;
    std::vector<PendingMessage> messages;
    std::vector<std::string> tableLines;
    // Set when the image's objects were measured for the table or the summary.
    bool measured = false;
    ImageSizes sizes;
    RecordImage record;
};

template <class T>
tesk::Image3d<T> MatToImage(const cv::Mat& M, int type, const tesk::Image3d<float>& like) {
    cv::Mat m;
    M.convertTo(m, type);
    tesk::Image3d<T> image;
    image.SetResolution(like.GetResolution());
    image.MakeRoom(static_cast<std::size_t>(m.cols), static_cast<std::size_t>(m.rows), 1);
    for (int y = 0; y < m.rows; ++y) {
        const T* row = m.ptr<T>(y);
        std::copy(row, row + m.cols, image.begin() + static_cast<std::size_t>(y) * m.cols);
    }
    return image;
}

void WriteStages(const std::string& dir, const DetectionStages& s,
                 const tesk::Image3d<unsigned short>& seeds, const tesk::Image3d<float>& image) {
    std::error_code ec;
    fs::create_directories(fs::path(dir), ec);  // a failure shows in the first write
    const auto file = [&](int k) { return (fs::path(dir) / kStageFiles[k]).string(); };
    SaveImageSafely(file(0), MatToImage<float>(s.preprocessed, CV_32F, image));
    SaveImageSafely(file(1), MatToImage<float>(s.marks, CV_32F, image));
    SaveImageSafely(file(2), MatToImage<float>(s.candidates, CV_32F, image));
    SaveImageSafely(file(3), MatToImage<unsigned char>(s.filtered, CV_8U, image));
    SaveImageSafely(file(4), MatToImage<float>(s.seedMask, CV_32F, image));
    SaveImageSafely(file(5), seeds);
}

// One image through the pipeline: load, load "seg_", detect (and dump), segment, save "seg_",
// export, table lines. A failure that leaves the labels in doubt ends the image's work, so that
// nothing wrong is written for it; failed writes let the other outputs go on. `loaded` is told
// the pixel count of the image once it is read, before anything else is allocated for it.
void ProcessImage(const BatchOptions& o, const ImagePlan& plan, std::size_t index,
                  ConsoleProgress& console, std::ostream& trace,
                  const std::function<void(std::uint64_t pixels)>& loaded, ImageOutcome& out) {
    const std::string name = FileNameOf(plan.path);
    const auto error = [&](std::string text) {
        out.messages.push_back(
            {Level::Error, false, [t = std::move(text)](std::uint64_t) { return t; }});
        out.failed = true;
    };
    const auto positional = [&](Level level, std::function<std::string(std::uint64_t)> text) {
        out.messages.push_back({level, true, std::move(text)});
    };
    tesk::Image3d<float> image;
    InputImageNotes notes;
    try {
        notes = LoadInputImage(plan.path, image);
    } catch (...) {
        error(LoadInputImageMessage(plan.path, CurrentExceptionReason(true)));
        return;
    }
    out.loaded = true;
    loaded(std::uint64_t{image.GetWidth()} * image.GetHeight() * image.GetDepth());
    const auto warning = [&](std::string text) {
        out.messages.push_back(
            {Level::Warning, false, [t = std::move(text)](std::uint64_t) { return t; }});
    };
    for (std::string& text : LoadedInputWarnings(plan.path, notes)) warning(std::move(text));
    ApplyUserPixelSize(image, o.pixelSizeNm, o.overridePixelSizeNm);
    tesk::Image3d<unsigned short> labels = MakeEmptyLabels(image);
    LabelProvenance history;

    if (o.loadSeg.enabled) {
        try {
            const LabelFileStatus status = LoadLabelFile(plan.loadSegPath, labels);
            if (status == LabelFileStatus::UnsupportedPixelType ||
                status == LabelFileStatus::InconsistentSize) {
                error(LoadSegmentationResultsMessage(name, LabelFileReason(status)));
                return;
            }
            if (status == LabelFileStatus::Loaded) ApplyLabelChange(history, LabelChange::Loaded);
        } catch (...) {
            error(LoadSegmentationResultsMessage(name, CurrentExceptionReason(true)));
            return;
        }
    }

    // Runs one step; false when it did not complete, which leaves the labels in doubt, so that
    // nothing is written for the image.
    ImageProgress progress(console, static_cast<int>(index) * stageCount);
    const auto analyse = [&](AnalysisStep step, DetectionStages* stages) {
        PositionAnalysisRequest request;
        request.step = step;
        request.parameters = o.parameters;
        request.progress = &progress;
        request.trace = &trace;
        request.stages = stages;
        const PositionAnalysisOutcome analysis = AnalysePosition(image, labels, request);
        for (const AnalysisMessage& m : analysis.messages)
            positional(m.level == MessageLevel::Error ? Level::Error : Level::Warning,
                       [m](std::uint64_t n) { return AnalysisMessageText(m, n); });
        if (analysis.status != AnalysisStatus::Done) out.failed = true;
        if (analysis.labelsChanged) {
            ApplyLabelChange(history, step == AnalysisStep::Detection ? LabelChange::Detected
                                                                       : LabelChange::Segmented);
            NoteAnalysis(history, step, request.parameters, analysis.report);
        }
        return analysis.status == AnalysisStatus::Done;
    };
    if (o.RunsDetection()) {
        DetectionStages stages;
        if (!analyse(AnalysisStep::Detection, o.dumpStagesDir ? &stages : nullptr)) return;
        if (o.dumpStagesDir) {
            try {
                WriteStages(plan.dumpDir, stages, labels, image);
            } catch (...) {
                error(DumpStagesMessage(name, CurrentExceptionReason(false)));
            }
        }
    }
    if (o.segment && !analyse(AnalysisStep::Segmentation, nullptr)) return;

    if (o.saveSeg.enabled) {
        try {
            SaveLabelFile(plan.saveSegPath, labels);
        } catch (...) {
            error(SaveSegmentationResultsMessage(name, CurrentExceptionReason(false)));
        }
    }
    if (o.exportImages.enabled) {
        try {
            SaveImageSafely(plan.exportPath, RenderOverlayImage(image, &labels, false, o.contours));
        } catch (...) {
            error(ExportImageResultsMessage(name, CurrentExceptionReason(false)));
        }
    }
    if (o.resultsFile && !image.GetResolution().defined) {
        // Its lines are written, in pixels of 1 um as the format has always had them, but
        // the run does not count as a success.
        warning(NoPixelSizeMessage(plan.path));
        out.failed = true;
    }
    if (o.resultsFile || o.summaryFile) {
        try {
            // One measurement for the table, its record and the summary.
            const std::vector<MeasuredObject> objects = MeasureObjectsNm(labels);
            if (o.resultsFile) AppendQuantitativeLines(plan.path, objects, out.tableLines);
            out.sizes = MakeImageSizes(plan.path, labels, objects);
            out.record = MakeRecordImage(plan.path, image, objects.size(), history);
            out.measured = true;
        } catch (...) {
            out.tableLines.clear();
            const std::string reason = CurrentExceptionReason(false);
            error(o.resultsFile ? ExportQuantitativeResultsMessage(*o.resultsFile, reason)
                                : ExportSizeSummaryMessage(*o.summaryFile, reason));
        }
    }
}

// Creates the chosen output folders; a folder that cannot be made shows up as the write errors
// of its files.
void MakeOutputFolders(const BatchOptions& o) {
    std::error_code ec;
    for (const FolderChoice* f : {&o.saveSeg, &o.exportImages})
        if (f->enabled && f->folder) fs::create_directories(fs::path(*f->folder), ec);
    if (o.dumpStagesDir) fs::create_directories(fs::path(*o.dumpStagesDir), ec);
}

// Temporary files in the folders written to, left by runs that were killed outright (SIGKILL,
// a crash, a power cut). Their process no longer runs, and they are a minute old at least, so
// no writer on another machine sharing the folder can still be at work on them.
void RemoveStaleTemporaries(const BatchOptions& o, const std::vector<ImagePlan>& plans) {
    std::set<std::string> folders;
    const auto add = [&](const std::string& file) {
        if (!file.empty()) folders.insert(SplitPath(FullPath(file)).folder);
    };
    for (const ImagePlan& p : plans) {
        add(p.saveSegPath);
        add(p.exportPath);
        if (!p.dumpDir.empty()) folders.insert(FullPath(p.dumpDir));
    }
    if (o.resultsFile) add(*o.resultsFile);
    for (const std::string& folder : folders) RemoveStaleTemporaryFiles(folder, 60);
}

// The peak memory of an image's detection and segmentation per pixel, with a margin: measured,
// about 90 bytes on micrographs of 1 to 16 million pixels, up to 145 on crowded ones.
constexpr std::uint64_t kBytesPerPixel = 192;

// A number read from the start of a file; nothing when it holds none (a cgroup's "max").
std::optional<std::uint64_t> ReadNumber(const fs::path& file) {
    std::ifstream in(file);
    std::uint64_t value = 0;
    if (in >> value) return value;
    return std::nullopt;
}

// The memory the run may take for the images in flight: three quarters of what the system has
// available now, and of what the control groups the process is in leave it, so that the run
// leaves room for the other programs and for the estimate to be off.
std::uint64_t MemoryBudget() {
    std::uint64_t available = static_cast<std::uint64_t>(sysconf(_SC_AVPHYS_PAGES)) *
                              static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    {
        std::ifstream meminfo("/proc/meminfo");
        std::string key;
        std::uint64_t kib = 0;
        while (meminfo >> key >> kib) {
            if (key == "MemAvailable:") {
                available = kib * 1024;
                break;
            }
            meminfo.ignore(256, '\n');
        }
    }
    // Every control group up to the root limits the process: a line "0::/path" names its
    // group of version 2, "N:memory:/path" that of version 1.
    const auto limitBy = [&](const fs::path& root, const std::string& group, const char* max,
                             const char* used) {
        for (fs::path g = root / group.substr(1); g != root && g.has_relative_path();
             g = g.parent_path()) {
            const auto limit = ReadNumber(g / max), current = ReadNumber(g / used);
            if (limit && current) available = std::min(available, *limit - std::min(*limit, *current));
        }
    };
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        const std::size_t v1 = line.find(":memory:");
        if (line.rfind("0::/", 0) == 0)
            limitBy("/sys/fs/cgroup", line.substr(3), "memory.max", "memory.current");
        else if (v1 != std::string::npos && line[v1 + 8] == '/')
            limitBy("/sys/fs/cgroup/memory", line.substr(v1 + 8), "memory.limit_in_bytes",
                    "memory.usage_in_bytes");
    }
    return available / 4 * 3;
}

}  // namespace

// The cores of the process shared among the images. While there are as many images in flight
// as cores, each works on its own core: the library's parallel loops run in the calling thread.
// As fewer images are left, the cores they leave go to the parallel loops of the images still
// running, so that the last images do not each run on one core while the others idle. The
// limit covers OpenCV's threads too (both run on oneTBB). Results do not depend on the threads.
class CoreShare {
  public:
    explicit CoreShare(std::size_t busy) : cores_(UsableCores()), busy_(busy) { Apply(); }
    // `busy` images are being worked on, each on a thread of its own.
    void SetBusy(std::size_t busy) {
        std::lock_guard lock(mutex_);
        busy_ = busy;
        Apply();
    }

  private:
    static unsigned UsableCores() {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            return static_cast<unsigned>(CPU_COUNT(&set));
        return std::max(1u, std::thread::hardware_concurrency());
    }
    // The limit counts one thread of the calling side: busy workers keep their own thread each,
    // and oneTBB may add one worker thread per free core.
    void Apply() {
        const std::size_t free = cores_ > busy_ ? cores_ - busy_ : 0;
        if (limit_ && free + 1 == applied_) return;
        applied_ = free + 1;
        limit_.reset();
        limit_ = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                       applied_);
    }
    const std::size_t cores_;
    std::size_t busy_, applied_ = 0;
    std::mutex mutex_;
    std::unique_ptr<tbb::global_control> limit_;
};

int RunBatch(const BatchOptions& o, std::FILE* traceOut, ConsoleProgress& console) {
    const std::vector<ImagePlan> plans = Plan(o);
    CheckOutputsAreDistinct(o, plans);
    MakeOutputFolders(o);
    RemoveStaleTemporaries(o, plans);

    const std::size_t n = plans.size();
    const unsigned jobs = static_cast<unsigned>(std::min<std::size_t>(o.jobs, n));
    CoreShare cores(jobs);
    ImageAdmission admission(n, jobs, MemoryBudget(),
                             [&](std::size_t busy) { cores.SetBusy(busy); });

    std::vector<ImageOutcome> outcomes(n);
    std::mutex flushMutex;
    std::size_t nextToFlush = 0;
    std::uint64_t positions = 0;
    bool anyFailed = false;

    // Prints, in input order, the trace and the messages of every image finished so far.
    const auto flushLocked = [&] {
        while (nextToFlush < n && outcomes[nextToFlush].done) {
            ImageOutcome& out = outcomes[nextToFlush];
            if (out.loaded) ++positions;
            if (!out.trace.empty()) {
                std::fwrite(out.trace.data(), 1, out.trace.size(), traceOut);
                std::fflush(traceOut);
            }
            for (const PendingMessage& m : out.messages) {
                std::string text = m.text(positions);
                if (m.namesPosition) text = plans[nextToFlush].path + ": " + text;
                if (m.level == Level::Error)
                    console.Error(text);
                else
                    console.Warning(text);
            }
            anyFailed = anyFailed || out.failed;
            out.trace.clear();
            out.trace.shrink_to_fit();
            out.messages.clear();
            ++nextToFlush;
        }
    };

    const auto work = [&] {
        while (std::optional<ImageAdmission::Ticket> ticket = admission.Start()) {
            const std::size_t i = ticket->Image();
            const auto start = std::chrono::steady_clock::now();
            std::ostringstream buffer;
            std::ostream discard(nullptr);
            ImageOutcome out;
            try {
                ProcessImage(o, plans[i], i, console, o.quiet ? discard : buffer,
                             [&](std::uint64_t pixels) { ticket->Reserve(pixels * kBytesPerPixel); },
                             out);
            } catch (...) {
                // Whatever ProcessImage did not expect fails this image, not the run.
                const std::string text =
                    ProcessImageMessage(plans[i].path, CurrentExceptionReason(true));
                out.messages.push_back(
                    {Level::Error, false, [text](std::uint64_t) { return text; }});
                out.failed = true;
            }
            ticket.reset();  // the image's memory is free again
            out.trace = buffer.str();
            out.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            console.ImageFinished(plans[i].path, !out.failed, out.seconds);
            std::lock_guard lock(flushMutex);
            out.done = true;
            outcomes[i] = std::move(out);
            flushLocked();
        }
    };
    const unsigned threads = WorkerThreads(n, jobs);
    if (threads <= 1) {
        work();
    } else {
        std::vector<std::thread> workers;
        for (unsigned j = 0; j < threads; ++j) workers.emplace_back(work);
        for (std::thread& t : workers) t.join();
    }

    if (o.resultsFile) {
        std::string table(quantitativeHeader);
        table += '\n';
        RunRecord record{ProgramVersion(), FormatIso8601(std::time(nullptr)),
                         FileNameOf(*o.resultsFile), o.parameters, {}};
        for (const ImageOutcome& out : outcomes) {
            for (const std::string& line : out.tableLines) {
                table += line;
                table += '\n';
            }
            if (out.measured) record.images.push_back(out.record);
        }
        try {
            WriteTextFileSafely(*o.resultsFile, table);
            try {
                WriteRunRecord(RunRecordPath(*o.resultsFile), record);
            } catch (...) {
                console.Error(WriteRunRecordMessage(RunRecordPath(*o.resultsFile),
                                                    CurrentExceptionReason(false)));
                anyFailed = true;
            }
        } catch (...) {
            console.Error(
                ExportQuantitativeResultsMessage(*o.resultsFile, CurrentExceptionReason(false)));
            anyFailed = true;
        }
    }
    if (o.summaryFile) {
        std::vector<ImageSizes> sizes;
        for (ImageOutcome& out : outcomes)
            if (out.measured) sizes.push_back(std::move(out.sizes));
        try {
            WriteSizeSummary(*o.summaryFile, sizes);
        } catch (...) {
            console.Error(
                ExportSizeSummaryMessage(*o.summaryFile, CurrentExceptionReason(false)));
            anyFailed = true;
        }
    }
    console.Finish();
    return anyFailed ? 1 : 0;
}

}  // namespace Velmora
