// Small file helpers for the data-layer tests: whole-file reading and writing, folder listings,
// and a way to meet folder permissions even when the tests run as root.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::set<std::string> FolderEntries(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// Root ignores folder permissions, so a child process that checks them gives up root first:
// switches to the unprivileged "nobody" ids. For other users it changes nothing.
inline void DropRootPrivileges() {
    if (::geteuid() != 0) return;
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
}

// Makes `dir` (inside `scratch`) read-only for everybody and lets any user pass through
// `scratch`, so that an unprivileged process sees the folder but cannot write into it.
inline void MakeReadOnlyFolder(const std::filesystem::path& scratch,
                               const std::filesystem::path& dir) {
    ::chmod(scratch.c_str(), 0755);
    ::chmod(dir.c_str(), 0555);
}

// Runs `statement` in a child process without root privileges; the test fails unless the
// statement's value is true.
#define EXPECT_TRUE_UNPRIVILEGED(statement) \
    EXPECT_EXIT(                            \
        {                                   \
            DropRootPrivileges();           \
            ::_exit((statement) ? 0 : 1);   \
        },                                  \
        ::testing::ExitedWithCode(0), "")
