#include "app/telemetry/delivery.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "app/logs/event.hpp"

namespace app::telemetry {
namespace {

constexpr const char* target = "quillmar_app::telemetry";

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

records::Result<void, std::string> post_once(const DeliveryRequest& request, std::chrono::milliseconds timeout) {
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return records::Err{std::string("the HTTP client could not be created")};
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"), &curl_slist_free_all);
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    std::string text = detail[0] ? detail : curl_easy_strerror(code);
    return records::Err{std::move(text)};
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400 && status <= 599) {
    return records::Err{"HTTP status " + std::to_string(status) + (status < 500 ? " (client error)" : " (server error)")};
  }
  return {};
}

void deliver(const DeliveryRequest& request, std::chrono::milliseconds timeout) {
  if (auto sent = post_once(request, timeout); !sent) {
    logs::debug(target, "telemetry event was not delivered", {{"error", sent.error()}});
  }
}

}  // namespace app::telemetry
