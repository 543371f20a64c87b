/*
 * Loads pictures on one background thread and returns them to whichever thread collects them. A
 * job moves from waiting_ to a local of the worker, then to done_, and run_decoded_pictures takes
 * it from there to trace its lines and call its receiver. One mutex guards both queues, the count
 * and the stop flag, and it is free while a picture loads or a receiver runs.
 */
#include "image/decode_worker.h"

#include "base/trace.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Job {
    std::string path;
    uint64_t max_pixels = 0;
    DecodedReceiver receive;
    DecodedPicture result;
};

// One worker for the process: one picture in decoding at a time bounds the memory that
// decoding takes. Its destructor, at exit, lets the picture in hand finish and stops.
class Worker {
  public:
    ~Worker() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        // Jobs still waiting are dropped without calling their receivers. Only after the join can
        // done_ be read without the lock.
        if (thread_.joinable()) thread_.join();
        for (Job& job : done_)
            delete job.result.texture;
    }

    void add(Job job) {
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(job));
            ++outstanding_;
            // The thread starts with the first job, so a process that decodes nothing has none.
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        wake_.notify_one();
    }

    std::vector<Job> take() {
        std::lock_guard lock(mutex_);
        std::vector<Job> done(std::make_move_iterator(done_.begin()),
                              std::make_move_iterator(done_.end()));
        done_.clear();
        outstanding_ -= static_cast<int>(done.size());
        return done;
    }

    int outstanding() {
        std::lock_guard lock(mutex_);
        return outstanding_;
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
            if (stop_) return;
            Job job = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            // The capture points into this job, so it is cleared before the job is moved away.
            set_trace_capture(&job.result.trace);
            job.result.path = job.path;
            job.result.texture = load_texture(job.path, job.result.error, job.max_pixels);
            set_trace_capture(nullptr);
            lock.lock();
            done_.push_back(std::move(job));
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> waiting_;
    std::deque<Job> done_;
    int outstanding_ = 0; // added and not yet taken
    bool stop_ = false;
    std::thread thread_;
};

Worker& worker() {
    static Worker w;
    return w;
}

// The reader's lines, traced a line at a time as the reader wrote them.
void replay(const std::string& text) {
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        end = end == std::string::npos ? text.size() : end + 1;
        // The text goes through %s because a path in it may contain percent signs.
        trace_printf("%s", text.substr(from, end - from).c_str());
        from = end;
    }
}

} // namespace

void decode_picture(const std::string& path, uint64_t max_pixels, DecodedReceiver receive) {
    worker().add(Job{path, max_pixels, std::move(receive), {}});
}

int run_decoded_pictures() {
    std::vector<Job> done = worker().take();
    for (Job& job : done) {
        replay(job.result.trace);
        // The lock is not held here, so a receiver may queue another picture, which comes in a
        // later batch.
        job.receive(job.result);
    }
    return static_cast<int>(done.size());
}

int pictures_decoding() {
    return worker().outstanding();
}
