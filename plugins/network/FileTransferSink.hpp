#pragma once
// Where a transfer's response body goes: a download's 2xx body into its
// private temporary file, everything else (upload answers, error bodies)
// into memory for the page's text.
#include <memory>

#include "HttpBody.hpp"

namespace ltn {

class FileTransferSink : public HttpBodySink {
public:
    // Bodies kept in memory stop the transfer past this size.
    static constexpr std::uint64_t kMemoryLimit = 64ull * 1024 * 1024;

    // `file` none: memory only (uploads).
    explicit FileTransferSink(std::unique_ptr<FileBodySink> file) : file_(std::move(file)) {}

    void responseStatus(long status) override { toFile_ = file_ && status >= 200 && status < 300; }
    void expectSize(std::uint64_t size) override {
        if (!toFile_) memory_.expectSize(size);
    }
    bool write(const std::uint8_t* data, std::size_t size) override;

    // The body went to the file (a 2xx download).
    bool wroteToFile() const { return toFile_; }
    // Writing the file failed (the disk is full or gone).
    bool fileFailed() const { return fileFailed_; }
    FileBodySink* file() const { return file_.get(); }
    Bytes takeMemory() { return memory_.take(); }

private:
    std::unique_ptr<FileBodySink> file_;
    MemoryBodySink memory_{kMemoryLimit};
    bool toFile_ = false;
    bool fileFailed_ = false;
};

}  // namespace ltn
