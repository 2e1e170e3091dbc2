#include "data/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "data/result_paths.h"

namespace Velmora {

namespace {

[[noreturn]] void ThrowSystemError(const std::string& what, const std::string& path, int error) {
    throw FileWriteError(what + " '" + path + "': " + std::strerror(error));
}

// Names that only the writer itself uses: hidden, unique within the process and across
// processes, and keeping the target's ending, so that anything looking at the extension still
// sees the right format. Long names keep their tail to stay within the name length limit.
// ".~<process id>-<counter>-<attempt>-<name>": the process id tells whose file it is.
std::string TemporaryName(const std::string& fileName, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    constexpr std::size_t keep = 200;
    const std::string tail =
        fileName.size() > keep ? fileName.substr(fileName.size() - keep) : fileName;
    return ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(attempt) + "-" + tail;
}

// The process id in a temporary file name, if the name is one.
std::optional<pid_t> TemporaryOwner(std::string_view name) {
    if (!name.starts_with(".~")) return std::nullopt;
    name.remove_prefix(2);
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc() || pid <= 0) return std::nullopt;
    // Then "-<counter>-<attempt>-" and the target's name.
    std::string_view rest(end, static_cast<std::size_t>(name.data() + name.size() - end));
    for (int field = 0; field < 2; ++field) {
        if (!rest.starts_with('-')) return std::nullopt;
        rest.remove_prefix(1);
        const std::size_t digits = rest.find_first_not_of("0123456789");
        if (digits == 0 || digits == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(digits);
    }
    if (!rest.starts_with('-') || rest.size() < 2) return std::nullopt;
    return pid;
}

// The temporary files this process is writing, so that it can remove them when a signal ends
// it. A name is listed as its file is created and delisted after the rename, so no file exists
// unlisted.
class TemporaryFiles {
  public:
    static TemporaryFiles& Instance() {
        static TemporaryFiles* files = new TemporaryFiles;  // never destroyed: used at exit
        return *files;
    }
    // Creates the file exclusively while it is listed; returns the open descriptor or -1 with
    // errno set. Listing and creating under one lock: a removal at a signal either comes first
    // and keeps the lock, or finds the file.
    int Create(const std::string& path) {
        std::lock_guard lock(mutex_);
        paths_.insert(path);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int error = errno;
            paths_.erase(path);
            errno = error;
        }
        return fd;
    }
    void Remove(const std::string& path) {
        std::lock_guard lock(mutex_);
        paths_.erase(path);
    }
    std::size_t RemoveAllAndHold() {
        mutex_.lock();  // held until the process ends: nothing new gets created
        std::size_t removed = 0;
        for (const std::string& p : paths_)
            if (::unlink(p.c_str()) == 0) ++removed;
        paths_.clear();
        return removed;
    }

  private:
    std::mutex mutex_;
    std::set<std::string> paths_;
};

// Creates the temporary file exclusively, with the mode a new file gets (0666 less the umask),
// or with the mode of the file it will replace.
std::string CreateTemporaryFile(const std::string& path) {
    const PathParts parts = SplitPath(path);
    const std::string dir = parts.folder.empty() ? std::string("/") : parts.folder + "/";
    struct stat old {};
    const bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    TemporaryFiles& files = TemporaryFiles::Instance();
    for (unsigned attempt = 0;; ++attempt) {
        std::string temp = dir + TemporaryName(parts.fileName, attempt);
        const int fd = files.Create(temp);
        if (fd < 0) {
            const int error = errno;
            if (error == EEXIST && attempt < 100) continue;
            ThrowSystemError("Cannot create a temporary file for", path, error);
        }
        if (replacing) (void)::fchmod(fd, old.st_mode & 07777);
        ::close(fd);
        return temp;
    }
}

// Flushes a written file to disk, so that the rename never exposes an incomplete file after a
// crash of the system.
void SyncFile(const std::string& path, const std::string& target) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) ThrowSystemError("Cannot reopen the temporary file for", target, errno);
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0) ThrowSystemError("Cannot write", target, error);
}

void SyncFolder(const std::string& path) {
    const PathParts parts = SplitPath(path);
    const std::string dir = parts.folder.empty() ? std::string("/") : parts.folder;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // the file is in place; only the durability of the rename is at stake
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

void WriteFileSafely(const std::string& path,
                     const std::function<void(const std::string& tempPath)>& write) {
    const std::string temp = CreateTemporaryFile(path);
    try {
        try {
            write(temp);
        } catch (const FileWriteError&) {
            throw;
        } catch (const tesk::LibException& e) {
            // The writer names the file it was given; the user knows only the target.
            std::string text = e.what();
            for (std::size_t at = text.find(temp); at != std::string::npos;
                 at = text.find(temp, at + path.size()))
                text.replace(at, temp.size(), path);
            throw tesk::LibException(text);
        }
        SyncFile(temp, path);
        if (::rename(temp.c_str(), path.c_str()) != 0)
            ThrowSystemError("Cannot replace", path, errno);
    } catch (...) {
        ::unlink(temp.c_str());
        TemporaryFiles::Instance().Remove(temp);
        throw;
    }
    TemporaryFiles::Instance().Remove(temp);
    SyncFolder(path);
}

std::size_t RemoveTemporaryFilesBeforeExit() { return TemporaryFiles::Instance().RemoveAllAndHold(); }

bool IsTemporaryFileName(const std::string& name) { return TemporaryOwner(name).has_value(); }

std::size_t RemoveStaleTemporaryFiles(const std::string& folder, int minimumAgeSeconds) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return 0;
    const int dirFd = ::dirfd(dir);
    const std::time_t now = std::time(nullptr);
    std::size_t removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        const auto owner = TemporaryOwner(e->d_name);
        if (!owner || *owner == ::getpid()) continue;
        // A running process (this machine's) may still be writing it.
        if (::kill(*owner, 0) == 0 || errno != ESRCH) continue;
        // One of another machine on a shared folder is written within seconds; an old one is
        // left over whoever made it.
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            now - st.st_mtime < minimumAgeSeconds)
            continue;
        if (::unlinkat(dirFd, e->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

void WriteTextFileSafely(const std::string& path, std::string_view content) {
    WriteFileSafely(path, [&](const std::string& tempPath) {
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) ThrowSystemError("Cannot open the temporary file for", path, errno);
        const char* p = content.data();
        std::size_t left = content.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                const int error = errno;
                ::close(fd);
                ThrowSystemError("Cannot write", path, error);
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0) ThrowSystemError("Cannot write", path, errno);
    });
}

}  // namespace Velmora
