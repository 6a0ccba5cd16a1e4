#pragma once
// One document being opened for the reader on a worker thread: the file
// check, the parse (seconds for a large or damaged file) and its state
// record, never on the main loop. The answer comes on the main thread; a
// cancelled load ends its parse at the next read and never answers; a load
// that answered is past cancelling.
#include <filesystem>
#include <functional>
#include <memory>

#include "ReaderDocument.hpp"

namespace ltn {

class DocumentLoad {
public:
    // Nothing (null) when the file is no PDF that opens without a password.
    using Done = std::function<void(std::unique_ptr<ReaderDocument>)>;

    DocumentLoad(const ReaderFolders& folders, const std::filesystem::path& path, Done done);
    ~DocumentLoad();  // cancels
    DocumentLoad(const DocumentLoad&) = delete;
    DocumentLoad& operator=(const DocumentLoad&) = delete;

    void cancel();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace ltn
