#include "app/logs/sink.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "app/logs/event.hpp"
#include "app/logs/line.hpp"

namespace app::logs {
namespace {

// Appends every line to a file descriptor opened for appending, in one
// write (more only when the system takes part of it), unbuffered, so that
// what was written before a crash is in the file.
class AppendSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit AppendSink(int fd) : fd_(fd) {}
  ~AppendSink() override { ::close(fd_); }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const char* data = msg.payload.data();
    std::size_t left = msg.payload.size();
    // A line whose write keeps failing is lost; the program goes on.
    for (int tries = 0; left > 0 && tries < 64; ++tries) {
      const ssize_t written = ::write(fd_, data, left);
      if (written < 0) {
        if (errno == EINTR) continue;
        return;
      }
      data += written;
      left -= static_cast<std::size_t>(written);
    }
  }
  void flush_() override {}

 private:
  int fd_;
};

struct Installed {
  LogFilter filter;
  std::shared_ptr<spdlog::logger> logger;
  bool colour = false;
};

// The installed sink: set once, never replaced or freed.
std::atomic<const Installed*>& installed() {
  static std::atomic<const Installed*> slot{nullptr};
  return slot;
}

spdlog::level::level_enum spdlog_level(Level level) {
  switch (level) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
  }
  return spdlog::level::err;
}

records::Result<void, std::string> install(LogFilter filter, spdlog::sink_ptr sink, bool colour) {
  if (installed().load(std::memory_order_acquire)) {
    return records::Err{std::string("a log sink is already installed in this process")};
  }
  try {
    // Lines arrive formatted and ended; the sink adds nothing.
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::utc, ""));
    auto logger = std::make_shared<spdlog::logger>("quillmar", std::move(sink));
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::off);
    logger->set_error_handler([](const std::string&) {});
    auto* fresh = new Installed{std::move(filter), std::move(logger), colour};
    const Installed* expected = nullptr;
    if (!installed().compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
      delete fresh;
      return records::Err{std::string("a log sink is already installed in this process")};
    }
    return {};
  } catch (const std::exception& e) {
    return records::Err{std::string(e.what())};
  }
}

}  // namespace

records::Result<void, std::string> install_file_sink(LogFilter filter, int fd) {
  spdlog::sink_ptr sink;
  try {
    sink = std::make_shared<AppendSink>(fd);
  } catch (const std::exception& e) {
    ::close(fd);
    return records::Err{std::string(e.what())};
  }
  return install(std::move(filter), std::move(sink), false);
}

records::Result<void, std::string> install_stderr_sink(LogFilter filter, bool colour) {
  spdlog::sink_ptr sink;
  try {
    sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  } catch (const std::exception& e) {
    return records::Err{std::string(e.what())};
  }
  return install(std::move(filter), std::move(sink), colour);
}

bool sink_installed() { return installed().load(std::memory_order_acquire) != nullptr; }

void write(Level level, std::string_view target, std::string_view message, Fields fields) {
  const Installed* sink = installed().load(std::memory_order_acquire);
  if (!sink || !sink->filter.enabled(level, target)) return;
  try {
    const std::string line = format_line(Clock::now(), level, target, message, fields, sink->colour);
    sink->logger->log(spdlog_level(level), spdlog::string_view_t(line.data(), line.size()));
  } catch (...) {  // NOLINT(bugprone-empty-catch): nowhere is left to tell
    // A line that cannot be made or written is lost; logging never stops the program.
  }
}

}  // namespace app::logs
