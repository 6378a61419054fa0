/*
 * Runs test steps in forked children and reports back through exit statuses or pipes. runAsNobody
 * and runWithFileSizeLimit change the child's identity or file-size limit before the step, and
 * turn exit code 0 into true. LockHolder keeps a child blocked on a pipe for as long as it holds a
 * flock. runInChild frames the child's messages as a 32-bit length followed by the bytes, reads
 * them against a deadline, and kills the child once the deadline passes.
 */
#include "child_processes.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace pelloran::testing {

// Groups and the group id are dropped before the user id, because once the user id is no longer
// root the process may not change them.
bool becomeNobody() {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
           ::setresuid(kNobody, kNobody, kNobody) == 0;
}

bool runAsNobody(const std::function<bool()>& step) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Exit code 2 marks a failed setup and 1 a step that returned false; the parent reads both
        // as false.
        if (!becomeNobody()) ::_exit(2);
        ::_exit(step() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool runWithFileSizeLimit(rlim_t limit, const std::function<bool()>& step) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits are both set, so the step cannot raise the limit again.
        const struct rlimit rlimit { limit, limit };
        if (::setrlimit(RLIMIT_FSIZE, &rlimit) != 0) ::_exit(2);
        ::_exit(step() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

LockHolder::LockHolder(const std::string& path, int operation) {
    int ready[2];
    // ready carries a single byte telling whether the lock was taken. The child holds the lock
    // until release_ reaches end of file. If either pipe fails, child_ stays -1 and locked() stays
    // false.
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
        ::close(ready[0]);
        ::close(release_[1]);
        const int fd = ::open(path.c_str(), O_RDONLY);
        const char ok = fd >= 0 && ::flock(fd, operation) == 0 ? '1' : '0';
        if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
        char ignored;
        // End of file comes only once every write end is closed; the child closed its own copy, so
        // the parent's close in the destructor ends the wait and the lock goes with the child.
        while (::read(release_[0], &ignored, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char ok = '0';
    // This read blocks until the child has tried the lock, so locked() is settled when the
    // constructor returns.
    locked_ = ::read(ready[0], &ok, 1) == 1 && ok == '1';
    ::close(ready[0]);
}

LockHolder::~LockHolder() {
    ::close(release_[1]);
    // Waiting makes sure the lock has been released before the destructor returns.
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
}

ChildRun runInChild(const std::function<std::vector<Text>()>& work,
                    const std::function<bool()>& prepare,
                    std::optional<std::chrono::microseconds> killAfter,
                    std::chrono::seconds timeout) {
    int pipe[2];
    if (::pipe(pipe) != 0) std::abort();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        // Exit code 3 means prepare failed and 4 means a write failed; either way ended stays
        // false.
        if (prepare && !prepare()) ::_exit(3);
        const std::vector<Text> messages = work();
        for (const Text& m : messages) {
            // The length is written in native byte order, and the parent reads it back on the same
            // machine with memcpy.
            const std::uint32_t size = static_cast<std::uint32_t>(m.size());
            if (::write(pipe[1], &size, sizeof size) != sizeof size ||
                ::write(pipe[1], m.bytes().data(), size) != static_cast<ssize_t>(size)) {
                ::_exit(4);
            }
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    ChildRun result;
    const auto start = std::chrono::steady_clock::now();
    // killAfter, when given, replaces the timeout: a killAfter of 1500 µs sets the deadline 1.5 ms
    // after start.
    const auto deadline =
        start + (killAfter
                     ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(*killAfter)
                     : std::chrono::steady_clock::duration(timeout));
    std::string received;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        // A kill at the deadline counts as killed when killAfter was asked for, and as hung
        // otherwise.
        if (left.count() <= 0) {
            ::kill(child, SIGKILL);
            (killAfter ? result.killed : result.hung) = true;
            break;
        }
        // Below 2 ms, poll's whole milliseconds would round 1999 µs down to 1 ms, so the sleep
        // covers the exact remainder instead.
        if (left.count() < 2000 && killAfter) {
            ::usleep(static_cast<useconds_t>(left.count()));  // finer than poll's milliseconds
            continue;
        }
        struct pollfd fd {
            pipe[0], POLLIN, 0
        };
        // A poll that times out or is interrupted only loops back to check the deadline again.
        if (::poll(&fd, 1, static_cast<int>(left.count() / 1000)) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
        // End of file means every write end is closed, which happens when the child exits, since
        // the parent closed its own copy.
        if (got <= 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    // A child that ended just before its kill may still have messages in the pipe; once it
    // is gone the pipe ends, so this cannot block.
    for (char buffer[4096];;) {
        const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
        if (got <= 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    // A killed child ends by a signal, so only a normal exit with code 0 counts as ended.
    result.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A trailing frame with an incomplete length is skipped; a message cut short by a kill keeps
    // the bytes that did arrive.
    for (std::size_t at = 0; at + sizeof(std::uint32_t) <= received.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, received.data() + at, sizeof size);
        at += sizeof size;
        result.messages.emplace_back(std::string_view(received).substr(at, size));
        at += size;
    }
    return result;
}

}  // namespace pelloran::testing
