/*
 * Runs password checks on one worker thread, with the queues, counters and answers shared under
 * one mutex. check() files a job under its client address, the worker picks one, verifies it and
 * appends the answer, and the loop collects it with take_answers(). start() comes first, as it
 * makes both the eventfd and the thread.
 */
#include "login_checker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
void signal_ready(int fd) {
    uint64_t one = 1;
    // Nothing to do on failure: the counter is already non-zero, or the loop is gone.
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}
} // namespace

LoginChecker::LoginChecker(LoginLimits limits) : limits_(limits) {}

// Setting the flag under the lock keeps the worker from missing it between testing its condition
// and sleeping. Waiting jobs are dropped, a running one is waited for, and the eventfd closes last
// because the worker writes to it.
LoginChecker::~LoginChecker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (ready_fd_ >= 0) ::close(ready_fd_);
}

bool LoginChecker::start(std::string& error) {
    ready_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (ready_fd_ < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    thread_ = std::thread([this] { work(); });
    return true;
}

bool LoginChecker::check(SessionId id, uint32_t address, Secret password, std::string hash) {
    {
        std::lock_guard lock(mutex_);
        size_t& held = held_[address];
        if (held >= limits_.per_address || waiting_count_ >= limits_.queue) {
            // The lookup above made an entry; a full queue must not leave one behind for an
            // address that holds nothing.
            if (held == 0) held_.erase(address);
            return false;
        }
        ++held;
        ++waiting_count_;
        waiting_[address].push_back({id, address, std::move(password), std::move(hash)});
        address_of_[id] = address;
    }
    wake_.notify_one();
    return true;
}

void LoginChecker::cancel(SessionId id) {
    std::lock_guard lock(mutex_);
    auto found = address_of_.find(id);
    // The worker already has the job, or it is done; work() gives back its share of held_.
    if (found == address_of_.end()) return;
    uint32_t address = found->second;
    address_of_.erase(found);
    auto queue = waiting_.find(address);
    std::deque<Job>& jobs = queue->second;
    for (auto it = jobs.begin(); it != jobs.end(); ++it)
        if (it->id == id) {
            jobs.erase(it);
            break;
        }
    if (jobs.empty()) waiting_.erase(queue);
    --waiting_count_;
    finished(address);
}

void LoginChecker::finished(uint32_t address) {
    auto it = held_.find(address);
    if (it != held_.end() && --it->second == 0) held_.erase(it);
}

size_t LoginChecker::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_count_;
}

std::vector<std::pair<SessionId, bool>> LoginChecker::take_answers() {
    uint64_t value;
    // Cleared before the answers are taken: an answer added in between signals again, whereas the
    // reverse order could wipe the signal of one left behind.
    [[maybe_unused]] ssize_t n = ::read(ready_fd_, &value, sizeof value);
    std::lock_guard lock(mutex_);
    return std::exchange(answers_, {});
}

bool LoginChecker::next_job(Job& job) {
    if (waiting_.empty()) return false;
    // The first address after the one served last, wrapping round.
    auto it = waiting_.upper_bound(last_address_);
    // With 5 and 9 waiting and 5 served last, 9 is next, then 5 again.
    if (it == waiting_.end()) it = waiting_.begin();
    last_address_ = it->first;
    job = std::move(it->second.front());
    it->second.pop_front();
    if (it->second.empty()) waiting_.erase(it);
    address_of_.erase(job.id);
    --waiting_count_;
    return true;
}

void LoginChecker::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        Job job;
        next_job(job);
        // Verifying is slow, so check() and cancel() must not wait for it.
        lock.unlock();
        bool ok = verify_password(job.password, job.hash);
        job.password = Secret();
        lock.lock();
        finished(job.address);
        answers_.emplace_back(job.id, ok);
        signal_ready(ready_fd_);
    }
}
