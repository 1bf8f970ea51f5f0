/*
 * Runs a program with text on its standard input and reports how it ended, along with the tail of
 * its error output. run prepares the descriptors, signal state, arguments and environment, spawns
 * the child and takes a pidfd for it. One poll loop then feeds the input, drains the error pipe
 * and watches for the child's end, the deadline and cancellation. A stop sends SIGTERM first and
 * SIGKILL after killDelay; the loop goes on until the child has ended, and only then is it reaped
 * and its status read.
 */
#include "Platform/SpawnProgramRunner.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr qsizetype stderrLimit = 8192;
constexpr qsizetype stderrKeep = 4096;

// Closes a descriptor once, on every way out.
class Fd {
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd;
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t actions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t attributes;
};

// A descriptor at 3 or above, so that placing it on 0…2 in the child is
// always a real dup2 that drops close-on-exec.
int aboveStandard(int fd)
{
    // A failed descriptor (-1) passes through, so the caller can check once after both ends are
    // made. For 0 to 2 the original is closed even when the duplication fails, and -1 comes back.
    if (fd < 0 || fd > 2) {
        return fd;
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

bool isExecutableFile(const QByteArray& path)
{
    // Directories must be ruled out by type, since for them X_OK means permission to search and
    // would succeed.
    struct stat info { };
    return !path.isEmpty() && stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.constData(), X_OK) == 0;
}

int pidfdOpen(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// The signal goes to the process the pidfd holds, never to another one that got the same number
// later.
void pidfdSignal(int pidfd, int signal)
{
    syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
}

void appendTail(QByteArray& tail, const char* bytes, qsizetype count, bool limit)
{
    tail.append(bytes, count);
    // Cutting to half the limit saves a copy on each further read: 8,000 bytes plus 500 make
    // 8,500, of which the last 4,096 stay, and the next cut comes only after more than 4,096 new
    // bytes.
    if (limit && tail.size() > stderrLimit) {
        tail = tail.right(stderrKeep);
    }
}

// Reads what the pipe holds now; false at end of input or on an error.
bool readAvailable(int fd, QByteArray& tail, bool limit)
{
    char buffer[4096];
    // Ends only when the pipe is empty, closed or failing, so the descriptor must be non-blocking;
    // otherwise the read after the last byte would hang.
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            appendTail(tail, buffer, n, limit);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

int millisecondsUntil(Clock::time_point when)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
    // The added millisecond rounds up: with 0.4 ms left the cast gives 0, and poll would spin
    // until the deadline. A time already past gives 0. Longer waits are cut to a minute, after
    // which the loop computes anew.
    return static_cast<int>(std::clamp<long long>(left + 1, 0, 60'000));
}

ProgramRunOutcome ended(ProgramRunOutcome::Ending ending, int code = 0, QByteArray errorOutput = {})
{
    return {ending, code, std::move(errorOutput)};
}

ProgramRunOutcome notStarted()
{
    return ended(ProgramRunOutcome::Ending::notStarted);
}

} // namespace

ProgramRunOutcome SpawnProgramRunner::run(const QString& executable, const QStringList& arguments, const QString& input,
                                          double timeoutSeconds,
                                          const std::shared_ptr<ProgramCancellation>& cancellation) const
{
    const QByteArray program = QFile::encodeName(executable);
    if (!isExecutableFile(program)) {
        return notStarted();
    }
    if (cancellation && cancellation->isCancelled()) {
        return ended(ProgramRunOutcome::Ending::cancelled);
    }

    // Standard input is one end of a socket pair, so writing to a program
    // that has ended raises no SIGPIPE (MSG_NOSIGNAL).
    int inputPair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputPair) != 0) {
        return notStarted();
    }
    Fd childInput(aboveStandard(inputPair[1]));
    Fd inputWriter(inputPair[0]);
    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        return notStarted();
    }
    Fd errorReader(errorPipe[0]);
    Fd childError(aboveStandard(errorPipe[1]));
    if (childInput.get() < 0 || childError.get() < 0) {
        return notStarted();
    }
    // Makes the pair one-way: the child can only read, the parent only write.
    shutdown(childInput.get(), SHUT_WR);
    shutdown(inputWriter.get(), SHUT_RD);

    // The actions run in the child in the order they are added. Both dup2 calls must come before
    // the closing of everything from 3 up, because their sources lie there.
    SpawnActions files;
    posix_spawn_file_actions_adddup2(&files.actions, childInput.get(), STDIN_FILENO);
    posix_spawn_file_actions_addopen(&files.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&files.actions, childError.get(), STDERR_FILENO);
    const QByteArray workingDirectory = QFile::encodeName(QDir::tempPath());
    posix_spawn_file_actions_addchdir_np(&files.actions, workingDirectory.constData());
    posix_spawn_file_actions_addclosefrom_np(&files.actions, 3);

    // The program starts with default signal handling and no blocked signals,
    // whatever the application set for itself.
    SpawnAttributes attributes;
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes.attributes, &none);
    posix_spawnattr_setsigdefault(&attributes.attributes, &all);
    // Without these flags posix_spawn ignores the mask and the default set given above.
    posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<QByteArray> argumentBytes{program};
    for (const QString& argument : arguments) {
        argumentBytes.push_back(argument.toUtf8());
    }
    // argv points into argumentBytes, which must therefore be complete here and live until
    // posix_spawn returns. The arguments "-a" and "b" give the program path, "-a", "b" and the
    // closing null.
    std::vector<char*> argv;
    for (QByteArray& argument : argumentBytes) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/bin:/bin";
    char lang[] = "LANG=de_DE.UTF-8";
    // This is the child's whole environment; nothing is inherited from the application's.
    char* envp[] = {path, lang, nullptr};

    pid_t pid = -1;
    if (posix_spawn(&pid, program.constData(), &files.actions, &attributes.attributes, argv.data(), envp) != 0) {
        return notStarted();
    }
    // The parent must drop its copies of the child's ends. While it held the writing end of the
    // error pipe, the reader would never see end of input.
    childInput.reset();
    childError.reset();

    // The child stays ours (a zombie at worst) until we wait for it, so the
    // number cannot be reused before the pidfd holds it.
    Fd pidfd(pidfdOpen(pid));
    // Without a pidfd the loop can neither notice the end nor send signals, so the child is killed
    // and reaped right here.
    if (pidfd.get() < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return notStarted();
    }

    fcntl(errorReader.get(), F_SETFL, O_NONBLOCK);
    const QByteArray inputBytes = input.toUtf8();
    qsizetype inputSent = 0;
    // With nothing to send, closing at once gives the child end of input.
    if (inputBytes.isEmpty()) {
        inputWriter.reset();
    }

    std::optional<ProgramRunOutcome::Ending> reason;
    QByteArray errorTail;
    bool errorOpen = true;
    // A negative time-out counts as 0: the child is started, and the first pass of the loop
    // already stops it as timed out.
    const auto timeoutDuration =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
    const Clock::time_point deadline = Clock::now() + timeoutDuration;
    std::optional<Clock::time_point> killAt;
    bool killed = false;

    // May be called on every pass: the first reason stands, and the time of the SIGKILL is set
    // once and not pushed back. A run cancelled at 2 s with a deadline at 3 s still ends as
    // cancelled.
    auto stop = [&](ProgramRunOutcome::Ending why) {
        if (!reason) {
            reason = why;
        }
        if (!killAt) {
            pidfdSignal(pidfd.get(), SIGTERM);
            killAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(SpawnProgramRunner::killDelay));
        }
    };

    for (;;) {
        if (cancellation && cancellation->isCancelled()) {
            stop(ProgramRunOutcome::Ending::cancelled);
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            stop(ProgramRunOutcome::Ending::timedOut);
        }
        if (killAt && !killed && Clock::now() >= *killAt) {
            pidfdSignal(pidfd.get(), SIGKILL);
            killed = true;
        }

        // Rebuilt on each pass, with the pidfd always at 0. The other indexes count only when
        // their descriptor was added: with the error pipe closed, errorIndex and inputIndex are
        // both 1, hence the checks of errorOpen and inputWriter before each use.
        std::vector<pollfd> fds{{pidfd.get(), POLLIN, 0}};
        const std::size_t errorIndex = fds.size();
        if (errorOpen) {
            fds.push_back({errorReader.get(), POLLIN, 0});
        }
        const std::size_t inputIndex = fds.size();
        if (inputWriter.get() >= 0) {
            fds.push_back({inputWriter.get(), POLLOUT, 0});
        }
        // Only wakes the poll; isCancelled at the top of the loop decides. It is left out once a
        // reason stands, since a descriptor that stays readable would make each poll return at
        // once.
        if (cancellation && cancellation->fd() >= 0 && !reason) {
            fds.push_back({cancellation->fd(), POLLIN, 0});
        }
        // After a time-out the deadline lies in the past and would give a wait of 0, so from then
        // on only killAt shortens the wait.
        int wait = reason ? 60'000 : millisecondsUntil(deadline);
        if (killAt && !killed) {
            wait = std::min(wait, millisecondsUntil(*killAt));
        }
        // A cancellation without a descriptor cannot wake the poll, so it is looked at every 50 ms
        // or sooner.
        if (cancellation && cancellation->fd() < 0 && !reason) {
            wait = std::min(wait, 50);
        }
        const int ready = poll(fds.data(), fds.size(), wait);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents != 0) {
            break; // the program has ended
        }
        if (errorOpen && fds[errorIndex].revents != 0) {
            // At end of input the pipe leaves the poll set; a hung-up pipe would otherwise be
            // reported on every pass.
            errorOpen = readAvailable(errorReader.get(), errorTail, true);
        }
        if (inputWriter.get() >= 0 && fds[inputIndex].revents != 0) {
            if ((fds[inputIndex].revents & POLLOUT) != 0) {
                // The socket may take only a part: if 4,096 of 10,000 bytes go, the next send
                // starts at 4,096 with 5,904 left. Not waiting here keeps the deadline and
                // cancellation working when the child does not read.
                const ssize_t n = send(inputWriter.get(), inputBytes.constData() + inputSent,
                                       static_cast<size_t>(inputBytes.size() - inputSent), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    inputSent += n;
                }
                // Errors of writing are ignored: the program ends by its exit
                // status or the time-out.
                if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
                    inputSent >= inputBytes.size()) {
                    // Closing the writer after the last byte is what shows the child the end of
                    // its input.
                    inputWriter.reset();
                }
            } else {
                inputWriter.reset();
            }
        }
    }

    // What is left of the error output (without the cut); a descendant that
    // keeps the pipe open does not hold us up.
    if (errorOpen) {
        readAvailable(errorReader.get(), errorTail, false);
    }
    // Zeroed so that a waitid that fails for good leaves si_code matching neither case below,
    // which gives notStarted.
    siginfo_t info{};
    while (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd.get()), &info, WEXITED) != 0 &&
           errno == EINTR) { }
    // The reason for stopping outranks the status: a child that answers SIGTERM with exit code 0
    // still counts as timed out or cancelled.
    if (reason) {
        return ended(*reason);
    }
    // si_status depends on si_code: it is the exit code here and the signal number below. An exit
    // with 2 gives exited and 2, a death by SIGKILL gives signalled and 9. Only an exit hands over
    // the error output.
    if (info.si_code == CLD_EXITED) {
        return ended(ProgramRunOutcome::Ending::exited, info.si_status, std::move(errorTail));
    }
    if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
        return ended(ProgramRunOutcome::Ending::signalled, info.si_status);
    }
    return notStarted();
}
