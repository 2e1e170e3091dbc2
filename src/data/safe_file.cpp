#include "data/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>

#include "data/result_paths.h"

namespace Velmora {

namespace {

[[noreturn]] void ThrowSystemError(const std::string& what, const std::string& path, int error) {
    throw FileWriteError(what + " '" + path + "': " + std::strerror(error));
}

// Names that only the writer itself uses: hidden, unique within the process and across
// processes, and keeping the target's ending, so that anything looking at the extension still
// sees the right format. Long names keep their tail to stay within the name length limit.
std::string TemporaryName(const std::string& fileName, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    constexpr std::size_t keep = 200;
    const std::string tail =
        fileName.size() > keep ? fileName.substr(fileName.size() - keep) : fileName;
    return ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(attempt) + "-" + tail;
}

// Creates the temporary file exclusively, with the mode a new file gets (0666 less the umask),
// or with the mode of the file it will replace.
std::string CreateTemporaryFile(const std::string& path) {
    const PathParts parts = SplitPath(path);
    const std::string dir = parts.folder.empty() ? std::string("/") : parts.folder + "/";
    struct stat old {};
    const bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    for (unsigned attempt = 0;; ++attempt) {
        std::string temp = dir + TemporaryName(parts.fileName, attempt);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST && attempt < 100) continue;
            ThrowSystemError("Cannot create a temporary file for", path, errno);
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
        throw;
    }
    SyncFolder(path);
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
