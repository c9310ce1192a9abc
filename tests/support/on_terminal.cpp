// on_terminal KEYS COMMAND: runs the shell command with its standard input on
// a new pseudo-terminal, as a user at a terminal runs it, and types KEYS there
// (\n Enter, \x04 Ctrl-D, \x03 Ctrl-C, as C escapes) once the command waits for
// them. Standard output and error stay this helper's own, so that a test reads
// them as it reads any run's. Exits with the command's status, or 128 + the
// signal that ended it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

std::string unescape(const char* text)
{
    std::string keys;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '\\' || p[1] == '\0') {
            keys += *p;
        } else if (*++p == 'n') {
            keys += '\n';
        } else if (*p == 'x') {
            keys += static_cast<char>(std::strtol(std::string(p + 1, 2).c_str(), nullptr, 16));
            p += 2;
        } else {
            keys += *p;
        }
    }
    return keys;
}

// What the terminal echoes is read and dropped. The first keys wait until it
// has been quiet a while after the command started, so that a Ctrl-C reaches
// the command rather than the shell that starts it.
void drain(int master, int quiet_ms)
{
    char buffer[256];
    for (pollfd p{master, POLLIN, 0}; poll(&p, 1, quiet_ms) > 0 && read(master, buffer, sizeof buffer) > 0;)
        ;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fputs("usage: on_terminal KEYS COMMAND\n", stderr);
        return 2;
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("on_terminal: no pseudo-terminal");
        return 2;
    }
    const char* const slave_name = ptsname(master);
    const pid_t child = fork();
    if (child == 0) {
        // a session of its own, the terminal its controlling one: Ctrl-C reaches the command
        setsid();
        const int slave = open(slave_name, O_RDWR);
        if (slave < 0)
            _exit(127);
        dup2(slave, STDIN_FILENO);
        close(slave);
        close(master);
        signal(SIGINT, SIG_DFL);
        execl("/bin/sh", "sh", "-c", argv[2], static_cast<char*>(nullptr));
        _exit(127);
    }
    drain(master, 500);
    const std::string keys = unescape(argv[1]);
    for (const char key : keys) {
        if (write(master, &key, 1) != 1)
            break;
        drain(master, 50);  // each key read in turn: Ctrl-D ends a line read so far, not the text
    }
    int status = 0;
    for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; ++waited) {
        if (waited == 600)  // 30 s: the command never took the keys as the end of its input
            kill(child, SIGKILL);
        drain(master, 50);
    }
    close(master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
