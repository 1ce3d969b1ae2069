// One line on standard error when a data file cannot be used: which file and
// what the program found, so that a user (or a test) can tell a missing file
// from a damaged one. The user still sees the program's own message.
#pragma once

#include <string>

// "missing", "not readable", "empty" or "N bytes" for the file at `path`
// (a path as the data-file helpers build it).
std::string DescribeDataFile(const std::string& path);

// Writes "<program>: <path>: <what> (<DescribeDataFile>)" on standard error,
// the path with forward slashes.
void ReportDataFileFailure(const std::string& path, const std::string& what);
