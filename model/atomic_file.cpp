#include "atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

void sync_folder(const fs::path& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

atomic_file::atomic_file(fs::path target, fs::path temporary)
    : target_(std::move(target)), temporary_(std::move(temporary))
{
    if (temporary_.empty()) {
        temporary_ = target_;
        temporary_ += ".part";
    }
}

atomic_file::~atomic_file()
{
    if (!committed_ && !kept_)
        discard();
    else if (file_)
        std::fclose(file_);
}

bool atomic_file::fail(int code)
{
    failed_ = true;
    error_ = std::generic_category().message(code ? code : EIO);
    return false;
}

bool atomic_file::open()
{
    if (file_)
        return true;
    file_ = std::fopen(temporary_.c_str(), "wb");
    if (!file_)
        return fail(errno);
    failed_ = finished_ = committed_ = false;
    return true;
}

bool atomic_file::write(const void* data, size_t size)
{
    if (failed_)
        return false;
    if (!file_)
        return fail(EBADF);
    if (size && std::fwrite(data, 1, size, file_) != size)
        return fail(errno);
    return true;
}

bool atomic_file::finish()
{
    if (finished_)
        return true;
    if (failed_)
        return false;
    if (!file_)
        return fail(EBADF);
    bool ok = std::fflush(file_) == 0 && ::fsync(fileno(file_)) == 0;
    int code = ok ? 0 : errno;
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        code = errno;
    }
    file_ = nullptr;
    if (!ok)
        return fail(code);
    finished_ = true;
    return true;
}

bool atomic_file::commit()
{
    if (committed_)
        return true;
    if (!finish())
        return false;
    std::error_code e;
    fs::rename(temporary_, target_, e);
    if (e) {
        failed_ = true;
        error_ = e.message();
        return false;
    }
    committed_ = true;
    sync_folder(target_.parent_path());
    return true;
}

void atomic_file::discard()
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (committed_)
        return;
    std::error_code e;
    fs::remove(temporary_, e);
    finished_ = false;
}

bool write_file_atomically(const fs::path& target, std::string_view bytes, std::string& error)
{
    atomic_file f(target);
    if (f.open() && f.write(bytes) && f.commit())
        return true;
    error = f.error();
    return false;
}
