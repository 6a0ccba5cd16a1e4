#include "WorkerPool.hpp"

#include "Log.hpp"

namespace ltn {
namespace {
void runGuarded(const Task& task) {
    try {
        task();
    } catch (const std::exception& e) {
        logf("Uncaught exception in background task: %@", e.what());
    } catch (...) {
        logLine("Uncaught exception in background task");
    }
}
}  // namespace

WorkerPool::WorkerPool(std::size_t maxThreads) : maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

WorkerPool::~WorkerPool() {
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return tasks_.empty() && running_ == 0; });
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

WorkerPool& WorkerPool::shared() {
    // Never destroyed: detached work may still finish while the process exits.
    static auto* pool = new WorkerPool();
    return *pool;
}

void WorkerPool::submit(Task task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // Idle threads that have not woken yet are already spoken for by
    // earlier tasks: start a thread whenever tasks outnumber them.
    if (tasks_.size() > idleThreads_ && threads_.size() < maxThreads_) {
        threads_.emplace_back([this] { workerLoop(); });
    } else {
        wake_.notify_one();
    }
}

void WorkerPool::drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return tasks_.empty() && running_ == 0; });
}

std::size_t WorkerPool::threadCount() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void WorkerPool::workerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idleThreads_;
        wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
        --idleThreads_;
        if (tasks_.empty()) return;  // stopping
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        ++running_;
        lock.unlock();
        runGuarded(task);
        task = nullptr;  // release captures before the pool counts the task done
        lock.lock();
        --running_;
        if (tasks_.empty() && running_ == 0) idle_.notify_all();
    }
}

struct SerialQueue::State {
    std::mutex mutex;
    std::deque<Task> tasks;
    bool running = false;
    WorkerPool* pool = nullptr;
};

SerialQueue::SerialQueue(WorkerPool& pool) : pool_(pool), state_(std::make_shared<State>()) {
    state_->pool = &pool_;
}

void SerialQueue::submit(Task task) {
    {
        std::lock_guard lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
        if (state_->running) return;
        state_->running = true;
    }
    pool_.submit([s = state_] { runNext(s); });
}

void SerialQueue::runNext(std::shared_ptr<State> state) {
    Task task;
    {
        std::lock_guard lock(state->mutex);
        task = std::move(state->tasks.front());
        state->tasks.pop_front();
    }
    runGuarded(task);
    task = nullptr;
    {
        std::lock_guard lock(state->mutex);
        if (state->tasks.empty()) {
            state->running = false;
            return;
        }
    }
    // One task per pool turn keeps other queues and plain tasks moving.
    state->pool->submit([state] { runNext(state); });
}

}  // namespace ltn
