/*
 * Collects what code writes to its standard descriptors by pointing them at temporary files, in
 * this process or in a forked child, and reading the files back afterwards. Nothing here flushes
 * stdio after body has run, so body must flush what it printed for it to be captured.
 */
#include "tests/support/capture.h"

#include <cstdio>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string ReadAll(std::FILE* file)
{
    std::string bytes;
    // The duplicated descriptors share one file offset, which the writes left at the end.
    std::rewind(file);
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.append(buffer, count);
    }
    return bytes;
}

}  // namespace

std::string CaptureStdout(const std::function<void()>& body)
{
    std::fflush(stdout);
    std::FILE* file = std::tmpfile();
    const int saved = dup(STDOUT_FILENO);
    dup2(fileno(file), STDOUT_FILENO);
    body();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string bytes = ReadAll(file);
    std::fclose(file);
    return bytes;
}

int ExitCode(const ChildResult& result)
{
    return WIFEXITED(result.status) ? WEXITSTATUS(result.status) : -1;
}

ChildResult RunInChild(const std::function<int()>& body)
{
    // Text still buffered at the fork would exist in both processes and could come out twice.
    std::fflush(stdout);
    std::fflush(stderr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const pid_t child = fork();
    if (child == 0) {
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        // _exit keeps the child from running exit handlers inherited from the test process.
        _exit(body());
    }
    ChildResult result = {};
    waitpid(child, &result.status, 0);
    result.out = ReadAll(out);
    result.err = ReadAll(err);
    std::fclose(out);
    std::fclose(err);
    return result;
}
