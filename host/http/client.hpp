// The one HTTP client of the program: every exchange with the code host, the
// content services, downloads, updates and analytics goes through it.
//
// One transfer is one blocking call (run it on the blocking pool; see
// async.hpp for the coroutine form). Every transfer has:
// - the client's User-Agent;
// - three time-outs: to set up the connection (TCP and TLS), for silence
//   (no byte of the answer for that long once the request went out), and for
//   the whole exchange, body included;
// - its answer judged before any body byte is handed over: a status outside
//   200-299 fails with Status (unless the request asks for error bodies), a
//   declared length above the cap fails with TooLarge;
// - a cap on the body, also while it streams in (the piece that crosses it
//   is not handed over, and the transfer stops);
// - at most 5 redirects, and only to http and https addresses (only https
//   for a request that asks for it);
// - TLS verification, always: the system's trusted certificates, plus those
//   of the client's `ca_file` when it names one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/http/error.hpp"
#include "records/result.hpp"

namespace host::http {

class TrustedCertificates;

inline constexpr int max_redirects = 5;
// A larger answer head (header lines kept) is cut here.
inline constexpr std::size_t max_header_fields = 100;

struct ClientSettings {
  std::string user_agent;
  // The `tls.ca_file` setting: one PEM file of certificates trusted beside
  // the system's; empty: the system's alone.
  std::string ca_file;
  // Zero: bounded by the whole-exchange time-out alone.
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds silence_timeout{30000};
  // Must be above zero.
  std::chrono::milliseconds total_timeout{120000};
};

enum class Method { Get, Post };

struct Request {
  Method method = Method::Get;
  std::string url;
  // Sent as "Name: value"; no line breaks in either.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // Post
  std::uint64_t max_body = 8 * 1024 * 1024;
  // 0: a redirect is not followed but answered like any other status.
  int redirects = max_redirects;
  // Hands over answers of any status with their bodies; the caller judges.
  bool error_bodies = false;
  // Checked at least every 100 ms while the transfer waits; set: Cancelled.
  const std::atomic<bool>* cancel = nullptr;
  // Only https: the address itself (else Address) and every redirect (else
  // RedirectRefused).
  bool https_only = false;
  // The size of the transport's receive buffer (the largest piece handed to
  // the receiver); 0: the transport's default (16 KiB). Larger pieces cost
  // fewer round trips through the receiver on a large download.
  std::size_t receive_buffer = 0;
};

// The head of the final answer (after redirects).
struct Head {
  long status = 0;
  std::optional<std::uint64_t> declared_length;  // Content-Length, when the body is not chunked
  std::vector<std::pair<std::string, std::string>> fields;

  // The first field of that name (case aside).
  std::optional<std::string_view> field(std::string_view name) const;
};

// What the transfer hands over, on the thread that runs it. Either may stop
// the transfer by answering false (the result is then Cancelled).
struct Receiver {
  // Once, after the head was judged and before any body byte.
  std::function<bool(const Head&)> head;
  // Each piece of the body, as it arrives.
  std::function<bool(std::string_view piece)> body;
};

struct Response {
  Head head;
  std::uint64_t received = 0;  // body bytes handed over
};

struct TextResponse {
  Head head;
  std::string body;
};

class Client {
 public:
  // Fails with Setup when the total time-out is not above zero or the
  // `ca_file` cannot be read or holds no certificate.
  static records::Result<Client, HttpFailure> create(ClientSettings settings);
  // A client whose every exchange ends at one deadline, `timeout` after it
  // starts; no connect or silence bound of its own comes before it.
  static records::Result<Client, HttpFailure> with_deadline(std::string user_agent, std::string ca_file,
                                                            std::chrono::milliseconds timeout);

  // One exchange; the body goes to the receiver piece by piece.
  records::Result<Response, HttpFailure> fetch(const Request& request, const Receiver& receiver) const;
  // One exchange, its body collected (up to the request's cap).
  records::Result<TextResponse, HttpFailure> fetch_text(const Request& request) const;

  const ClientSettings& settings() const { return *settings_; }

 private:
  Client(std::shared_ptr<const ClientSettings> settings, std::shared_ptr<const TrustedCertificates> trust)
      : settings_(std::move(settings)), trust_(std::move(trust)) {}

  std::shared_ptr<const ClientSettings> settings_;
  std::shared_ptr<const TrustedCertificates> trust_;  // null: the system's store alone
};

}  // namespace host::http
