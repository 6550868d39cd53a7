#pragma once

#include "tests/support/capture.h"

#include <functional>
#include <string>
#include <vector>

// The whole demonstration run as the wire carries it, one transfer a row.
extern const std::vector<std::string> RUN_TRANSFERS;

// The 75 bytes of those transfers, in bus order.
std::vector<int> RunBytes();

// One trace line as printed, line end included.
std::string TraceLine(int byte, int ack);

// The whole redirected trace of a run: the header, then one line per byte
// with the acknowledge digit ack_of(i) for the i-th byte.
std::string ExpectedTrace(int (*ack_of)(std::size_t));

// Runs program with arguments in a child of its own session (so that it has
// no terminal to clear); standard output and error go to files, unless
// prepare, run in the child just before the exec, sends them elsewhere.
ChildResult RunProgram(const std::vector<std::string>& command, const std::function<void()>& prepare = {});
