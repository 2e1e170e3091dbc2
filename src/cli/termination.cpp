#include "cli/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "data/safe_file.h"

namespace Velmora {

namespace {

int wakeFd = -1;  // write end of the pipe the ending thread waits on

// Only what is safe in a handler: one write. A SIGXFSZ raised by a write arrives in the thread
// that wrote; its write then fails and the ending thread takes over.
void OnSignal(int signal) {
    const unsigned char number = static_cast<unsigned char>(signal);
    const int saved = errno;
    (void)::write(wakeFd, &number, 1);
    errno = saved;
}

[[noreturn]] void EndProcess(int readFd) {
    unsigned char number = 0;
    while (::read(readFd, &number, 1) != 1) {
    }
    const std::size_t removed = RemoveTemporaryFilesBeforeExit();
    // Not stdio: another thread may hold the stream's lock.
    const std::string text =
        std::string(::isatty(STDERR_FILENO) == 1 ? "\n" : "") + "velmora-batch: stopped by SIG" +
        sigabbrev_np(number) + "; " + std::to_string(removed) + " temporary file" +
        (removed == 1 ? "" : "s") + " removed\n";
    (void)::write(STDERR_FILENO, text.data(), text.size());
    ::_exit(128 + number);
}

}  // namespace

void EndCleanlyOnSignals() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;  // then the signals keep their default action
    wakeFd = fds[1];
    for (const int signal : {SIGINT, SIGTERM, SIGXFSZ}) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
    std::thread([readFd = fds[0]] { EndProcess(readFd); }).detach();
}

}  // namespace Velmora
