#pragma once

// The guest of tests/guest booted on a disk image to run a job, with the power cut at a chosen
// moment of the step the job marks on its console: killing qemu loses whatever the guest had
// not yet written to the image.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace pelloran::testing {

using GuestClock = std::chrono::steady_clock;

// The console lines a job prints around the step a cut may land in.
inline constexpr std::string_view kStart = "PELLORAN-STEP-START";
inline constexpr std::string_view kEnd = "PELLORAN-STEP-END";

struct Boot {
    bool started = false;
    bool ended = false;
    bool cut = false;  // the power was cut: at the moment asked for, or past the boot's time
    GuestClock::duration stepTime{};
    std::string console;
};

/// Boots the guest (`script`, tests/guest/guest.sh) on `image` to run `job`, cutting the power
/// `cutAfter` into the step the job marks with kStart and kEnd lines, when given.
inline Boot bootGuest(const std::string& script, const std::string& image, const std::string& job,
                      std::optional<GuestClock::duration> cutAfter = {}) {
    Boot result;
    int out[2];
    if (::pipe(out) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> arguments{script, "--disk", image, job};
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int error = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (error != 0) {
        ::close(out[0]);
        return result;
    }
    const auto deadline = GuestClock::now() + std::chrono::minutes(5);
    GuestClock::time_point start;
    bool& killed = result.cut;
    std::string line;
    for (;;) {
        pollfd ready{out[0], POLLIN, 0};
        ::poll(&ready, 1, 5);
        const auto now = GuestClock::now();
        if (!killed && ((result.started && !result.ended && cutAfter && now >= start + *cutAfter) ||
                        now > deadline)) {
            ::kill(child, SIGTERM);
            killed = true;
        }
        if (!(ready.revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            result.console.push_back(buffer[i]);
            if (buffer[i] != '\n') {
                line.push_back(buffer[i]);
                continue;
            }
            if (line.find(kStart) != std::string::npos && !killed) {
                result.started = true;
                start = now;
            }
            if (line.find(kEnd) != std::string::npos && !killed) {
                result.ended = true;
                result.stepTime = now - start;
            }
            line.clear();
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return result;
}

}  // namespace pelloran::testing
