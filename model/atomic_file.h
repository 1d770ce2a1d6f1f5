// A file that appears whole or not at all. It is written beside its target
// under a temporary name, flushed to the disk, and only then renamed over
// the target, so a full disk, a write error or a stop half-way leaves the
// target as it was. Every writer of a file the user keeps goes through here.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

// Makes a folder's entries durable (a rename or a new file in it survives a
// power cut). Failure is not fatal: the files themselves are complete.
void sync_folder(const std::filesystem::path& folder);

class atomic_file {
public:
    // `temporary` defaults to the target's name with ".part" added.
    explicit atomic_file(std::filesystem::path target, std::filesystem::path temporary = {});
    ~atomic_file(); // removes the temporary unless committed or kept
    atomic_file(const atomic_file&) = delete;
    atomic_file& operator=(const atomic_file&) = delete;

    bool open();
    bool write(const void* data, size_t size);
    bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    // Every byte on the disk and the temporary closed; the target untouched.
    bool finish();
    // finish, then the temporary takes the target's place.
    bool commit();
    // Closes and removes the temporary; the target stays as it was.
    void discard();
    // Leaves the finished temporary for someone else to put in place.
    void keep() { kept_ = true; }

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporary() const { return temporary_; }
    // The last failure as the system words it ("No space left on device").
    const std::string& error() const { return error_; }

private:
    bool fail(int code);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::FILE* file_ = nullptr;
    std::string error_;
    bool failed_ = false;
    bool finished_ = false;
    bool committed_ = false;
    bool kept_ = false;
};

// The whole of `bytes` as the new content of `target`, by the rules above.
// On failure `error` says why and the target is as it was.
bool write_file_atomically(const std::filesystem::path& target, std::string_view bytes, std::string& error);
