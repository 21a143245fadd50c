/*
 * Starts the engine for one launch: it stops any running engine, locates and spawns the
 * executable, publishes the run, pipes and child in shared, starts both reader tasks, then sends a
 * system_info request and marks the status ready once it is answered. The readers get the
 * generation read right after stop_engine(), and every shared step they take is checked against
 * it.
 */
#include "launcher/sidecar/engine_start.h"

#include <mutex>
#include <utility>

#include "base/concurrency.h"
#include "base/files.h"
#include "launcher/sidecar/engine_readers.h"

namespace vessmark::launcher {

LauncherResult<void> start_engine_locked(EngineClient& client, const EngineLaunchArgs& args) {
  const std::shared_ptr<EngineShared>& shared = client.shared;
  // The game directory is made first, so a failure there leaves a running engine untouched.
  if (auto made = create_dir_all(args.game_dir); !made.ok()) return launcher_error_from_io(std::move(made).error());

  stop_engine(client);
  const std::uint64_t generation = shared->start_generation.load();

  auto located = locate_engine(client);
  if (!located.ok()) {
    LauncherError error = std::move(located).error();
    // A failed search publishes a failed status listing the candidates, as well as returning the
    // error.
    emit_engine_status(shared, EngineFailed{error.message, engine_candidate_texts(*shared)});
    return error;
  }
  const std::filesystem::path path = std::move(located).value();
  const std::string executable = path_display(path);
  set_engine_status(client, EngineStarting{executable, args.game_dir});

  auto spawned = ChildProcess::spawn(path, engine_launch_arguments(args),
                                     SpawnOptions{.own_process_group = true, .stop = kEngineStopPolicy});
  if (!spawned.ok()) {
    return launcher_error_with_details(
        launcher_error_new_owned(kSidecarSpawnFailedCode,
                                 fill_template(kSidecarSpawnFailedTemplate, {executable, spawned.error().message()})),
        Json{{"executable", executable}});
  }
  ChildProcess process = std::move(spawned).value();
  const auto pid = static_cast<std::uint32_t>(process.pid());
  auto run = std::make_shared<EngineRun>();
  // Without it the engine's end is seen only at the end of its output.
  if (auto exited = process.open_exit_fd(); exited.ok()) run->exited = std::move(exited).value();
  PipeReader out = process.take_stdout();
  PipeReader err = process.take_stderr();
  PipeWriter in = process.take_stdin();
  {
    std::lock_guard lock(shared->run_lock);
    shared->run = run;
  }
  {
    std::lock_guard lock(shared->input_pipe_lock);
    shared->input_pipe.emplace(std::move(in));
  }
  {
    std::lock_guard lock(shared->engine_child_lock);
    shared->engine_child.emplace(std::move(process));
  }
  // Wrapping the pipe in a shared_ptr makes the lambda capture a copyable handle.
  TaskPool::shared().spawn([shared, out = std::make_shared<PipeReader>(std::move(out)), generation, run]() mutable {
    read_engine_stdout(shared, std::move(*out), generation, run);
  });
  TaskPool::shared().spawn([shared, err = std::make_shared<PipeReader>(std::move(err)), generation, run]() mutable {
    read_engine_stderr(shared, std::move(*err), generation, run);
  });

  // Needs the stdout reader started above, since replies arrive only through it.
  auto info = engine_request(client, engine_method::system_info, {});
  if (!info.ok()) {
    return launcher_error_new_owned(kSidecarHandshakeFailedCode,
                                    fill_template(kSidecarHandshakeFailedTemplate, {info.error().message}));
  }
  std::optional<std::string> node;
  // node stays empty when the reply is not an object or has no string "node".
  if (info->is_object())
    if (auto it = info->find("node"); it != info->end() && it->is_string()) node = it->get<std::string>();
  set_engine_status(client, EngineReady{pid, executable, args.game_dir, node});
  return {};
}

}  // namespace vessmark::launcher
