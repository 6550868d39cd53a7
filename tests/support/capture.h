#pragma once

#include <functional>
#include <string>

// Runs body with standard output (file descriptor 1) sent to a file, and
// returns the bytes that reached it.
std::string CaptureStdout(const std::function<void()>& body);

struct ChildResult {
    int status;  // as waitpid gives it
    std::string out;
    std::string err;
};

// The exit status of a child that exited, -1 for one a signal ended.
int ExitCode(const ChildResult& result);

// Runs body in a forked child whose standard output and error go to files;
// the child ends with the status body returns.
ChildResult RunInChild(const std::function<int()>& body);
