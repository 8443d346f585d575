// close_on_exec_probe <program>: a program linked with the close-on-exec definitions that
// makes descriptors in the plain ways (a file, a stream, a socket, a pipe) and then starts
// <program> as WebKit starts its processes: posix_spawn, every descriptor that is not
// close-on-exec let through, and one handed over on purpose (the pipe's read end, duplicated
// onto descriptor 10). Exits with the program's exit code, or 127 when it could not start it.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 127;
    }
    open("/proc/self/exe", O_RDONLY);
    fopen("/proc/self/exe", "r");
    socket(AF_INET, SOCK_STREAM, 0);
    int ends[2];
    pipe(ends);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 10);
    pid_t child = 0;
    char* childArguments[] = {argv[1], nullptr};
    const int error = posix_spawn(&child, argv[1], &actions, nullptr, childArguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return 127;
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
