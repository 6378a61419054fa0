#pragma once

// Steps run in another process: as an unprivileged user, under a file-size limit, holding a
// lock, or killed part way through, so a case can show what the file layer and the run do
// when someone else holds the file or the process dies.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "values/text.h"

namespace pelloran::testing {

inline constexpr uid_t kNobody = 65534;

/// Makes this process the user and group nobody with no other groups, as
/// `setpriv --reuid=65534 --regid=65534 --clear-groups` does; false when it could not. For a
/// child process only: there is no way back.
bool becomeNobody();

/// Runs `step` in a child process that became nobody; true when it returned true.
bool runAsNobody(const std::function<bool()>& step);

/// Runs `step` in a child process that may write files of at most `limit` bytes and ignores
/// SIGXFSZ, so a write past the limit comes up short and then fails with EFBIG.
bool runWithFileSizeLimit(rlim_t limit, const std::function<bool()>& step);

/// Another process holding a flock on a file for as long as this object lives.
class LockHolder {
public:
    LockHolder(const std::string& path, int operation);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool locked() const { return locked_; }

private:
    pid_t child_ = -1;
    int release_[2] = {-1, -1};
    bool locked_ = false;
};

struct ChildRun {
    std::vector<Text> messages;
    bool ended = false;   // the work returned and its child exited normally
    bool hung = false;    // killed by the watchdog
    bool killed = false;  // killed on purpose
    std::chrono::microseconds elapsed{0};
};

/// Runs `work` in a child process and collects the messages it gives, as far as they came:
/// `prepare` first (drop privileges, limit file sizes; false stops the child before the work).
/// The child is killed `killAfter` from its start when given, and by the watchdog after
/// `timeout` in any case.
ChildRun runInChild(const std::function<std::vector<Text>()>& work,
                    const std::function<bool()>& prepare = {},
                    std::optional<std::chrono::microseconds> killAfter = {},
                    std::chrono::seconds timeout = std::chrono::seconds(60));

}  // namespace pelloran::testing
