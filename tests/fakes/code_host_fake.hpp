// A loopback code host for the engine release tests, over the HTTPS fake:
// the repository's latest release, the paged release list and release
// archives, each answer set by the test; every request is kept (path, query
// and headers) for the checks. Anything else answers 404.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fakes/https_fake.hpp"

namespace fakes {

class CodeHostFake {
 public:
  // How an archive is served.
  struct Asset {
    std::string body{};
    // Trickle: `declared` as the length, the body, then nothing more until
    // the client lets go.
    enum class Shape { Whole, Chunked, DeclaredOnly, Trickle } shape = Shape::Whole;
    std::size_t declared = 0;  // DeclaredOnly: the Content-Length sent, no body
    int status = 200;
    // Trickle: called once the body went out, then `tail` is sent.
    std::function<void()> midway{};
    std::string tail{};
  };

  // `repository` is "/repos/<owner>/<name>".
  explicit CodeHostFake(std::string repository = "/repos/openmoh/openmohaa");

  void set_latest(int status, std::string body);
  // The latest release answered by a redirect to `location` (none: the
  // answer of set_latest).
  void set_latest_redirect(std::string location);
  // Page n of the list is pages[n - 1]; later pages are "[]".
  void set_pages(std::vector<std::string> pages, int status = 200);
  void set_asset(const std::string& name, Asset asset);

  // "https://127.0.0.1:<port>"
  std::string base_address() const { return https_.base_address(); }
  std::string asset_url(std::string_view name) const { return base_address() + "/assets/" + std::string(name); }
  const std::string& ca_pem() const { return https_.ca_pem(); }
  std::vector<HttpsFake::Request> requests() { return https_.requests(); }

  // One release as the code host writes it, with one asset per name (its
  // digest and size as given; an empty digest is written null).
  struct AssetJson {
    std::string name;
    std::string url;
    std::uint64_t size = 0;
    std::string digest;
  };
  static std::string release_json(std::string_view tag, const std::vector<AssetJson>& assets, bool prerelease = false);

 private:
  void answer(HttpsFake::Exchange& exchange);

  std::string repository_;
  std::mutex mutex_;
  int latest_status_ = 404;
  std::string latest_body_;
  std::string latest_location_;
  std::vector<std::string> pages_;
  int pages_status_ = 200;
  std::map<std::string, std::shared_ptr<const Asset>> assets_;  // shared: a large body is never copied
  HttpsFake https_;
};

}  // namespace fakes
