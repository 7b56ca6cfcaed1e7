/*
 * Gets one screenshot by working down from the cheapest source: the image cache, then the cached
 * entry for its address, then a transfer made on the blocking executor. The receiver's callbacks
 * judge the type and size while the bytes arrive and leave their verdict in a shared record, which
 * the coroutine reads after the await. A good body is base64-encoded, cached and returned; each
 * failure becomes a text. The entry must have been cached by browsing first, since nothing here
 * looks one up remotely.
 */
#include "app/catalogue/screenshots.hpp"

#include <chrono>
#include <memory>
#include <optional>

#include "core/content/catalogue/images.hpp"
#include "core/content/mohdb/mohdb.hpp"
#include "host/http/async.hpp"

namespace app::catalogue {
namespace {

using core::content::mohdb::MohdbError;
namespace cat = core::content::catalogue;

constexpr std::chrono::seconds image_timeout{20};
constexpr std::string_view no_such_screenshot = "moh-db lists no such screenshot.";

// Fills in the kind alone and lets the error word itself, so refusals decided here read like those
// of the moh-db client.
std::string text_of(MohdbError::Kind kind) {
  MohdbError error;
  error.kind = kind;
  return error.text();
}

// Visible ASCII and tabs only.
bool printable(std::string_view value) {
  for (const char c : value) {
    // Where char is signed, bytes from 0x80 up would be negative; as unsigned they compare above
    // 0x7E.
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

}  // namespace

std::string base64_standard(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of three, so 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters, the
  // exact final length.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto at = [&bytes](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
    out += alphabet[group >> 18 & 63];
    out += alphabet[group >> 12 & 63];
    out += alphabet[group >> 6 & 63];
    out += alphabet[group & 63];
  }
  if (const std::size_t left = bytes.size() - i; left > 0) {
    // The missing bytes count as zero: "M" gives 19 and 16, so "TQ==", and "Ma" gives 19, 22 and
    // 4, so "TWE=".
    const std::uint32_t group = at(i) << 16 | (left == 2 ? at(i + 1) << 8 : 0);
    out += alphabet[group >> 18 & 63];
    out += alphabet[group >> 12 & 63];
    out += left == 2 ? alphabet[group >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

asio::awaitable<records::Result<std::string, std::string>> catalogue_image(ScreenshotServices services,
                                                                           CatalogueState& state, std::uint64_t id,
                                                                           std::uint64_t index) {
  // Asked before the entry, so a fetched image is still served after its entry has been dropped.
  if (auto cached = cached_image(state, {id, index})) co_return std::move(*cached);

  std::string url;
  {
    const auto entry = cached_entry(state, id);
    if (!entry || index >= entry->image_urls.size()) co_return records::Err{std::string(no_such_screenshot)};
    url = entry->image_urls[index];
  }
  auto client = core::content::mohdb::http_client(image_timeout, services.mohdb_api, services.ca_file);
  if (!client) co_return records::Err{client.error().text()};
  // Only an address that the storage rule gives back unchanged is asked.
  if (cat::storage_url(url, services.sites) != url) co_return records::Err{text_of(MohdbError::Kind::NotAnImage)};

  // What the transfer saw, on the blocking pool's thread; read here only
  // after it ended.
  struct Received {
    std::optional<MohdbError::Kind> refused;
    std::string_view mime;
    std::string body;
  };
  auto received = std::make_shared<Received>();
  host::http::Request request;
  request.url = url;
  // One byte over the limit still reaches the receiver, which refuses it.
  request.max_body = cat::max_image_bytes + 1;
  host::http::Receiver receiver;
  receiver.head = [received](const host::http::Head& head) {
    const auto type = head.field("Content-Type");
    const auto mime = type && printable(*type) ? cat::image_mime(*type) : std::nullopt;
    if (!mime) {
      received->refused = MohdbError::Kind::NotAnImage;
      return false;
    }
    // A declared length only allows an early refusal; the body callback counts what really
    // arrives, also when no length was declared.
    if (head.declared_length && *head.declared_length > cat::max_image_bytes) {
      received->refused = MohdbError::Kind::ImageTooLarge;
      return false;
    }
    received->mime = *mime;
    return true;
  };
  receiver.body = [received](std::string_view piece) {
    received->body.append(piece);
    if (received->body.size() <= cat::max_image_bytes) return true;
    received->refused = MohdbError::Kind::ImageTooLarge;
    return false;
  };
  auto answer = co_await host::http::fetch_on(services.blocking, client->http, std::move(request), std::move(receiver));
  // The callbacks' own reason comes before the transport's answer, so a transfer they stopped is
  // reported by its cause.
  if (received->refused) co_return records::Err{text_of(*received->refused)};
  if (!answer) {
    if (answer.error().error == host::http::HttpError::TooLarge)
      co_return records::Err{text_of(MohdbError::Kind::ImageTooLarge)};
    co_return records::Err{core::content::mohdb::error_from_transport(answer.error()).text()};
  }
  const std::string encoded = base64_standard(received->body);
  std::string data_url;
  // 5 is the length of "data:" and 8 that of ";base64,".
  data_url.reserve(5 + received->mime.size() + 8 + encoded.size());
  data_url.append("data:").append(received->mime).append(";base64,").append(encoded);
  // Handed over as a copy, because the string is still to be returned.
  cache_image(state, {id, index}, data_url);
  co_return data_url;
}

}  // namespace app::catalogue
