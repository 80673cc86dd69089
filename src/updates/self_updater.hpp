#pragma once
// The self-updater the update module drives: check the endpoints for a newer release,
// download, verify and install it. The desktop uses NativeUpdater (native_updater.hpp);
// tests put a fake behind an UpdaterFactory in the shell's state store.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace shell {
class App;
}

namespace updates {

class SelfUpdater;

// A release newer than the running program, as a check found it. Copied whole by readers;
// `source` is the updater (with its settings) that installs it.
struct Update {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
  std::shared_ptr<SelfUpdater> source;
};

// Called per received chunk: its length and the announced total length, if any.
using ChunkFn = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;
using DoneFn = std::function<void()>;

class SelfUpdater : public std::enable_shared_from_this<SelfUpdater> {
 public:
  virtual ~SelfUpdater() = default;
  // A newer release, nothing when there is none, or the error text.
  virtual util::Result<std::optional<Update>> check() = 0;
  // Downloads the archive, verifies it and puts the new program in place.
  virtual util::Result<void> download_and_install(const Update& update, const ChunkFn& on_chunk,
                                                  const DoneFn& on_done) = 0;
};

// Builds an updater; published in the shell's state store to replace the configured one.
struct UpdaterFactory {
  std::function<util::Result<std::shared_ptr<SelfUpdater>>(shell::App&)> make;
};

// The updater for `app`: the state store's factory when one is published, else one built
// from the application configuration.
util::Result<std::shared_ptr<SelfUpdater>> obtain_updater(shell::App& app);

}  // namespace updates
