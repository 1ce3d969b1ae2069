// The set of processes a test started: whatever the test has not waited on
// when the set goes is ended and reaped, so that a failed assertion, which
// returns early, leaves no process running behind the test.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "app/tests/AppTestSupport.h"

namespace child_processes_tests {

namespace {

// A child that sleeps for ten minutes; with `ignoreTerm` it ignores SIGTERM
// (from before this returns).
pid_t StartSleeper(bool ignoreTerm = false) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    if (ignoreTerm) signal(SIGTERM, SIG_IGN);
    const char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    close(ready[1]);
    for (int i = 0; i < 600; ++i) sleep(1);
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  if (pid > 0 && read(ready[0], &byte, 1) != 1) byte = 0;
  close(ready[0]);
  return pid;
}

// Whether `pid` is a child of this process that has not been reaped.
bool IsUnreapedChild(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// A test body that fails an assertion after starting its processes.
void FailAfterStarting(apptest::ChildProcesses& children, pid_t& first, pid_t& second) {
  first = children.Add(StartSleeper());
  second = children.Add(StartSleeper(true));
  ASSERT_TRUE(false) << "an assertion that returns early";
}

// Runs, in a process of its own that adopts orphans: a parent that starts a
// child (which, with `endWithParent`, calls EndWithParent first and then
// sleeps for ten minutes) and exits as soon as the child runs. Answers how
// the orphaned child ended within `wait`: its signal, or 0 when it was still
// running then (it is killed); -1 when the set-up failed.
int HowAnOrphanEnds(bool endWithParent, std::chrono::seconds wait) {
  const pid_t outer = fork();
  if (outer == 0) {
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) _exit(255);
    int ready[2];
    if (pipe(ready) != 0) _exit(255);
    const pid_t parent = fork();
    if (parent == 0) {
      const pid_t self = getpid();
      const pid_t child = fork();
      if (child == 0) {
        if (endWithParent) apptest::EndWithParent(self);
        const pid_t mine = getpid();
        if (write(ready[1], &mine, sizeof mine) != sizeof mine) _exit(1);
        for (int i = 0; i < 600; ++i) sleep(1);
        _exit(0);
      }
      // Once the child runs, its id is passed on to `outer` and the child
      // is orphaned: it comes to `outer`.
      pid_t started = 0;
      if (child < 0 || read(ready[0], &started, sizeof started) != sizeof started) _exit(1);
      if (write(ready[1], &started, sizeof started) != sizeof started) _exit(1);
      _exit(0);
    }
    int status = 0;
    if (parent < 0 || waitpid(parent, &status, 0) != parent || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      _exit(255);
    pid_t child = 0;
    if (read(ready[0], &child, sizeof child) != sizeof child) _exit(255);
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      const pid_t ended = waitpid(child, &status, WNOHANG);
      if (ended == child) _exit(WIFSIGNALED(status) ? WTERMSIG(status) : 254);
      if (ended < 0) _exit(255);
      usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    _exit(0);
  }
  int status = 0;
  if (outer < 0 || waitpid(outer, &status, 0) != outer || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

}  // namespace

TEST(ChildProcessesTest, AChildThatEndsWithItsParentDoesNotOutliveIt) {
  // The parent exits without waiting, as a test program killed at its time
  // limit would: the child is killed with it.
  EXPECT_EQ(HowAnOrphanEnds(true, std::chrono::seconds(60)), SIGKILL);
  // Without it the child runs on.
  EXPECT_EQ(HowAnOrphanEnds(false, std::chrono::seconds(1)), 0);
}

TEST(ChildProcessesTest, WhatTheTestLeftRunningIsEndedAndReapedWhenTheSetGoes) {
  pid_t first = -1, second = -1;
  const auto started = std::chrono::steady_clock::now();
  {
    // A short grace period for the one that ignores SIGTERM.
    apptest::ChildProcesses children(std::chrono::seconds(1));
    {
      testing::TestPartResultArray results;
      testing::ScopedFakeTestPartResultReporter reporter(
          testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      FailAfterStarting(children, first, second);
      ASSERT_EQ(results.size(), 1);
      EXPECT_TRUE(results.GetTestPartResult(0).fatally_failed());
    }
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(children.Count(), 2u);
    EXPECT_TRUE(IsUnreapedChild(first));
    EXPECT_TRUE(IsUnreapedChild(second));
  }
  // Both are gone and reaped: no longer children of this process. The one
  // that ignores SIGTERM was killed after the grace period, not ten minutes
  // later.
  errno = 0;
  int status = 0;
  EXPECT_EQ(waitpid(first, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  errno = 0;
  EXPECT_EQ(waitpid(second, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::seconds(1));
  EXPECT_LT(took, std::chrono::seconds(60));
}

TEST(ChildProcessesTest, AProcessWaitedOnLeavesTheSet) {
  apptest::ChildProcesses children;
  const pid_t pid = fork();
  if (pid == 0) _exit(3);
  ASSERT_GT(children.Add(pid), 0);
  EXPECT_EQ(children.Count(), 1u);
  EXPECT_EQ(children.WaitForExit(pid, std::chrono::seconds(60)), 3);
  EXPECT_EQ(children.Count(), 0u);
  // One still running is killed at the limit and leaves the set too.
  const pid_t sleeper = children.Add(StartSleeper());
  ASSERT_GT(sleeper, 0);
  int status = 0;
  EXPECT_FALSE(children.HasEnded(sleeper, &status));
  EXPECT_EQ(children.WaitForExit(sleeper, std::chrono::milliseconds(0)), -2);
  EXPECT_EQ(children.Count(), 0u);
}

}  // namespace child_processes_tests
