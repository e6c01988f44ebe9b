// SPDX-License-Identifier: BSD-3-Clause
#pragma once

// A scratch folder for a test, removed with it, and what the tests of both products look at in
// it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testfolder
{

struct Folder
{
    std::filesystem::path Dir;
    explicit Folder(const std::string& name)
        : Dir(std::filesystem::path(testing::TempDir()) / (name + "-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(Dir);
        std::filesystem::create_directories(Dir);
    }
    ~Folder() { std::filesystem::remove_all(Dir); }

    std::string operator/(const std::string& name) const { return (Dir / name).string(); }
    std::string Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(Dir / name, std::ios::binary) << text;
        return *this / name;
    }
};

inline std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline mode_t ModeOf(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// Every entry of a folder with its kind, permission bits and content (its size and hash; a
// link: its target), to show that nothing in it changed and nothing was left behind.
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& dir)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
    {
        const std::string path = entry.path().string();
        const mode_t mode = ModeOf(path);
        std::string content;
        if (S_ISLNK(mode))
            content = "link to " + std::filesystem::read_symlink(entry.path()).string();
        else if (S_ISREG(mode))
        {
            const std::string bytes = Read(path);
            content = std::to_string(bytes.size()) + " bytes, hash " +
                      std::to_string(std::hash<std::string>{}(bytes));
        }
        entries[entry.path().filename().string()] = std::to_string(mode) + " " + content;
    }
    return entries;
}

} // namespace testfolder
