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
    if (size <= limit_ && size > bytes_.capacity()) bytes_.reserve(size);
}

bool MemoryBodySink::write(const std::uint8_t* data, std::size_t size) {
    if (bytes_.size() + size > limit_) return false;
    bytes_.insert(bytes_.end(), data, data + size);
    return true;
}

}  // namespace ltn
