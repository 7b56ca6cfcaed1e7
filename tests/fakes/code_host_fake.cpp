/*
 * Routes each request that the HTTPS fake hands over to a canned answer. The setters store answers
 * under mutex_; answer() splits the path from the query, picks the reply under the same lock and
 * releases it before anything is sent, so a slow client cannot hold up a setter. Routes are tried
 * in the order latest release, paged list, asset, redirect to an asset, and what matches none gets
 * a 404.
 */
#include "tests/fakes/code_host_fake.hpp"

#include <charconv>
#include <utility>

namespace fakes {

// https_ is the last member, so what answer() reads through `this` is built before the HTTPS fake
// and destroyed after it.
CodeHostFake::CodeHostFake(std::string repository)
    : repository_(std::move(repository)), https_([this](HttpsFake::Exchange& e) { answer(e); }) {}

void CodeHostFake::set_latest(int status, std::string body) {
  const std::lock_guard held(mutex_);
  latest_status_ = status;
  latest_body_ = std::move(body);
}

void CodeHostFake::set_latest_redirect(std::string location) {
  const std::lock_guard held(mutex_);
  latest_location_ = std::move(location);
}

void CodeHostFake::set_pages(std::vector<std::string> pages, int status) {
  const std::lock_guard held(mutex_);
  pages_ = std::move(pages);
  pages_status_ = status;
}

void CodeHostFake::set_asset(const std::string& name, Asset asset) {
  const std::lock_guard held(mutex_);
  assets_[name] = std::make_shared<const Asset>(std::move(asset));
}

// The strings go into the JSON without escaping, so they must hold no quotes, backslashes or
// control characters.
std::string CodeHostFake::release_json(std::string_view tag, const std::vector<AssetJson>& assets, bool prerelease) {
  std::string out = R"({"url":"x","tag_name":")" + std::string(tag) + R"(","draft":false,"prerelease":)" +
                    (prerelease ? "true" : "false") + R"(,"author":{"login":"o"},"assets":[)";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const auto& a = assets[i];
    if (i > 0) out += ",";
    out += R"({"name":")" + a.name + R"(","browser_download_url":")" + a.url + R"(","size":)" + std::to_string(a.size) +
           R"(,"digest":)" + (a.digest.empty() ? "null" : "\"" + a.digest + "\"") + "}";
  }
  return out + "]}";
}

void CodeHostFake::answer(HttpsFake::Exchange& e) {
  const std::string& target = e.request().path;
  const auto question = target.find('?');
  const std::string path = target.substr(0, question);
  const std::string query = question == std::string::npos ? "" : target.substr(question + 1);
  std::unique_lock held(mutex_);
  if (path == repository_ + "/releases/latest") {
    const auto reply = latest_location_.empty()
                           ? HttpsFake::answer(latest_status_, latest_body_, {{"Content-Type", "application/json"}})
                           : HttpsFake::answer(302, "", {{"Location", latest_location_}});
    held.unlock();
    e.send(reply);
    return;
  }
  if (path == repository_ + "/releases" && query.starts_with("per_page=30&page=")) {
    std::size_t page = 0;
    const std::string digits = query.substr(17);
    // With no digits, or a number too large, from_chars leaves page at 0; that and a page past the
    // end both give "[]".
    std::from_chars(digits.data(), digits.data() + digits.size(), page);
    const std::string body = page >= 1 && page <= pages_.size() ? pages_[page - 1] : "[]";
    const auto reply = HttpsFake::answer(pages_status_, body, {{"Content-Type", "application/json"}});
    held.unlock();
    e.send(reply);
    return;
  }
  if (path.starts_with("/assets/")) {
    const auto found = assets_.find(path.substr(8));
    if (found != assets_.end()) {
      // The copied pointer keeps this asset alive after the unlock, even if set_asset() replaces
      // the entry during the send.
      const std::shared_ptr<const Asset> asset = found->second;
      held.unlock();
      switch (asset->shape) {
        case Asset::Shape::Whole:
          if (e.send("HTTP/1.1 " + std::to_string(asset->status) + " Answer\r\nContent-Length: " +
                     std::to_string(asset->body.size()) + "\r\nConnection: close\r\n\r\n"))
            e.send(asset->body);
          return;
        case Asset::Shape::Chunked: {
          e.send("HTTP/1.1 " + std::to_string(asset->status) + " Answer\r\nTransfer-Encoding: chunked\r\n\r\n");
          // A body of 150000 bytes goes as chunks of 65536, 65536 and 18928; a failed send ends
          // the answer.
          for (std::size_t at = 0; at < asset->body.size(); at += 64 * 1024)
            if (!e.send(HttpsFake::chunk(std::string_view(asset->body).substr(at, 64 * 1024)))) return;
          e.send("0\r\n\r\n");
          return;
        }
        case Asset::Shape::DeclaredOnly:
        case Asset::Shape::Trickle:
          // The head promises `declared` bytes; only Trickle sends the body with it.
          e.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(asset->declared) + "\r\n\r\n" +
                 (asset->shape == Asset::Shape::Trickle ? asset->body : std::string()));
          // mutex_ is already released here, so midway may call the setters without a deadlock.
          if (asset->midway) asset->midway();
          if (!asset->tail.empty()) e.send(asset->tail);
          e.hold();
          return;
      }
    }
  }
  if (path.starts_with("/moved/")) {
    const auto reply = HttpsFake::answer(302, "", {{"Location", base_address() + "/assets/" + path.substr(7)}});
    held.unlock();
    e.send(reply);
    return;
  }
  held.unlock();
  e.send(HttpsFake::answer(404, R"({"message":"Not Found"})"));
}

}  // namespace fakes
