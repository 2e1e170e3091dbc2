/*
 * Checks that a file written through a temporary either replaces its target completely or leaves
 * the old file and the folder as they were, and that error messages name the target and the
 * system's reason. The tests write into a folder provided by TempDirTest and then compare both the
 * contents and the folder listing, so a forgotten temporary shows up as an extra name. Faults come
 * from a file-size limit, a read-only folder or a tiny tmpfs; the parameterised faults run in a
 * forked child that hands its result to the parent through a report file. The last suite gives
 * leftover temporaries a chosen owner process and age and checks which of them are deleted.
 */
#include "data/safe_file.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "file_helpers.h"
#include "support/test_support.h"

namespace {

using Velmora::FileWriteError;
using Velmora::WriteFileSafely;
using Velmora::WriteTextFileSafely;

class SafeFileTest : public TempDirTest {};

// A file-size limit fails writes part-way, as a full disk would; it holds for root too.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored before the limit is set, because its default action ends the process;
    // once ignored, a write beyond the limit fails with EFBIG and the code under test can react to
    // it.
    explicit FileSizeLimit(rlim_t bytes) : oldHandler_(::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        struct rlimit small = old_;
        // Only the soft limit drops. The hard limit stays, so the destructor can raise the soft
        // one again without privileges.
        small.rlim_cur = bytes;
        active_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    // The limit goes back before the signal handler, so the low limit is never in force together
    // with the default, fatal signal action.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }
    // False when the limit could not be set. The tests assert on it first, since without a limit
    // the write would simply succeed.
    bool Active() const { return active_; }

private:
    struct rlimit old_ {};
    sighandler_t oldHandler_;
    bool active_ = false;
};

TEST_F(SafeFileTest, CreatesANewFileAndLeavesNothingElse) {
    WriteTextFileSafely(File("t.txt"), "one\ntwo\n");
    EXPECT_EQ(ReadWholeFile(File("t.txt")), "one\ntwo\n");
    EXPECT_EQ(FolderEntries(DirPath()), std::set<std::string>{"t.txt"});
}

TEST_F(SafeFileTest, ReplacesTheOldFileAsAWholeAndKeepsItsMode) {
    // Longer than the new text, so a write that reused the old file without truncating it would
    // leave a visible tail.
    WriteWholeFile(File("t.txt"), "a much longer previous content\n");
    ::chmod(File("t.txt").c_str(), 0640);
    WriteTextFileSafely(File("t.txt"), "new\n");
    EXPECT_EQ(ReadWholeFile(File("t.txt")), "new\n");
    struct stat st {};
    ASSERT_EQ(::stat(File("t.txt").c_str(), &st), 0);
    // The mask drops the file-type bits. 0640 differs from the 0644 that a new file gets under
    // umask 022, so the mode must have been carried over from the old file.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderEntries(DirPath()), std::set<std::string>{"t.txt"});
}

TEST_F(SafeFileTest, NewFileGetsTheUsualMode) {
    // The umask belongs to the whole process, so it is pinned just for the write: 0666 without the
    // bits of 022 gives 0644.
    const mode_t mask = ::umask(022);
    WriteTextFileSafely(File("n.txt"), "x");
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(File("n.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(SafeFileTest, WriterFailureKeepsTheOldFileAndRemovesTheTemporary) {
    WriteWholeFile(File("t.txt"), "good\n");
    // Filled in by the writer through the reference capture, so the temporary's path is still
    // known after the exception has passed through.
    std::string tempPath;
    EXPECT_THROW(WriteFileSafely(File("t.txt"),
                                 [&](const std::string& temp) {
                                     tempPath = temp;
                                     // Puts partial content on disk before the throw, so that
                                     // there really is a temporary to clean up.
                                     WriteWholeFile(temp, "half");
                                     throw std::runtime_error("writer failed");
                                 }),
                 std::runtime_error);
    EXPECT_EQ(ReadWholeFile(File("t.txt")), "good\n");
    EXPECT_EQ(FolderEntries(DirPath()), std::set<std::string>{"t.txt"});
    // The temporary lived beside the target and kept its ending.
    EXPECT_EQ(std::filesystem::path(tempPath).parent_path(), DirPath());
    EXPECT_TRUE(tempPath.ends_with("t.txt"));
}

TEST_F(SafeFileTest, FileSizeLimitMidwayKeepsTheOldFile) {
    WriteWholeFile(File("t.txt"), "good\n");
    bool threw = false;
    {
        // The first 4096 of the 100000 bytes fit and the rest fail. The block ends the limit
        // before the checks that follow it.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        try {
            WriteTextFileSafely(File("t.txt"), std::string(100000, 'x'));
        } catch (const FileWriteError& e) {
            threw = true;
            // The message has to contain the full path of the target, which is what the caller
            // asked to write.
            EXPECT_NE(std::string(e.what()).find(File("t.txt")), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(ReadWholeFile(File("t.txt")), "good\n");
    EXPECT_EQ(FolderEntries(DirPath()), std::set<std::string>{"t.txt"});
}

TEST_F(SafeFileTest, LibraryWriteErrorsNameTheTargetNotTheTemporary) {
    // Stays empty if nothing is thrown, and then the first search below fails the test.
    std::string message;
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        try {
            // 200 x 200 labels of two bytes are 80000 bytes of pixel data, against a limit of
            // 4096.
            Velmora::SaveImageSafely(File("seg_a.tif"), tesk::Image3d<unsigned short>(200, 200, 1));
        } catch (const tesk::LibException& e) {
            message = e.what();
        }
    }
    EXPECT_NE(message.find("'" + File("seg_a.tif") + "'"), std::string::npos) << message;
    // Temporary names begin with ".~", so finding that in the message would mean the internal path
    // leaked out.
    EXPECT_EQ(message.find(".~"), std::string::npos) << message;
    // There was no earlier file here, so neither a partial target nor a temporary may remain.
    EXPECT_TRUE(FolderEntries(DirPath()).empty());
}

TEST_F(SafeFileTest, MissingFolderIsAWriteError) {
    EXPECT_THROW(WriteTextFileSafely(File("no/such/folder/t.txt"), "x"), FileWriteError);
}

TEST_F(SafeFileTest, UnwritableFolderIsAWriteErrorAndKeepsTheOldFile) {
    std::filesystem::create_directory(DirPath() / "ro");
    const std::string target = (DirPath() / "ro" / "t.txt").string();
    WriteWholeFile(target, "good\n");
    // The old file has to exist before this call, as a read-only folder accepts no new entries.
    MakeReadOnlyFolder(DirPath(), DirPath() / "ro");
    // The lambda reduces the outcome to one boolean for the macro: true when the expected error
    // arrives, false when the write goes through.
    EXPECT_TRUE_UNPRIVILEGED([&] {
        try {
            WriteTextFileSafely(target, "new\n");
        } catch (const FileWriteError&) {
            return true;
        }
        return false;
    }());
    EXPECT_EQ(ReadWholeFile(target), "good\n");
    EXPECT_EQ(FolderEntries(DirPath() / "ro"), std::set<std::string>{"t.txt"});
    ::chmod((DirPath() / "ro").c_str(), 0755);
}

// Write failures name the system's reason. A file-size limit and a full file system (a tiny
// tmpfs in a private mount namespace, where the system allows one) fail the writes part-way;
// each case runs in a child process, which takes the limit or the mount with it.
enum class Fault { FileSizeLimit, FullDisk };

struct WriteFaultCase {
    const char* name;
    Fault fault;
    // Called in the child with the target's path; it is expected to fail with a tesk::LibException
    // or a type derived from it.
    std::function<void(const std::string& path)> write;
    // The system's text for the error: "File too large" for EFBIG, "No space left on device" for
    // ENOSPC.
    const char* reason;
    // GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown
    // as raw bytes.
    friend void PrintTo(const WriteFaultCase& c, std::ostream* os) { *os << c.name; }
};

class WriteFaults : public TempDirTest, public ::testing::WithParamInterface<WriteFaultCase> {};

// Exit status with which the child reports that the fault could not be set up. It must differ from
// 0, which means that the report was written.
constexpr int kFaultUnavailable = 77;

// In the child: sets up the fault for writing into `dir`; false when the system refuses.
bool ArrangeFault(Fault fault, const std::filesystem::path& dir) {
    if (fault == Fault::FileSizeLimit) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits both drop, since the child ends after its single case and never
        // needs to raise them again.
        const rlimit small{4096, 4096};
        return ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    std::filesystem::create_directory(dir);
    // The order matters: the process first gets its own mount namespace, then all mounts in it are
    // made private so that nothing propagates back, and only then is the tmpfs mounted over the
    // folder. The chain stops at the first refusal.
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k") == 0;
}

TEST_P(WriteFaults, MessageNamesTheSystemsReason) {
    const WriteFaultCase& c = GetParam();
    const std::filesystem::path dir = DirPath() / "out";
    const std::string target = (dir / "seg_a.tif").string(), report = File("message.txt");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // _exit leaves at once, without running the exit handlers and the rest of the test runner
        // that the child inherited from its parent.
        if (!ArrangeFault(c.fault, dir)) ::_exit(kFaultUnavailable);
        // The size-limit branch has not created the folder yet; for the full disk it already
        // exists and this call changes nothing.
        std::filesystem::create_directory(dir);
        // Survives when the writer returns normally, and the parent then misses the expected
        // reason in it.
        std::string message = "no exception";
        try {
            c.write(target);
        } catch (const tesk::LibException& e) {
            message = e.what();
        } catch (...) {
            // For the text cases to pass, FileWriteError has to be a tesk::LibException, or it
            // would end up here.
            message = "not a LibException";
        }
        // Nothing is left behind in the folder, whatever the writer.
        if (!FolderEntries(dir).empty()) message += " [files left behind]";
        // The report lies outside `dir`, so the full tmpfs does not affect it and the parent can
        // read it from its own mount namespace. Under the size limit it only has to stay below
        // 4096 bytes.
        WriteWholeFile(report, message);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Fails if a signal killed the child, as an unhandled SIGXFSZ would.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kFaultUnavailable) GTEST_SKIP() << "the system refuses the fault";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string message = ReadWholeFile(report);
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_NE(message.find("'" + target + "'"), std::string::npos) << message;
    // The specific reason has to take the place of the generic wording, not merely be added to it.
    EXPECT_EQ(message.find("Write error"), std::string::npos) << message;
    EXPECT_EQ(message.find("[files left behind]"), std::string::npos) << message;
}

// Writes straight to the target with no temporary. The empty-folder check applies here as well, so
// SaveImage itself must remove its partial file.
void SaveLabelsDirectly(const std::string& path) {
    tesk::Image3d<unsigned short>(200, 200, 1).SaveImage(path);
}
void SaveLabelsSafely(const std::string& path) {
    Velmora::SaveImageSafely(path, tesk::Image3d<unsigned short>(200, 200, 1));
}
void SaveColourSafely(const std::string& path) {
    Velmora::SaveImageSafely(path, tesk::Image3d<tesk::RGB_generic<unsigned char>>(300, 300, 1));
}
// 100000 characters exceed both the 4096-byte limit and the 16k tmpfs.
void SaveTextSafely(const std::string& path) {
    WriteTextFileSafely(path, std::string(100000, 'x'));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, WriteFaults,
    ::testing::Values(
        WriteFaultCase{"tiff_size_limit", Fault::FileSizeLimit, SaveLabelsDirectly, "File too large"},
        WriteFaultCase{"safe_tiff_size_limit", Fault::FileSizeLimit, SaveLabelsSafely,
                       "File too large"},
        WriteFaultCase{"safe_text_size_limit", Fault::FileSizeLimit, SaveTextSafely,
                       "File too large"},
        WriteFaultCase{"tiff_full_disk", Fault::FullDisk, SaveLabelsDirectly,
                       "No space left on device"},
        WriteFaultCase{"safe_tiff_full_disk", Fault::FullDisk, SaveLabelsSafely,
                       "No space left on device"},
        WriteFaultCase{"safe_colour_full_disk", Fault::FullDisk, SaveColourSafely,
                       "No space left on device"},
        WriteFaultCase{"safe_text_full_disk", Fault::FullDisk, SaveTextSafely,
                       "No space left on device"}),
    [](const auto& info) { return std::string(info.param.name); });

// Leftovers of runs that were killed outright: a temporary file of a process that no longer
// runs, and old enough that no writer can still be at work on it, goes; everything else stays.
struct StaleCase {
    const char* name;
    // Dead is a child that has ended and been reaped, Alive is the parent of the test process, and
    // Itself is the test process.
    enum Owner { Dead, Alive, Itself } owner;
    // How far the file's times are set back from now, to be compared with the 60 seconds passed to
    // the removal.
    int ageSeconds;
    bool temporaryName;  // false: a name of another form with the same owner
    bool removed;
    friend void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.name; }
};

class StaleTemporaries : public TempDirTest, public ::testing::WithParamInterface<StaleCase> {};

// The child exits at once and is then reaped. Without the waitpid it would remain a zombie, and
// its id would still count as an existing process.
pid_t DeadProcessId() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;  // free until the system hands it out again, far later
}

TEST_P(StaleTemporaries, OnlyOldFilesOfEndedProcessesAreRemoved) {
    const StaleCase& c = GetParam();
    const pid_t pid = c.owner == StaleCase::Dead    ? DeadProcessId()
                      : c.owner == StaleCase::Alive ? ::getppid()
                                                    : ::getpid();
    // Both names carry the same process id; they differ only in what follows it, "3-0" against
    // "x", so the second tests the name pattern alone.
    const std::string name = c.temporaryName ? ".~" + std::to_string(pid) + "-3-0-seg_a.tif"
                                             : ".~" + std::to_string(pid) + "-x-seg_a.tif";
    WriteWholeFile(File(name), "partial");
    WriteWholeFile(File("seg_a.tif"), "good");
    const timespec times[2] = {{std::time(nullptr) - c.ageSeconds, 0},
                               {std::time(nullptr) - c.ageSeconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, File(name).c_str(), times, 0), 0);
    // Recognising the name depends on its form only, not on whether the owner still runs or how
    // old the file is.
    EXPECT_EQ(Velmora::IsTemporaryFileName(name), c.temporaryName);

    // The return value is the number of files removed. The finished seg_a.tif next to the
    // temporary must survive in every case.
    EXPECT_EQ(Velmora::RemoveStaleTemporaryFiles(DirPath().string(), 60), c.removed ? 1u : 0u);
    std::set<std::string> expected = {"seg_a.tif"};
    if (!c.removed) expected.insert(name);
    EXPECT_EQ(FolderEntries(DirPath()), expected);
}

// Only the first case meets all the conditions for removal; each of the others breaks exactly one:
// the age, the ended owner or the form of the name.
INSTANTIATE_TEST_SUITE_P(
    Folders, StaleTemporaries,
    ::testing::Values(StaleCase{"ended_and_old", StaleCase::Dead, 3600, true, true},
                      StaleCase{"ended_but_fresh", StaleCase::Dead, 5, true, false},
                      StaleCase{"running_process", StaleCase::Alive, 3600, true, false},
                      StaleCase{"this_process", StaleCase::Itself, 3600, true, false},
                      StaleCase{"other_name", StaleCase::Dead, 3600, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
