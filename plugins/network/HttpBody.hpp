#pragma once
// Where a request body comes from and where a response body goes. The
// engine only sees these interfaces, so bodies can be streamed from files or
// written to files without the engine knowing.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/FileDescriptor.hpp"
#include "platform/Value.hpp"

namespace ltn {

class HttpBodySource {
public:
    virtual ~HttpBodySource() = default;
    // Total bytes; sent as Content-Length.
    virtual std::uint64_t size() const = 0;
    // Copies up to `capacity` bytes; 0 at the end, nothing when reading failed.
    virtual std::optional<std::size_t> read(std::uint8_t* buffer, std::size_t capacity) = 0;
    // Back to the first byte (a redirect or an authentication retry resends).
    virtual bool rewind() = 0;
};

class HttpBodySink {
public:
    virtual ~HttpBodySink() = default;
    // The server announced this many bytes (a hint only).
    virtual void expectSize(std::uint64_t) {}
    // The final response's status, before expectSize and the first write.
    virtual void responseStatus(long) {}
    // False stops the transfer.
    virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
};

// Writes the body to a new file in `folder` (the final place is chosen only
// when the request succeeded, so a failed download leaves nothing behind).
class FileBodySink : public HttpBodySink {
public:
    // Nothing when no file can be made in `folder`.
    static std::unique_ptr<FileBodySink> create(const std::filesystem::path& folder);
    ~FileBodySink() override;  // removes the file unless it was moved into place
    bool write(const std::uint8_t* data, std::size_t size) override;
    std::uint64_t size() const { return size_; }
    // Moves the file to `target` (replacing what is there), creating the
    // folders above it; `description` says why the folders failed.
    enum class Moved { Yes, NoFolder, NotWritten };
    Moved moveTo(const std::filesystem::path& target, std::string& description);

private:
    // Written pages are handed to the disk every this many bytes, so the
    // sync before the move finds little left to do.
    static constexpr std::uint64_t kWritebackBytes = 8ull * 1024 * 1024;
    FileBodySink(FileDescriptor fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
    FileDescriptor fd_;
    std::filesystem::path path_;
    std::uint64_t size_ = 0;
    std::uint64_t writtenBack_ = 0;
    bool kept_ = false;
};

// An open file read while the body is sent; the size is fixed when it is
// opened (a file that shrinks meanwhile fails the request).
class OpenedFile {
public:
    // Nothing when the path is not a regular file that can be read.
    static std::shared_ptr<const OpenedFile> open(const std::filesystem::path& path);
    std::uint64_t size() const { return size_; }
    // Up to `capacity` bytes at `offset`; nothing on a read error.
    std::optional<std::size_t> readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity) const;

private:
    OpenedFile(FileDescriptor fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
    FileDescriptor fd_;
    std::uint64_t size_;
};

// A body made of pieces read one after the other: texts and shared byte
// buffers (multipart bodies reuse the page's part buffers without copying).
class SegmentedBodySource : public HttpBodySource {
public:
    void appendText(std::string text);
    void appendBytes(std::shared_ptr<const Bytes> bytes);
    void appendFile(std::shared_ptr<const OpenedFile> file);

    std::uint64_t size() const override { return size_; }
    std::optional<std::size_t> read(std::uint8_t* buffer, std::size_t capacity) override;
    bool rewind() override;

    // Everything at once (tests and small bodies).
    Bytes readAll();

private:
    using Segment = std::variant<std::string, std::shared_ptr<const Bytes>, std::shared_ptr<const OpenedFile>>;
    static std::pair<const std::uint8_t*, std::size_t> span(const Segment& segment);
    std::vector<Segment> segments_;
    std::uint64_t size_ = 0;
    std::size_t segment_ = 0;
    std::size_t offset_ = 0;
};

// Keeps the body in memory, refusing bodies past `limit` bytes so a hostile
// server cannot exhaust memory. A body of announced size lands in one block;
// others grow block by block, so what arrived is never copied again.
class MemoryBodySink : public HttpBodySink {
public:
    static constexpr std::uint64_t kDefaultLimit = 512ull * 1024 * 1024;
    static constexpr std::size_t kSmallestGrownBlockBytes = 16 * 1024;
    static constexpr std::size_t kBlockBytes = 1024 * 1024;
    explicit MemoryBodySink(std::uint64_t limit = kDefaultLimit) : limit_(limit) {}

    void expectSize(std::uint64_t size) override;
    bool write(const std::uint8_t* data, std::size_t size) override;
    std::uint64_t size() const { return size_; }
    // The body in one piece (copied together when it came in several blocks).
    Bytes take();
    // The blocks in order.
    std::vector<Bytes> takeBlocks();

private:
    std::uint64_t limit_;
    std::uint64_t size_ = 0;
    std::uint64_t expected_ = 0;
    std::vector<Bytes> blocks_;
};

}  // namespace ltn
