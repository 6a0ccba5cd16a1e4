#include "HttpBody.hpp"

#include <algorithm>
#include <cstring>

namespace ltn {

void SegmentedBodySource::appendText(std::string text) {
    size_ += text.size();
    segments_.emplace_back(std::move(text));
}

void SegmentedBodySource::appendBytes(std::shared_ptr<const Bytes> bytes) {
    if (!bytes) return;
    size_ += bytes->size();
    segments_.emplace_back(std::move(bytes));
}

std::pair<const std::uint8_t*, std::size_t> SegmentedBodySource::span(const Segment& segment) {
    if (const auto* text = std::get_if<std::string>(&segment))
        return {reinterpret_cast<const std::uint8_t*>(text->data()), text->size()};
    const auto& bytes = *std::get<std::shared_ptr<const Bytes>>(segment);
    return {bytes.data(), bytes.size()};
}

std::optional<std::size_t> SegmentedBodySource::read(std::uint8_t* buffer, std::size_t capacity) {
    std::size_t copied = 0;
    while (copied < capacity && segment_ < segments_.size()) {
        const auto [data, size] = span(segments_[segment_]);
        const std::size_t n = std::min(capacity - copied, size - offset_);
        if (n > 0) std::memcpy(buffer + copied, data + offset_, n);
        copied += n;
        offset_ += n;
        if (offset_ == size) {
            ++segment_;
            offset_ = 0;
        }
    }
    return copied;
}

bool SegmentedBodySource::rewind() {
    segment_ = 0;
    offset_ = 0;
    return true;
}

Bytes SegmentedBodySource::readAll() {
    rewind();
    Bytes all(size_);
    std::size_t done = 0;
    while (done < all.size()) {
        auto n = read(all.data() + done, all.size() - done);
        if (!n || *n == 0) break;
        done += *n;
    }
    all.resize(done);
    rewind();
    return all;
}

void MemoryBodySink::expectSize(std::uint64_t size) {
    if (size <= limit_) expected_ = size;
}

bool MemoryBodySink::write(const std::uint8_t* data, std::size_t size) {
    if (size_ + size > limit_) return false;
    while (size > 0) {
        if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
            // The announced rest in one block. Without one, the first block
            // holds the first piece (most small bodies come in one), and
            // later blocks grow with the body up to a fixed size.
            const std::uint64_t announced = expected_ > size_ ? expected_ - size_ : 0;
            const std::uint64_t grown =
                size_ == 0 ? size : std::clamp<std::uint64_t>(size_, kSmallestGrownBlockBytes, kBlockBytes);
            Bytes block;
            block.reserve(static_cast<std::size_t>(announced > 0 ? announced : grown));
            blocks_.push_back(std::move(block));
        }
        Bytes& block = blocks_.back();
        const std::size_t n = std::min(size, block.capacity() - block.size());
        block.insert(block.end(), data, data + n);
        data += n;
        size -= n;
        size_ += n;
    }
    return true;
}

Bytes MemoryBodySink::take() {
    size_ = 0;
    return joinBlocks(takeBlocks());
}

std::vector<Bytes> MemoryBodySink::takeBlocks() {
    size_ = 0;
    std::vector<Bytes> blocks = std::move(blocks_);
    blocks_.clear();
    return blocks;
}

}  // namespace ltn
