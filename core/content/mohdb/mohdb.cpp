/*
 * Supplies the rules that every moh-db request and its answers go through, while the requests
 * themselves are sent elsewhere. Setup checks the API address, then builds one client holding the
 * transport, the base address and the retry delays. Transport failures become MohdbError values,
 * which is_retryable, text and lookup_error each read by kind, so a new kind has to be considered
 * in all three. Search bodies are decoded strictly into wire records, filtered into candidates,
 * then ranked and classified for one wanted map. The functions keep no shared state.
 */
#include "core/content/mohdb/mohdb.hpp"

#include <algorithm>

#include "core/content/quoted.hpp"
#include "core/content/url.hpp"
#include "core/install/package_rules.hpp"
#include "core/mapindex/map_key.hpp"
#include "host/display_path.hpp"
#include "host/http/base_address.hpp"
#include "host/temporary.hpp"
#include "records/echo.hpp"

namespace core::content::mohdb {
namespace {

using Kind = MohdbError::Kind;

MohdbError error_of(Kind kind) {
  MohdbError error;
  error.kind = kind;
  return error;
}

// Tested packages come first whatever their download count: tested with 5 downloads precedes
// untested with 9000. Candidates equal in all three fields compare as equivalent, which keeps this
// a valid sort order and leaves them in arrival order under the stable sort.
bool rank_before(const CatalogueCandidate& a, const CatalogueCandidate& b) {
  if (a.map_file_tested != b.map_file_tested) return a.map_file_tested;
  if (a.downloads != b.downloads) return a.downloads > b.downloads;
  return a.filename < b.filename;  // byte by byte
}

}  // namespace

std::string_view reason_phrase(std::uint16_t status) {
  const auto reason = host::http::reason_phrase(status);
  return reason.empty() ? std::string_view("<unknown status code>") : reason;
}

std::string MohdbError::text() const {
  switch (kind) {
    case Kind::ConfigureClient: return "could not configure moh-db client";
    case Kind::Timeout: return "moh-db request timed out";
    case Kind::Network: return "moh-db network request failed";
    case Kind::HttpStatus:
      return "moh-db returned HTTP " + std::to_string(status) + " " + std::string(reason_phrase(status));
    case Kind::Malformed: return "malformed moh-db response";
    case Kind::NotAnImage: return "moh-db did not return an image";
    case Kind::ImageTooLarge: return "moh-db image is too large";
    case Kind::Archive: return archive ? archive->text() : "archive error";
    case Kind::SizeOverflow: return "download size does not fit in u64";
    case Kind::SizeMismatch:
      return "download size " + std::to_string(got) + " bytes differs from published size " +
             std::to_string(published) + " bytes";
    case Kind::StageWrite: return host::failure_at("could not write staged archive", path, io);
    case Kind::DownloadAddress:
      // url holds the address exactly as published, so it is passed through echo and quoted before
      // it enters a message. NotHttp is only the fallback wording for an error that carries no
      // url_error; download_address always sets one.
      return "moh-db published an unusable download address " + quoted_text(records::echo(url)) + ": " +
             std::string(message(url_error.value_or(UrlError::NotHttp)));
  }
  // Reached only when kind holds a value outside the enum, since each listed kind returns above.
  return "moh-db error";
}

// The transport's words win over detail. Malformed errors made by the search carry only detail,
// and a Timeout made by error_from_transport carries neither, so it gives an empty string.
std::string MohdbError::description() const {
  if (cause) return cause->text();
  return detail;
}

records::Result<MohdbClient, MohdbError> http_client(std::chrono::milliseconds timeout, std::string_view api,
                                                     std::string ca_file) {
  // The address is checked before a client is built. A bad setting is wrapped as a Setup failure
  // whose detail starts with the setting's name, so description() tells the user which setting to
  // correct.
  auto base = host::http::base_address(api);
  if (!base) {
    auto error = error_of(Kind::ConfigureClient);
    host::http::HttpFailure failure;
    failure.error = host::http::HttpError::Setup;
    failure.detail = "hosts.mohdb_api: " + std::string(host::http::message(base.error()));
    error.cause = failure;
    return records::Err{std::move(error)};
  }
  auto client = host::http::Client::with_deadline(std::string(user_agent), std::move(ca_file), timeout);
  if (!client) {
    auto error = error_of(Kind::ConfigureClient);
    error.cause = client.error();
    return records::Err{std::move(error)};
  }
  // The initialisers follow the member order of MohdbClient, so reordering its fields breaks this
  // line. The first empty one is retry_delays, filled just below; the second is warn, which stays
  // empty until a caller sets it, so it must be tested before it is called.
  MohdbClient out{std::move(*client), std::move(*base), {}, retry::timer_pause, {}, retry::cancellable_sleep};
  out.retry_delays = {retry::Delay{1000}, retry::Delay{3000}, retry::Delay{10000}};
  return out;
}

// Timeout and Status become kinds of their own and drop the transport failure; whatever else
// arrives is Network and keeps it as the cause. is_retryable depends on that cause to tell a
// cancelled or unbuildable request from a lost connection.
MohdbError error_from_transport(const host::http::HttpFailure& failure) {
  if (failure.error == host::http::HttpError::Timeout) return error_of(Kind::Timeout);
  if (failure.error == host::http::HttpError::Status) {
    auto error = error_of(Kind::HttpStatus);
    error.status = static_cast<std::uint16_t>(failure.status);
    return error;
  }
  auto error = error_of(Kind::Network);
  error.cause = failure;
  return error;
}

bool is_retryable(const MohdbError& error) {
  switch (error.kind) {
    case Kind::Timeout: return true;
    case Kind::Network:
      // A request that could not be built fails the same way every time.
      // Nor is a request the caller stopped repeated.
      return !error.cause || (error.cause->error != host::http::HttpError::Setup &&
                              error.cause->error != host::http::HttpError::Address &&
                              error.cause->error != host::http::HttpError::Cancelled);
    case Kind::HttpStatus:
      // 503 and 429 may pass with time and are tried again; 404 is final, and so is 501, which
      // says the server does not support the request at all.
      return error.status == 408 || error.status == 425 || error.status == 429 ||
             (error.status >= 500 && error.status <= 599 && error.status != 501);
    // A body cut short, say 900 of 1000 bytes, may arrive whole next time. One that passed the
    // published size, 1001 of 1000, would only do so again.
    case Kind::SizeMismatch: return error.got < error.published;
    default: return false;
  }
}

CatalogueLookupError lookup_error(const MohdbError& error) {
  switch (error.kind) {
    case Kind::ConfigureClient:
    case Kind::Network: return {CatalogueLookupError::Network{error.description()}};
    case Kind::Timeout: return {CatalogueLookupError::Timeout{}};
    case Kind::HttpStatus: return {CatalogueLookupError::HttpStatus{error.status}};
    case Kind::Malformed: return {CatalogueLookupError::Malformed{error.description()}};
    // Kinds with no look-up form of their own are reported as Malformed with the full text(),
    // because description() may be empty for them.
    default: return {CatalogueLookupError::Malformed{error.text()}};
  }
}

std::string lower_hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // char may be signed, and shifting a negative value would give an index outside the digits. As
    // unsigned, 0xAF gives 10 and 15, written "af".
    const auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

records::Result<std::string, MohdbError> download_address(std::string_view published) {
  auto parsed = parse_http_url(published);
  if (!parsed) {
    auto error = error_of(Kind::DownloadAddress);
    error.url = std::string(published);
    error.url_error = parsed.error();
    return records::Err{std::move(error)};
  }
  return parsed->request_address();
}

records::Result<PageWire, std::string> read_search_page(std::string_view body) {
  return records::json::read_text<PageWire>(body);
}

// A record is dropped, not reported, when its map name gives no key, it has no file, the file name
// fails the package rules or no link is present. The name check matters because the published name
// is later joined to a folder.
std::optional<CatalogueCandidate> candidate_from_wire(const MapWire& record) {
  auto key = mapindex::normalize_map_key(record.map_name);
  if (!key || !record.map_file) return std::nullopt;
  if (!install::check_package_file_name(record.map_file->filename)) return std::nullopt;
  // The record's own link takes precedence over the file's. Presence decides, not content: an
  // empty string in the record still hides the file's link.
  std::optional<std::string> link = record.download_link ? record.download_link : record.map_file->download_link;
  if (!link) return std::nullopt;
  CatalogueCandidate candidate;
  candidate.id = record.nid;
  candidate.map_name = record.map_name;
  candidate.map_key = std::move(*key);
  candidate.filename = record.map_file->filename;
  candidate.file_size = records::FileSize{record.map_file->filesize};
  // A present but blank value counts as untested, so "  " ranks the same as a missing field.
  candidate.map_file_tested = record.map_file_tested && !mapindex::trim_white_space(*record.map_file_tested).empty();
  candidate.downloads = record.downloads.value_or(0);
  candidate.download_url = std::move(*link);
  return candidate;
}

// Works on the part after the last slash and strips the prefix first, then the suffix: obj_x_obj
// gives x. A key with neither gives none, even when it has a folder part, and so does obj_, where
// nothing would remain.
std::optional<std::string> map_key_variant(std::string_view key) {
  const auto slash = key.rfind('/');
  std::string_view segment = slash == std::string_view::npos ? key : key.substr(slash + 1);
  bool removed = false;
  if (segment.size() >= 4) {
    if (segment.starts_with("obj_")) {
      segment.remove_prefix(4);
      removed = true;
    }
    if ((segment.size() >= 4 || !removed) && segment.ends_with("_obj")) {
      segment.remove_suffix(4);
      removed = true;
    }
  }
  if (!removed || segment.empty()) return std::nullopt;
  return std::string(segment);
}

CatalogueResolution resolve_wanted_map(const WantedMap& wanted, std::vector<CatalogueCandidate> candidates) {
  CatalogueResolution resolution;
  resolution.wanted = wanted;
  // Counted before the list is filtered or moved away, so hits includes candidates that an exact
  // match leaves out of the outcome.
  resolution.hits = candidates.size();
  std::stable_sort(candidates.begin(), candidates.end(), rank_before);
  std::vector<CatalogueCandidate> exact;
  // Filtering the sorted list keeps its order, so the front is the best exact match and the rest
  // are alternatives in rank order. Without an exact match the whole ranked list is offered as a
  // choice.
  for (const auto& candidate : candidates)
    if (candidate.map_key.value == wanted.key.value) exact.push_back(candidate);
  if (!exact.empty()) {
    records::CatalogueOutcome::Exact outcome;
    outcome.name_match = exact.front();
    outcome.alternatives.assign(exact.begin() + 1, exact.end());
    resolution.outcome.outcome = std::move(outcome);
  } else if (!candidates.empty()) {
    resolution.outcome.outcome = records::CatalogueOutcome::ChoiceRequired{std::move(candidates)};
  } else {
    resolution.outcome.outcome = records::CatalogueOutcome::NoSource{};
  }
  return resolution;
}

// Pages count from 0. The name is form-encoded, so a space or "&" in it cannot break the query
// apart.
std::string search_url(const MohdbClient& client, std::string_view name, std::uint64_t page) {
  return client.base + std::string(search_path) + "?" +
         form_urlencoded(
             {{"size", std::to_string(page_size)}, {"page", std::to_string(page)}, {"mapName", std::string(name)}});
}

}  // namespace core::content::mohdb
