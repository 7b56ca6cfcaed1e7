// A small game folder to copy, and a place to copy it to.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/installation_copy/copy.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace platform::installation_copy::testing {

inline constexpr std::size_t mib = 1024 * 1024;

// A game folder "MOHAA" with "main" (and what `fill` adds) under one temporary
// folder, which also holds the copies.
struct CopyFixture {
  fakes::TempFolder base;
  std::filesystem::path source = base.folder("MOHAA");

  CopyFixture() { base.folder("MOHAA/main"); }
  std::filesystem::path write(const std::string& relative, std::size_t size, char fill = 'x') const {
    return base.write("MOHAA/" + relative, std::string(size, fill));
  }
  std::filesystem::path destination(const std::string& name = "copy") const { return base / name; }

  // The names in the base folder that a copy left behind.
  std::vector<std::string> partial_folders() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(base.path())) {
      const auto name = entry.path().filename().string();
      if (name.find(".partial") != std::string::npos) names.push_back(name);
    }
    return names;
  }
};

// A clock for the progress pacer that moves on a whole interval at every
// reading, so that every step of the copy sends its event.
inline ProgressPacer::Now stepping_clock() {
  auto now = std::make_shared<ProgressPacer::Clock::time_point>();
  return [now] { return *now += progress_interval; };
}

// One that never moves: only the first and the last state go out.
inline ProgressPacer::Now frozen_clock() {
  return [] { return ProgressPacer::Clock::time_point{}; };
}

// Seams with the stepping clock.
inline CopySeams every_step() {
  CopySeams seams;
  seams.now = stepping_clock();
  return seams;
}

// Records every progress payload, and lets a test act at one of them.
struct RecordingSink {
  std::vector<std::string> payloads;
  std::function<void(const std::string& json)> at_event;

  EventSink sink() {
    return [this](std::string_view event, std::string json) {
      if (event != copy_progress_event) return;
      payloads.push_back(json);
      if (at_event) at_event(payloads.back());
    };
  }
};

}  // namespace platform::installation_copy::testing
