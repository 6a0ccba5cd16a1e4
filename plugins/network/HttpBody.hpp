#pragma once
// Where a request body comes from and where a response body goes. The
// engine only sees these interfaces, so bodies can be streamed from files or
// written to files without the engine knowing.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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
    // False stops the transfer.
    virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
};

// A body made of pieces read one after the other: texts and shared byte
// buffers (multipart bodies reuse the page's part buffers without copying).
class SegmentedBodySource : public HttpBodySource {
public:
    void appendText(std::string text);
    void appendBytes(std::shared_ptr<const Bytes> bytes);

    std::uint64_t size() const override { return size_; }
    std::optional<std::size_t> read(std::uint8_t* buffer, std::size_t capacity) override;
    bool rewind() override;

    // Everything at once (tests and small bodies).
    Bytes readAll();

private:
    using Segment = std::variant<std::string, std::shared_ptr<const Bytes>>;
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
