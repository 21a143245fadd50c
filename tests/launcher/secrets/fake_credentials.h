/*
 * Each of the four client operations first looks for an injected failure, and only then works on a
 * map of secrets keyed by (service, user). An entry for the exact user takes precedence over one
 * for "*". get, set and remove add "<operation> <user>" to the log before checking for a failure,
 * so failed calls are logged too. open is not logged, and when no failure matches it falls through
 * to CredentialClient::open. One mutex guards the entries, the log and the failures, and the
 * mutable members let the const overrides change them.
 */
#pragma once
// An in-memory credential store whose single entries can be made to fail,
// with a log of every call in order.
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "launcher/secrets/credential_store.h"

namespace vessmark::launcher::testing {

class FakeCredentials : public CredentialClient {
 public:
  framework::CredentialResult<void> open(const std::string& service, const std::string& user) const override {
    {
      std::lock_guard lock(mutex_);
      if (auto f = failure("open", user)) return *f;
    }
    return CredentialClient::open(service, user);
  }
  framework::CredentialResult<std::string> get(const std::string& service, const std::string& user) const override {
    std::lock_guard lock(mutex_);
    log_.push_back("get " + user);
    if (auto f = failure("get", user)) return *f;
    auto it = entries_.find({service, user});
    if (it == entries_.end()) return framework::credential_no_entry();
    return it->second;
  }
  framework::CredentialResult<void> set(const std::string& service, const std::string& user,
                                        const std::string& text) const override {
    std::lock_guard lock(mutex_);
    log_.push_back("set " + user);
    if (auto f = failure("set", user)) return *f;
    entries_[{service, user}] = text;
    return {};
  }
  framework::CredentialResult<void> remove(const std::string& service, const std::string& user) const override {
    std::lock_guard lock(mutex_);
    log_.push_back("delete " + user);
    if (auto f = failure("delete", user)) return *f;
    // erase returns the number of entries removed, so 0 means the entry was absent and produces
    // the no-entry error.
    if (!entries_.erase({service, user})) return framework::credential_no_entry();
    return {};
  }

  // `operation` is "open", "get", "set" or "delete"; `user` an entry name or "*".
  void fail(const std::string& operation, const std::string& user, framework::CredentialError error) {
    std::lock_guard lock(mutex_);
    // Failures are keyed by (operation, user). Setting the same key again replaces the earlier
    // error, and the failure stays until clear_failures.
    failures_[{operation, user}] = std::move(error);
  }
  void clear_failures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
  }
  void put(const std::string& user, const std::string& text, const std::string& service = std::string(kSecretService)) {
    std::lock_guard lock(mutex_);
    entries_[{service, user}] = text;
  }
  std::optional<std::string> stored(const std::string& user, const std::string& service = std::string(kSecretService)) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find({service, user});
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  std::set<std::string> users() const {
    std::lock_guard lock(mutex_);
    std::set<std::string> out;
    // Only the user half of each key is collected, across every service, so the same user stored
    // under two services appears once.
    for (const auto& [key, _] : entries_) out.insert(key.second);
    return out;
  }
  std::vector<std::string> take_log() {
    std::lock_guard lock(mutex_);
    // Hands back the calls logged so far and leaves the log empty, so the next take_log returns
    // only calls made after this one.
    return std::exchange(log_, {});
  }

 private:
  std::optional<framework::CredentialError> failure(const std::string& operation, const std::string& user) const {
    // Looks up the exact user before the wildcard. For example, with ("get","*")→A and
    // ("get","alice")→B, get for alice fails with B and get for bob fails with A.
    for (const auto& key : {std::pair{operation, user}, std::pair{operation, std::string("*")}}) {
      auto it = failures_.find(key);
      if (it != failures_.end()) return it->second;
    }
    return std::nullopt;
  }

  mutable std::mutex mutex_;
  mutable std::map<std::pair<std::string, std::string>, std::string> entries_;
  mutable std::vector<std::string> log_;
  std::map<std::pair<std::string, std::string>, framework::CredentialError> failures_;
};

}  // namespace vessmark::launcher::testing
