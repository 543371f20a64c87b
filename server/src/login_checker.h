// login_checker: password checks on a thread of their own, fair between client addresses.
#pragma once

#include "accounts.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using SessionId = uint64_t;

struct LoginLimits {
    size_t queue = 256;     // checks waiting, from all addresses together
    size_t per_address = 4; // checks waiting or running for one client address
};

// Checks passwords on a thread of its own and wakes the loop through an eventfd when an
// answer is ready. Waiting checks are taken from the client addresses in turn, so that a
// flood from one address delays a login from another by one check at most. Lives as long
// as its loop.
class LoginChecker {
  public:
    explicit LoginChecker(LoginLimits limits = {});
    ~LoginChecker();
    LoginChecker(const LoginChecker&) = delete;
    LoginChecker& operator=(const LoginChecker&) = delete;

    bool start(std::string& error);
    // False, and nothing queued, when the address already has its share of checks or the
    // queue is full.
    bool check(SessionId id, uint32_t address, Secret password, std::string hash);
    // Forgets a waiting check of a connection that has gone; a running one still answers.
    void cancel(SessionId id);
    int ready_fd() const { return ready_fd_; }
    std::vector<std::pair<SessionId, bool>> take_answers();
    size_t waiting() const;

  private:
    struct Job {
        SessionId id = 0;
        uint32_t address = 0;
        Secret password;
        std::string hash;
    };
    void work();
    bool next_job(Job& job); // with the lock held
    void finished(uint32_t address);

    LoginLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<uint32_t, std::deque<Job>> waiting_; // by client address
    std::map<uint32_t, size_t> held_;             // waiting or running, by address
    std::map<SessionId, uint32_t> address_of_;    // the waiting checks
    size_t waiting_count_ = 0;
    uint32_t last_address_ = 0; // whose check ran last: the turn passes on from here
    std::vector<std::pair<SessionId, bool>> answers_;
    bool stopping_ = false;
    int ready_fd_ = -1;
    std::thread thread_;
};
