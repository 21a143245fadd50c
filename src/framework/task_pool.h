#pragma once
// An elastic pool of detached worker threads: a task never waits for another
// task to finish; idle workers are reused and leave after a while.
#include <functional>
#include <memory>

namespace vessmark::framework {

class TaskPool {
 public:
  TaskPool();
  ~TaskPool();  // does not wait: running tasks finish on their own
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  void spawn(std::function<void()> task);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace vessmark::framework
