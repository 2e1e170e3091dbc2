// How velmora-batch ends on SIGINT, SIGTERM and SIGXFSZ (a file-size limit reached): the
// temporary files it is writing are removed, and it exits with 128 + the signal's number, as a
// shell reports a process killed by that signal.
#pragma once

namespace Velmora {

// Installs the handlers and starts the thread that ends the process. Call once, before any
// other thread starts. A signal that is ignored when the program starts stays ignored (as
// under nohup); an ignored SIGXFSZ lets a write past the limit fail with "File too large".
void EndCleanlyOnSignals();

}  // namespace Velmora
