#pragma once
// An open file descriptor that closes itself, and the read and write loops
// every user of raw descriptors needs (short counts, EINTR).
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ltn {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// Writes all of `data`; false (errno set) when the system took less.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size);

// One read of up to `capacity` bytes at `offset` (0 at the end); nothing on
// an error.
std::optional<std::size_t> readAt(int fd, std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity);

}  // namespace ltn
