#include "DocumentLoad.hpp"

#include <gio/gio.h>

#include "platform/GObjectPtr.hpp"
#include "platform/MainLoop.hpp"
#include "platform/WorkerPool.hpp"

namespace ltn {

// Shared with the worker; only the cancellable is touched off the main thread.
struct DocumentLoad::State {
    GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    bool cancelled = false;  // main thread
    bool answered = false;   // main thread
    Done done;               // main thread
};

DocumentLoad::DocumentLoad(const ReaderFolders& folders, const std::filesystem::path& path, Done done)
    : state_(std::make_shared<State>()) {
    state_->done = std::move(done);
    WorkerPool::shared().submit([state = state_, folders, path] {
        auto document = std::make_shared<std::unique_ptr<ReaderDocument>>(
            ReaderDocument::withDocumentFilePath(folders, path, {}, state->cancellable.get()));
        MainLoop::post([state, document] {
            if (state->cancelled) return;
            state->answered = true;
            // Moved out first: the callback may destroy this load.
            Done answer = std::move(state->done);
            answer(std::move(*document));
        });
    });
}

DocumentLoad::~DocumentLoad() { cancel(); }

void DocumentLoad::cancel() {
    // The document made keeps reading through this cancellable for its whole
    // life: once handed over, it is never cancelled.
    if (state_->answered) return;
    state_->cancelled = true;
    state_->done = nullptr;
    g_cancellable_cancel(state_->cancellable.get());
}

}  // namespace ltn
