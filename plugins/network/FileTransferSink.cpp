/*
 * Routes each body piece to memory or the file, remembering a failed file write.
 */
#include "FileTransferSink.hpp"

namespace ltn {

bool FileTransferSink::write(const std::uint8_t* data, std::size_t size) {
    if (!toFile_) return memory_.write(data, size);
    if (file_->write(data, size)) return true;
    fileFailed_ = true;
    return false;
}

}  // namespace ltn
