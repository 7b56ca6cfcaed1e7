/*
 * Sends one analytics request and reduces the outcome to success or an error text. post_once
 * builds a client for this single call, and its head callback notes the status and ends the
 * transfer, so a cancelled fetch is the normal course. deliver wraps it for background use, where
 * nobody waits for a result, and turns a failure into a debug log line.
 */
#include "app/telemetry/delivery.hpp"

#include "app/logs/event.hpp"
#include "host/http/client.hpp"

namespace app::telemetry {
namespace {

constexpr const char* target = "quillmar_app::telemetry";

// The transport's own words when it gave any, else the client's message.
std::string text_of(const host::http::HttpFailure& failure) {
  return failure.detail.empty() ? failure.text() : failure.detail;
}

}  // namespace

records::Result<void, std::string> post_once(const DeliveryRequest& request, std::chrono::milliseconds timeout,
                                             const std::string& ca_file) {
  namespace http = host::http;
  http::ClientSettings settings;
  settings.ca_file = ca_file;
  // One bound for the whole exchange, nothing finer.
  settings.connect_timeout = std::chrono::milliseconds::zero();
  settings.silence_timeout = std::chrono::milliseconds::zero();
  settings.total_timeout = timeout;
  auto client = http::Client::create(std::move(settings));
  if (!client) return records::Err{text_of(client.error())};

  http::Request post;
  post.method = http::Method::Post;
  post.url = request.url;
  post.headers = {{"Content-Type", "application/json"}};
  post.body = request.body;
  post.redirects = 0;
  post.error_bodies = true;
  // The status is all that counts: the transfer stops once it is known.
  long status = 0;
  http::Receiver receiver;
  // Returning false cancels the fetch as soon as the head has arrived.
  receiver.head = [&status](const http::Head& head) {
    status = head.status;
    return false;
  };
  auto sent = client->fetch(post, receiver);
  // Cancelled with a status noted is our own stop and counts as sent. A failure before the head
  // leaves status at 0 and is reported.
  if (!sent && !(sent.error().error == http::HttpError::Cancelled && status != 0)) {
    return records::Err{text_of(sent.error())};
  }
  // A 404 gives "HTTP status 404 (client error)"; statuses outside 400 to 599, an unfollowed 302
  // among them, pass as delivered.
  if (status >= 400 && status <= 599) {
    return records::Err{"HTTP status " + std::to_string(status) +
                        (status < 500 ? " (client error)" : " (server error)")};
  }
  return {};
}

void deliver(const DeliveryRequest& request, std::chrono::milliseconds timeout, const std::string& ca_file) {
  if (auto sent = post_once(request, timeout, ca_file); !sent) {
    logs::debug(target, "telemetry event was not delivered", {{"error", sent.error()}});
  }
}

}  // namespace app::telemetry
