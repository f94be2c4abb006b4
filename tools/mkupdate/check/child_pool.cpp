// Forked children, their pipes and the maker's signal mask.
#include "check/child_pool.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <new>
#include <string>

#include "common/limits.h"

namespace mkupdate {
namespace {

// What a child reports back fits one pipe buffer, so it never blocks.
const size_t MAX_REPORT_BYTES = 16000;

// Report(fd, outcome): the outcome as lines: passed, whose error, counts,
// error.
void Report(int fd, const CheckOutcome& outcome) {
  std::string text = std::string(outcome.passed ? "1" : "0") + "\n" +
                     (outcome.makersOwn ? "1" : "0") + "\n" +
                     std::to_string(outcome.records) + "\n" + std::to_string(outcome.copied) +
                     "\n" + std::to_string(outcome.compared) + "\n" + outcome.error;
  if (text.size() > MAX_REPORT_BYTES) text.resize(MAX_REPORT_BYTES);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += (size_t)n;
  }
}

// ParseReport(text, outcome): the lines of Report.
void ParseReport(const std::string& text, CheckOutcome* outcome) {
  size_t at = 0;
  std::string lines[5];
  for (std::string& line : lines) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) {
      outcome->error = "the check ended without a report";
      return;
    }
    line = text.substr(at, nl - at);
    at = nl + 1;
  }
  outcome->passed = lines[0] == "1";
  outcome->makersOwn = lines[1] == "1";
  outcome->records = (uint32_t)strtoul(lines[2].c_str(), nullptr, 10);
  outcome->copied = (uint32_t)strtoul(lines[3].c_str(), nullptr, 10);
  outcome->compared = (uint32_t)strtoul(lines[4].c_str(), nullptr, 10);
  outcome->error = text.substr(at);
}

// ReadAll(fd): what a finished child wrote.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, (size_t)n);
  }
  return text;
}


// A child at work.
struct Child {
  size_t run;
  int fd;
};

// StartChild(index, unblocked, work, children): run index in a new child
// process; false when none can be made.
bool StartChild(size_t index, const sigset_t* unblocked, const ChildWork& work,
                std::map<pid_t, Child>* children) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    // The child ends on an interruption as the maker would have.
    sigprocmask(SIG_SETMASK, unblocked, nullptr);
    close(fds[0]);
    CheckOutcome outcome;
    // The last stage boundary of a check: no allocation failure aborts it.
    try {
      work(index, &outcome);
    } catch (const std::bad_alloc&) {
      outcome.passed = false;
      outcome.makersOwn = true;
      outcome.error = MemoryRefusal("the check (a child process of the maker)", 0);
    }
    Report(fds[1], outcome);
    _exit(0);
  }
  close(fds[1]);
  (*children)[pid] = Child{index, fds[0]};
  return true;
}

// AwaitChild(children, outcomes): one child's end and its report.
void AwaitChild(std::map<pid_t, Child>* children, std::vector<CheckOutcome>* outcomes) {
  int status = 0;
  pid_t pid = waitpid(-1, &status, 0);
  if (pid < 0 && errno == EINTR) return;
  auto it = children->find(pid);
  if (it == children->end()) {
    if (pid < 0) children->clear();  // nothing left to wait for
    return;
  }
  CheckOutcome& outcome = (*outcomes)[it->second.run];
  ParseReport(ReadAll(it->second.fd), &outcome);
  close(it->second.fd);
  if (WIFSIGNALED(status)) {
    outcome.passed = false;
    outcome.error = "the check crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
  }
  children->erase(it);
}


}  // namespace

void HoldInterruptions(sigset_t* previous) {
  sigset_t interruptions;
  sigemptyset(&interruptions);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interruptions, signal);
  sigprocmask(SIG_BLOCK, &interruptions, previous);
}

void ReleaseInterruptions(const sigset_t* previous) {
  sigprocmask(SIG_SETMASK, previous, nullptr);
}

void RunInChildren(size_t count, size_t limit, const sigset_t* unblocked,
                   const ChildWork& work, std::vector<CheckOutcome>* outcomes) {
  std::map<pid_t, Child> children;
  size_t next = 0;
  while (next < count || !children.empty()) {
    while (next < count && children.size() < limit) {
      if (!StartChild(next, unblocked, work, &children)) {
        (*outcomes)[next].error = "cannot start the check: " + SystemError(errno);
        (*outcomes)[next].makersOwn = true;
      }
      next++;
    }
    if (!children.empty()) AwaitChild(&children, outcomes);
  }
}

}  // namespace mkupdate
