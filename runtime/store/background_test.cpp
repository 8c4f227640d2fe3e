// The worker for key updates: a task runs beside its caller and what it
// throws comes out of wait(); where no thread can be started, the task runs
// on the caller's thread and wait() behaves the same.
#include "runtime/store/background.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/store/key_hand_over.h"

namespace {

// What one task did: the thread it ran on, and whether it finished.
struct Trace {
  std::thread::id on;
  std::atomic<bool> done{false};
};

std::function<void()> traced(Trace* t, bool throws = false) {
  return [t, throws] {
    t->on = std::this_thread::get_id();
    t->done = true;
    if (throws) throw std::runtime_error("key pages failed");
  };
}

// What wait() threw, or "" when it returned.
std::string waitThrown(rt::BackgroundTask& task) {
  try {
    task.wait();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(BackgroundTask, RunsOnTheWorkerAndWaitGivesWhatItThrew) {
  Trace ok, failed, abandoned;
  {
    rt::BackgroundTask task(traced(&ok));
    EXPECT_EQ(waitThrown(task), "");
    EXPECT_TRUE(ok.done);
    EXPECT_NE(ok.on, std::this_thread::get_id());
  }
  {
    rt::BackgroundTask task(traced(&failed, true));
    EXPECT_EQ(waitThrown(task), "key pages failed");
  }
  // Not waited for: the destructor waits, and swallows what it threw.
  { rt::BackgroundTask task(traced(&abandoned, true)); }
  EXPECT_TRUE(abandoned.done);
}

// Tasks given one right after another find the worker watching for them;
// one given after a pause finds it asleep and wakes it. Either way each runs
// on the worker, once, in turn.
TEST(BackgroundTask, TasksInQuickSuccessionAndAfterAPauseAllRun) {
  for (auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(5)}) {
    std::vector<Trace> traces(20);
    for (Trace& t : traces) {
      rt::BackgroundTask task(traced(&t));
      EXPECT_EQ(waitThrown(task), "");
      std::this_thread::sleep_for(pause);
    }
    for (const Trace& t : traces) {
      EXPECT_TRUE(t.done) << pause.count() << " ms between tasks";
      EXPECT_NE(t.on, std::this_thread::get_id()) << pause.count() << " ms between tasks";
    }
  }
}

// wait(true) takes back a task the worker has not started: each task runs
// once, here or there, and what it threw comes out of wait() either way;
// the worker goes on with the next task after one taken back.
TEST(BackgroundTask, WaitOrRunHereRunsEachTaskOnce) {
  constexpr int kTasks = 200;
  std::vector<std::atomic<int>> runs(kTasks);
  for (int i = 0; i < kTasks; ++i) {
    const bool throws = i % 3 == 0;
    rt::BackgroundTask task([&runs, i, throws] {
      ++runs[i];
      if (throws) throw std::runtime_error("key pages failed");
    });
    std::string thrown;
    try {
      task.wait(true);
    } catch (const std::exception& e) {
      thrown = e.what();
    }
    EXPECT_EQ(thrown, throws ? "key pages failed" : "") << "task " << i;
  }
  Trace after;
  {
    rt::BackgroundTask task(traced(&after));
    EXPECT_EQ(waitThrown(task), "");
  }
  EXPECT_TRUE(after.done);
  EXPECT_NE(after.on, std::this_thread::get_id());
  for (int i = 0; i < kTasks; ++i) EXPECT_EQ(runs[i], 1) << "task " << i;
}

// Where a store's key updates run, one store after another: here while they
// and the syncs are short; on the worker after a sync that took long (the
// updates then hide behind the next sync) or after updates that took long.
TEST(KeyHandOver, LongSyncsOrLongUpdatesSendTheUpdatesToTheWorker) {
  using std::chrono::milliseconds;
  struct Case {
    const char* what;
    milliseconds sync, keys;
    bool onWorker;  // the second store's updates
  } cases[] = {
      {"short syncs and updates", milliseconds(0), milliseconds(0), false},
      {"a sync that waited", milliseconds(3), milliseconds(0), true},
      {"updates that took long", milliseconds(0), milliseconds(3), true},
  };
  for (const Case& c : cases) {
    rt::KeyHandOver handOver(1e-3);
    bool broken = false;
    std::vector<std::thread::id> ran;
    for (int store = 0; store < 2; ++store)
      handOver.run(
          "ERROR IN ADD", &broken, [&] { std::this_thread::sleep_for(c.sync); },
          [&] {
            ran.push_back(std::this_thread::get_id());
            std::this_thread::sleep_for(c.keys);
          });
    ASSERT_EQ(ran.size(), 2u) << c.what;
    EXPECT_EQ(ran[0], std::this_thread::get_id()) << c.what << ": the first store's updates";
    EXPECT_EQ(ran[1] != std::this_thread::get_id(), c.onWorker) << c.what;
    EXPECT_FALSE(broken) << c.what;
  }
}

// Takes from this process the right to start threads: a soft RLIMIT_NPROC
// of 0, which holds for any user but root (root becomes nobody first).
bool noThreadsLeft() {
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return false;
  rlimit r;
  if (::getrlimit(RLIMIT_NPROC, &r) != 0) return false;
  r.rlim_cur = 0;
  return ::setrlimit(RLIMIT_NPROC, &r) == 0;
}

bool threadStarts() {
  try {
    std::thread([] {}).join();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "failed: %s\n", what);
  std::_Exit(1);
}

// The child's part: every check, then "all done" and status 0.
[[noreturn]] void tasksWithoutThreads() {
  check(noThreadsLeft(), "the limit set");
  const std::thread::id here = std::this_thread::get_id();
  Trace ok, failed, abandoned, again, later;
  {
    rt::BackgroundTask task(traced(&ok));
    check(ok.done && ok.on == here, "the task done before wait, on this thread");
    check(waitThrown(task).empty(), "wait returns");
  }
  {
    rt::BackgroundTask task(traced(&failed, true));
    check(failed.done, "the failing task done");
    check(waitThrown(task) == "key pages failed", "wait throws what the task threw");
  }
  { rt::BackgroundTask task(traced(&abandoned, true)); }
  check(abandoned.done, "a task not waited for done, its failure swallowed");
  {
    rt::BackgroundTask task(traced(&again));
    check(again.done && again.on == here, "the next task inline too");
    task.wait();
  }
  rlimit r;
  ::getrlimit(RLIMIT_NPROC, &r);
  r.rlim_cur = r.rlim_max;
  check(::setrlimit(RLIMIT_NPROC, &r) == 0, "the limit raised");
  {
    rt::BackgroundTask task(traced(&later));
    check(waitThrown(task).empty() && later.done && later.on != here,
          "the worker started once threads are there");
  }
  std::fprintf(stderr, "all done\n");
  std::_Exit(0);
}

// In a child process without threads to spare (EAGAIN from the thread's
// start, which ended the program before), each task runs at once on the
// caller's thread, its failure still kept for wait(); once threads can be
// started again, the worker is.
TEST(BackgroundTask, WithoutThreadsTheTaskRunsInline) {
  const pid_t probe = ::fork();
  if (probe == 0) ::_exit(noThreadsLeft() && !threadStarts() ? 0 : 1);
  int status = 0;
  ::waitpid(probe, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    GTEST_SKIP() << "this system lets the process start threads past RLIMIT_NPROC";

  EXPECT_EXIT(tasksWithoutThreads(), ::testing::ExitedWithCode(0), "all done");
}

}  // namespace
