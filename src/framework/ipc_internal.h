#pragma once
// Internal: the state one command call shares between its copies.
#include <atomic>
#include <functional>
#include <memory>

#include "framework/bridge.h"
#include "framework/ipc.h"

namespace vessmark::framework {

struct AppCore;

struct Invoke::Shared {
  ~Shared();
  void answer(InvokeReply reply);

  std::weak_ptr<AppCore> core;
  std::string command;
  InvokeBody body;
  // A key given twice inside the arguments: the argument it is in cannot be
  // decoded.
  std::optional<bridge::ArgumentFault> args_fault;
  std::string webview;
  std::string window;
  CallingDocument document;
  std::vector<MatchedGrant> grants;
  // Carries the answer to the page (posts to the loop, checks the document).
  std::function<void(InvokeReply)> sink;
  std::atomic<bool> answered{false};
};

class IpcChannel {
 public:
  static Invoke make(std::shared_ptr<Invoke::Shared> shared);
};

}  // namespace vessmark::framework
