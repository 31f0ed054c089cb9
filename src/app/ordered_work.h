#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace velmoria {

// Makes the results of items 0, 1, 2 ... count - 1 on worker threads and hands them, in that
// order, to the one thread that takes them: the workers compute, whoever takes decides and acts.
// No worker runs more than `ahead` items past the one taken last, so memory stays bounded
// whatever the count. With no worker, take() makes each item itself, on the taking thread.
template <typename Result>
class OrderedWork {
  public:
    // make(item, worker): worker is the number of the thread, 0 to workers - 1, for buffers of
    // its own; what make throws, take() throws for that item.
    using Make = std::function<Result(std::size_t item, unsigned worker)>;

    // Threads that cannot be started leave fewer workers (none: the taking thread makes all).
    OrderedWork(std::size_t count, unsigned workers, std::size_t ahead, Make make)
        : count_(count), ahead_(ahead > 0 ? ahead : 1), make_(std::move(make)) {
        for (unsigned worker = 0; worker < workers; ++worker) {
            try {
                threads_.emplace_back([this, worker] { work(worker); });
            } catch (...) {  // no thread (std::system_error) or no memory for it
                break;
            }
        }
    }
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // The workers finish the item in hand; what was not taken is dropped.
    ~OrderedWork() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        room_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    // The next item's result, in order; waits for it. Called at most count times.
    Result take() {
        if (threads_.empty()) return make_(taken_++, 0);
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !slots_.empty() && slots_.front().done; });
        Slot slot = std::move(slots_.front());
        slots_.pop_front();
        ++taken_;
        // Waiting workers are woken once half the room is free, all at once: a wake for every
        // item taken would cost this thread, which every item waits for, more than the work.
        const bool wake = waitingForRoom_ > 0 && 2 * (taken_ + ahead_ - next_) >= ahead_;
        lock.unlock();
        if (wake) room_.notify_all();
        if (slot.failure) std::rethrow_exception(slot.failure);
        return std::move(*slot.result);
    }

  private:
    struct Slot {
        bool done = false;
        std::optional<Result> result;
        std::exception_ptr failure;
    };

    void work(unsigned worker) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++waitingForRoom_;
            room_.wait(lock,
                       [this] { return stopping_ || next_ == count_ || next_ < taken_ + ahead_; });
            --waitingForRoom_;
            if (stopping_ || next_ == count_) return;
            const std::size_t item = next_++;
            slots_.emplace_back();
            lock.unlock();
            Slot made;
            try {
                made.result.emplace(make_(item, worker));
            } catch (...) {
                made.failure = std::current_exception();
            }
            made.done = true;
            lock.lock();
            slots_[item - taken_] = std::move(made);
            if (item == taken_) ready_.notify_one();
        }
    }

    const std::size_t count_;
    const std::size_t ahead_;
    const Make make_;
    std::mutex mutex_;
    std::condition_variable ready_;  // the next item to take is done
    std::condition_variable room_;   // an item was taken, or the work stops
    std::size_t next_ = 0;           // the next item to give a worker
    std::size_t taken_ = 0;          // how many were taken
    bool stopping_ = false;
    unsigned waitingForRoom_ = 0;  // workers waiting for an item to be taken
    std::deque<Slot> slots_;       // the items from taken_ on, in order, done or in hand
    std::vector<std::thread> threads_;
};

}  // namespace velmoria
