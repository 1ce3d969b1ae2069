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

// The same, once per path for the life of the process: for a file that is
// tried again and again (a resource pack read for each of its resources).
// Answers whether the line was written now.
bool ReportDataFileFailureOnce(const std::string& path, const std::string& what);

// How many failures ReportDataFileFailureOnce was told of, named or not: a
// scene compares it with the count at its start to learn that a file it
// needs failed while it was being made or played.
int GetDataFileFailureCount();
