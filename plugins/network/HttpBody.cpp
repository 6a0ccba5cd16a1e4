/*
 * Streams request bodies out of memory and files, and response bodies into them.
 * SegmentedBodySource reads its segments in the order they were added, tracking its place as a
 * segment index and an offset within it. FileBodySink fills a temporary file, which its destructor
 * deletes unless moveTo has renamed it to the target. MemoryBodySink gathers pieces in blocks up
 * to a limit and gives them out joined or block by block.
 */
#include "HttpBody.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/FileDescriptor.hpp"

namespace ltn {

std::shared_ptr<const OpenedFile> OpenedFile::open(const std::filesystem::path& path) {
    // Non-blocking, so a FIFO in the way cannot hold the open until a writer comes.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    // Checked on the open descriptor, not the path, so the file tested is the one read later.
    // Directories, FIFOs and devices are refused, and the size is fixed from here on.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return std::shared_ptr<const OpenedFile>(new OpenedFile(std::move(fd), static_cast<std::uint64_t>(st.st_size)));
}

std::optional<std::size_t> OpenedFile::readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity) const {
    return ltn::readAt(fd_.get(), offset, buffer, capacity);
}

void SegmentedBodySource::appendFile(std::shared_ptr<const OpenedFile> file) {
    if (!file) return;
    size_ += file->size();
    segments_.emplace_back(std::move(file));
}

void SegmentedBodySource::appendText(std::string text) {
    size_ += text.size();
    segments_.emplace_back(std::move(text));
}

void SegmentedBodySource::appendBytes(std::shared_ptr<const Bytes> bytes) {
    if (!bytes) return;
    size_ += bytes->size();
    segments_.emplace_back(std::move(bytes));
}

// A null pointer with a size above zero marks a file segment, whose bytes read() has to fetch
// itself.
std::pair<const std::uint8_t*, std::size_t> SegmentedBodySource::span(const Segment& segment) {
    if (const auto* text = std::get_if<std::string>(&segment))
        return {reinterpret_cast<const std::uint8_t*>(text->data()), text->size()};
    if (const auto* bytes = std::get_if<std::shared_ptr<const Bytes>>(&segment)) return {(*bytes)->data(), (*bytes)->size()};
    return {nullptr, static_cast<std::size_t>(std::get<std::shared_ptr<const OpenedFile>>(segment)->size())};
}

std::optional<std::size_t> SegmentedBodySource::read(std::uint8_t* buffer, std::size_t capacity) {
    std::size_t copied = 0;
    // Fills the buffer across segment borders. With segments of 5 and 10 bytes and room for 8, the
    // first call copies 5 + 3 and stops at offset 3 of the second. For a non-empty buffer, 0 means
    // the end and nothing means failure.
    while (copied < capacity && segment_ < segments_.size()) {
        const auto [data, size] = span(segments_[segment_]);
        std::size_t n = std::min(capacity - copied, size - offset_);
        if (n > 0 && data) {
            std::memcpy(buffer + copied, data + offset_, n);
        } else if (n > 0) {
            const auto& file = std::get<std::shared_ptr<const OpenedFile>>(segments_[segment_]);
            const std::optional<std::size_t> got = file->readAt(offset_, buffer + copied, n);
            if (!got || *got == 0) return std::nullopt;  // unreadable, or shorter than when it was added
            // A short read is not an error; the loop asks again for the rest.
            n = *got;
        }
        copied += n;
        offset_ += n;
        // Also true at once for an empty segment, which is stepped over without copying.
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

// Rewinds before and after, so a read in progress loses its place. If a file segment fails, the
// result holds just the bytes read up to then.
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

std::unique_ptr<FileBodySink> FileBodySink::create(const std::filesystem::path& folder) {
    std::string name = (folder / "download-XXXXXX").string();
    // mkostemp writes the chosen name over the X's, so it needs the string's own buffer. The file
    // is created new, open to its owner alone.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::unique_ptr<FileBodySink>(new FileBodySink(FileDescriptor(fd), name));
}

FileBodySink::~FileBodySink() {
    if (!kept_) ::unlink(path_.c_str());
}

bool FileBodySink::write(const std::uint8_t* data, std::size_t size) {
    if (!writeAll(fd_.get(), data, size)) return false;
    size_ += size;
    // writtenBack_ marks how far write-out has been started, so each range is submitted once. The
    // result is ignored because this only spreads the work; moveTo's fsync is what waits for the
    // data.
    if (size_ - writtenBack_ >= kWritebackBytes) {
        // Starts the write-out without waiting for it.
        ::sync_file_range(fd_.get(), static_cast<off_t>(writtenBack_), static_cast<off_t>(size_ - writtenBack_),
                          SYNC_FILE_RANGE_WRITE);
        writtenBack_ = size_;
    }
    return true;
}

FileBodySink::Moved FileBodySink::moveTo(const std::filesystem::path& target, std::string& description) {
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) {
        description = ec.message();
        return Moved::NoFolder;
    }
    // The bytes are on disk before the name points at them.
    if (::fsync(fd_.get()) != 0 || ::fchmod(fd_.get(), 0644) != 0) return Moved::NotWritten;
    // Within one file system the rename replaces the target in a single step. The temporary name
    // is then gone, so the destructor has nothing to delete.
    if (::rename(path_.c_str(), target.c_str()) == 0) {
        kept_ = true;
        return Moved::Yes;
    }
    // EXDEV is the one failure that a copy can get round.
    if (errno != EXDEV) return Moved::NotWritten;
    // Another file system: copy beside the target, then swap it in.
    const std::filesystem::path beside = target.string() + ".download";
    std::filesystem::copy_file(path_, beside, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec || ::rename(beside.c_str(), target.c_str()) != 0) {
        ::unlink(beside.c_str());
        return Moved::NotWritten;
    }
    // kept_ stays false here: the temporary file still exists after the copy, and the destructor
    // removes it.
    return Moved::Yes;
}

void MemoryBodySink::expectSize(std::uint64_t size) {
    // A size above the limit is ignored, not refused, so it cannot cause a huge reservation.
    // write() stops the body once it really grows too large.
    if (size <= limit_) expected_ = size;
}

bool MemoryBodySink::write(const std::uint8_t* data, std::size_t size) {
    // Checked before anything is copied, so a refused piece leaves the body as it was.
    if (size_ + size > limit_) return false;
    while (size > 0) {
        // A new block starts when the last one is full. Blocks are never filled past their
        // capacity, so bytes already stored are not moved.
        if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
            // The announced rest in one block. Without one, the first block
            // holds the first piece (most small bodies come in one), and
            // later blocks grow with the body up to a fixed size.
            const std::uint64_t announced = expected_ > size_ ? expected_ - size_ : 0;
            // After the first block, the new one is as large as the body so far, within the two
            // bounds. This also covers a body that outgrows its announced size.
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
    // A moved-from vector has no guaranteed content, so it is cleared to let the sink start again
    // empty.
    blocks_.clear();
    return blocks;
}

}  // namespace ltn
