#include "WholeFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "FileDescriptor.hpp"

namespace ltn {
namespace {

template <class Contents>
WholeFile<Contents> readWhole(const std::filesystem::path& file, std::uint64_t maxBytes) {
    // Non-blocking so a pipe cannot hold the open; regular files ignore it.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return {std::nullopt, std::strerror(errno)};
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return {std::nullopt, std::strerror(errno)};
    if (!S_ISREG(info.st_mode)) return {std::nullopt, "not a regular file"};
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return {std::nullopt, "larger than allowed"};
    Contents contents(static_cast<std::size_t>(info.st_size), {});
    std::size_t filled = 0;
    for (;;) {
        // Past the size seen, a small probe: a file that grew is read to its
        // end without doubling a large buffer.
        std::uint8_t probe[4096];
        const bool full = filled == contents.size();
        std::uint8_t* into = full ? probe : reinterpret_cast<std::uint8_t*>(contents.data()) + filled;
        const auto got = readAt(fd.get(), filled, into, full ? sizeof probe : contents.size() - filled);
        if (!got) return {std::nullopt, std::strerror(errno)};
        if (*got == 0) break;
        if (full) contents.insert(contents.end(), probe, probe + *got);
        filled += *got;
        if (filled > maxBytes) return {std::nullopt, "larger than allowed"};
    }
    contents.resize(filled);
    return {std::move(contents), {}};
}

}  // namespace

WholeFile<std::string> readWholeFile(const std::filesystem::path& file, std::uint64_t maxBytes) {
    return readWhole<std::string>(file, maxBytes);
}

WholeFile<std::vector<std::uint8_t>> readWholeFileBytes(const std::filesystem::path& file, std::uint64_t maxBytes) {
    return readWhole<std::vector<std::uint8_t>>(file, maxBytes);
}

}  // namespace ltn
