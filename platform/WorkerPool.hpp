#pragma once
// The process-wide background pool behind runInBackground. Threads start on
// demand up to a cap and tasks start in FIFO order. A task that throws is
// logged; it never ends the process.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ltn {

using Task = std::function<void()>;

class WorkerPool {
public:
    static constexpr std::size_t kDefaultMaxThreads = 32;

    explicit WorkerPool(std::size_t maxThreads = kDefaultMaxThreads);
    ~WorkerPool();  // waits for queued and running tasks
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    static WorkerPool& shared();

    void submit(Task task);
    // Blocks until every task submitted so far (and those they submit) ran.
    void drain();
    std::size_t threadCount() const;

private:
    void workerLoop();

    const std::size_t maxThreads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Task> tasks_;
    std::vector<std::thread> threads_;
    std::size_t idleThreads_ = 0;
    std::size_t running_ = 0;
    bool stopping_ = false;
};

// Runs its tasks one at a time, in order, on a pool. Tasks queued before the
// queue is destroyed still run.
class SerialQueue {
public:
    explicit SerialQueue(WorkerPool& pool = WorkerPool::shared());
    void submit(Task task);

private:
    struct State;
    static void runNext(std::shared_ptr<State> state);
    WorkerPool& pool_;
    std::shared_ptr<State> state_;
};

}  // namespace ltn
