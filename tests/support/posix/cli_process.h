#pragma once

// pelloran-cli run as a child process, its output and exit status collected.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelloran::testing {

struct CliResult {
    int exitCode = -1;  // -1: did not exit normally
    std::string out;
    std::string err;
};

/// The field's value in a JSON record as printed (a string without its quotes, a number, true,
/// false, null); nothing when the record has no such field.
inline std::optional<std::string> jsonField(std::string_view record, std::string_view key) {
    const std::string quoted = "\"" + std::string(key) + "\":";
    const std::size_t at = record.find(quoted);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = record.substr(at + quoted.size());
    if (rest.starts_with('"')) {
        std::string value;
        for (std::size_t i = 1; i < rest.size() && rest[i] != '"'; ++i) {
            if (rest[i] == '\\') {
                ++i;
                value += rest[i] == 'n'   ? '\n'
                         : rest[i] == 't' ? '\t'
                         : rest[i] == 'r' ? '\r'
                                          : rest[i];
                continue;
            }
            value += rest[i];
        }
        return value;
    }
    return std::string(rest.substr(0, rest.find_first_of(",}")));
}

/// The lines of an output.
inline std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

/// Runs pelloran-cli with `arguments` in `folder` (the current one when empty), `input` on its
/// standard input, in the C.UTF-8 locale. With `interruptAfterFirstLine`, Ctrl-C reaches it
/// once its first line of output is read; its output pipe is then kept small, so that it waits
/// on its output, well before its last file, until that line has been read.
inline CliResult runCli(const std::vector<std::string>& arguments, std::string_view input = {},
                        const std::string& folder = {}, bool interruptAfterFirstLine = false) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    if (interruptAfterFirstLine) fcntl(out[1], F_SETPIPE_SZ, 4096);
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
        setenv("LC_ALL", "C.UTF-8", 1);
        std::vector<char*> argv{const_cast<char*>(PELLORAN_CLI_PATH)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(PELLORAN_CLI_PATH, argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    CliResult result;
    std::size_t written = 0;
    if (input.empty()) close(in[1]);
    bool interrupted = !interruptAfterFirstLine;
    pollfd fds[3] = {
        {out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {input.empty() ? -1 : in[1], POLLOUT, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (poll(fds, 3, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                continue;
            }
            (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
        }
        if (!interrupted && result.out.find('\n') != std::string::npos) {
            kill(child, SIGINT);
            interrupted = true;
        }
        if (fds[2].fd >= 0 && fds[2].revents) {
            const ssize_t put = write(in[1], input.data() + written, input.size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
            if (put <= 0 || written == input.size()) {
                close(in[1]);
                fds[2].fd = -1;
            }
        }
    }
    if (fds[2].fd >= 0) close(fds[2].fd);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace pelloran::testing
