// Writes that never lose the previous good file: the content goes to a temporary file in the
// target's folder, is flushed to disk, and is then renamed over the target in one step. On any
// failure the temporary file is removed and the old file stays as it was.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "imagelib/tesk.h"

namespace Velmora {

// A file-system failure while writing (folder not writable, disk full, rename refused). A
// tesk::LibException, so it is reported like the library's own write errors; what() names the
// path and the system's reason.
class FileWriteError : public tesk::LibException {
  public:
    using tesk::LibException::LibException;
};

// Calls write(tempPath) to write the content into a fresh temporary file beside `path` (same
// folder, hidden name, same ending; created empty before the call, and write should open it
// without creating it, so that the cleanup at a signal cannot be undone), then replaces `path`
// by it. The new file gets the mode of
// the file it replaces, or the usual mode of a new file. Exceptions of `write` propagate after
// the temporary file has been removed; file-system failures throw FileWriteError.
void WriteFileSafely(const std::string& path,
                     const std::function<void(const std::string& tempPath)>& write);

// Removes every temporary file this process is writing right now and keeps any new one from
// being created; returns how many were removed. For a process about to end on a signal: call it
// from a normal thread (it takes a lock), then end the process.
std::size_t RemoveTemporaryFilesBeforeExit();

// Whether `name` (a file name without folder) has the form of a temporary file of
// WriteFileSafely: ".~<process id>-<n>-<n>-<target name>".
bool IsTemporaryFileName(const std::string& name);

// Removes from `folder` the temporary files left by processes that no longer run: the process
// id in the name is not running on this machine and the file was last written at least
// `minimumAgeSeconds` ago (a temporary of a process on another machine sharing the folder is
// written within seconds, then renamed). Returns how many were removed; an unreadable folder
// removes nothing.
std::size_t RemoveStaleTemporaryFiles(const std::string& folder, int minimumAgeSeconds);

// WriteFileSafely with the bytes of `content`.
void WriteTextFileSafely(const std::string& path, std::string_view content);

// WriteFileSafely with the library's TIFF writer. The writer opens the temporary file without
// creating it: once a signal's cleanup has removed it, it cannot come back.
template <class T>
void SaveImageSafely(const std::string& path, const tesk::Image3d<T>& image) {
    WriteFileSafely(path, [&image](const std::string& tempPath) {
        image.SaveImage(tempPath, tesk::SaveTarget::Existing);
    });
}

}  // namespace Velmora
