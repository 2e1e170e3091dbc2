// Running the built velmora-batch from the process-level tests.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace batchtest {

struct BatchRun {
    int status = -1;  // exit status, -1 when the process did not exit normally
    std::string out, err;
};

inline std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline std::string ShellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs velmora-batch with `args`; standard output and error are captured through files in
// `scratch`, standard input is empty.
inline BatchRun RunBatchTool(const std::vector<std::string>& args,
                             const std::filesystem::path& scratch) {
    std::filesystem::create_directories(scratch);
    const std::filesystem::path out = scratch / "batch.stdout", err = scratch / "batch.stderr";
    std::string command = ShellQuoted(VELMORA_BATCH_EXE);
    for (const std::string& a : args) command += " " + ShellQuoted(a);
    command += " >" + ShellQuoted(out.string()) + " 2>" + ShellQuoted(err.string()) + " </dev/null";
    const int rc = std::system(command.c_str());
    BatchRun run;
    run.status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    run.out = ReadFileBytes(out);
    run.err = ReadFileBytes(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

}  // namespace batchtest
