/*
 * Runs one HTTP exchange on the calling thread by driving a libcurl multi handle that holds a
 * single easy handle. Client::fetch checks the request, sets the options, then alternates
 * multi_perform and multi_poll until the transfer ends, is cancelled or stays silent too long.
 * During multi_perform libcurl calls on_header, on_body and on_request_ready, which share one
 * Transfer with the loop. A callback that refuses the answer stores the reason there and returns
 * 0, and fetch reports that reason ahead of libcurl's own code. fetch_text is fetch with a
 * receiver that appends to a string.
 */
#include "host/http/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "host/http/curl_library.hpp"
#include "host/http/head_line.hpp"
#include "host/http/trusted_certificates.hpp"

namespace host::http {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest wait between two looks at the cancel flag.
constexpr milliseconds cancel_tick{100};

HttpFailure make_failure(HttpError error, std::string detail = {}) {
  HttpFailure out;
  out.error = error;
  out.detail = std::move(detail);
  return out;
}

// Only text is lowered, so prefix must be given in lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool is_http_address(std::string_view url) {
  return starts_with_nocase(url, "http://") || starts_with_nocase(url, "https://");
}

// The view has an explicit length because the set includes a NUL, which would end a plain literal.
// A NUL counts as a break since these texts reach libcurl as C strings and would be cut there.
bool has_line_break(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Groups libcurl's codes by what the caller can tell apart. A code not listed, such as a failed
// receive, becomes Transport.
HttpError error_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return HttpError::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return HttpError::Connect;
    // The first address is checked before the transfer starts, so a refused
    // protocol is one that a redirect led to.
    case CURLE_UNSUPPORTED_PROTOCOL: return HttpError::RedirectRefused;
    case CURLE_TOO_MANY_REDIRECTS: return HttpError::TooManyRedirects;
    case CURLE_URL_MALFORMAT: return HttpError::Address;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED: return HttpError::Tls;
    case CURLE_FAILED_INIT:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_NOT_BUILT_IN:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_UNKNOWN_OPTION: return HttpError::Setup;
    default: return HttpError::Transport;
  }
}

// The state of one transfer, shared with libcurl's callbacks.
struct Transfer {
  // Keeps references only, so the request and receiver must outlive the transfer.
  Transfer(const Request& request, const Receiver& receiver)
      : request(request), receiver(receiver), following(request.redirects > 0) {}

  const Request& request;
  const Receiver& receiver;
  bool following = false;
  Head head;  // the head being read, then the final one
  // chunked and location describe the head being read and start afresh with each status line;
  // judged, once set, stays set for the whole transfer.
  bool chunked = false;
  bool location = false;
  bool judged = false;
  std::uint64_t received = 0;
  std::optional<HttpFailure> failure;  // why a callback stopped the transfer
  // Silence counts only while no connection is being set up.
  bool connecting = true;
  Clock::time_point last_activity = Clock::now();

  // Returns false so that a caller can record the reason and refuse in one statement.
  bool stop(HttpFailure why) {
    failure = std::move(why);
    return false;
  }

  // The final answer's status and declared length, before any body byte.
  bool judge() {
    // Set before the checks, so that the verdict is reached once even when it is a refusal. The
    // status is tested before the length: a 404 that declares too large a body fails with Status,
    // unless error bodies are wanted.
    judged = true;
    // Done here and not in on_header, because Content-Length and Transfer-Encoding may come in
    // either order.
    if (chunked) head.declared_length.reset();
    if (!request.error_bodies && (head.status < 200 || head.status > 299)) {
      HttpFailure why = make_failure(HttpError::Status);
      why.status = head.status;
      return stop(std::move(why));
    }
    if (head.declared_length && *head.declared_length > request.max_body) {
      HttpFailure why = make_failure(HttpError::TooLarge);
      why.bytes = *head.declared_length;
      return stop(std::move(why));
    }
    if (receiver.head && !receiver.head(head)) return stop(make_failure(HttpError::Cancelled));
    return true;
  }

  // A head is final unless it is informational (1xx) or a redirect that
  // libcurl follows.
  bool is_final() const {
    if (head.status < 200) return false;
    // With redirects at 0, a 302 is final and judged like other statuses. When following, a 302
    // with a Location is passed over, but one without it is final, as there is nowhere to go.
    return !(following && head.status >= 300 && head.status < 400 && location);
  }
};

// Receives one header line per call. Returning n lets the transfer go on; another count makes
// libcurl abort it.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.last_activity = Clock::now();
  if (t.judged) return n;  // trailers after a chunked body
  const HeadLine line = read_head_line({data, n});
  switch (line.kind) {
    case HeadLine::Kind::Status:
      // A new status line drops what an earlier 1xx or redirect head left behind, so its fields
      // and length cannot leak into the final answer.
      t.head = Head{};
      t.head.status = line.status;
      t.chunked = false;
      t.location = false;
      break;
    case HeadLine::Kind::Field:
      if (same_name(line.name, "Content-Length")) {
        t.head.declared_length = read_length(line.value);
      } else if (same_name(line.name, "Transfer-Encoding")) {
        t.chunked = true;
      } else if (same_name(line.name, "Location") && !line.value.empty()) {
        t.location = true;
      }
      // The cap limits only what is kept: the length, chunked and location tests above still see
      // later fields.
      if (t.head.fields.size() < max_header_fields) t.head.fields.emplace_back(line.name, line.value);
      break;
    case HeadLine::Kind::End:
      if (t.is_final()) {
        if (!t.judge()) return 0;
      } else if (t.head.status >= 300) {
        t.connecting = true;  // until the redirect's request goes out
      }
      break;
    case HeadLine::Kind::Other: break;
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.last_activity = Clock::now();
  // Judges here if no end of head was seen, so that the receiver gets no body byte before the
  // verdict.
  if (!t.judged && !t.judge()) return 0;
  // Written as a subtraction to avoid overflow: received never exceeds max_body, since a piece is
  // added only after this test. With a cap of 10 and 8 received, a piece of 4 is more than the 2
  // left and fails with bytes = 12.
  if (n > t.request.max_body - t.received) {
    HttpFailure why = make_failure(HttpError::TooLarge);
    why.bytes = t.received + n;
    t.stop(std::move(why));
    return 0;
  }
  if (t.receiver.body && !t.receiver.body({data, n})) {
    t.stop(make_failure(HttpError::Cancelled));
    return 0;
  }
  // Counted only once the receiver has accepted the piece.
  t.received += n;
  return n;
}

// Called once a connection is ready and the request is about to go out.
int on_request_ready(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  t.connecting = false;
  // The silence clock starts from here, so time spent on name lookup, TCP and TLS is not held
  // against the server's answer.
  t.last_activity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// libcurl calls this while it sets up a TLS context. A failure ends the transfer with a code that
// error_of maps to Tls.
CURLcode on_tls_context(CURL*, void* ssl_ctx, void* user) {
  const auto* trust = static_cast<const TrustedCertificates*>(user);
  return trust->add_to(ssl_ctx) ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

// Owns the libcurl objects of one transfer, so that each early return in fetch releases them. curl
// must stay the first member: the initialisers of easy and multi call through it, and members are
// initialised in declaration order.
struct Handles {
  const CurlLibrary& curl;
  CURL* easy = curl.easy_init();
  CURLM* multi = curl.multi_init();
  curl_slist* headers = nullptr;
  bool added = false;

  explicit Handles(const CurlLibrary& library) : curl(library) {}
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() {
    // The easy handle has to leave the multi handle before either is cleaned up. The header list
    // goes last because the easy handle refers to it without a copy.
    if (added) curl.multi_remove_handle(multi, easy);
    if (easy != nullptr) curl.easy_cleanup(easy);
    if (multi != nullptr) curl.multi_cleanup(multi);
    curl.slist_free_all(headers);
  }
};

// A null flag means that the request cannot be cancelled this way.
bool cancelled(const Request& request) { return request.cancel != nullptr && request.cancel->load(); }

}  // namespace

std::optional<std::string_view> Head::field(std::string_view name) const {
  for (const auto& [key, value] : fields) {
    if (same_name(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

records::Result<Client, HttpFailure> Client::with_deadline(std::string user_agent, std::string ca_file,
                                                           std::chrono::milliseconds timeout) {
  ClientSettings settings;
  settings.user_agent = std::move(user_agent);
  settings.ca_file = std::move(ca_file);
  // Zero leaves libcurl's connect time-out option unset. The silence bound equals the total one
  // and starts counting later, so it cannot end the exchange first.
  settings.connect_timeout = std::chrono::milliseconds{0};
  settings.silence_timeout = timeout;
  settings.total_timeout = timeout;
  return create(std::move(settings));
}

records::Result<Client, HttpFailure> Client::create(ClientSettings settings) {
  // libcurl takes a time-out of zero as no limit at all, so it is refused here.
  if (settings.total_timeout <= milliseconds::zero()) {
    return records::Err{make_failure(HttpError::Setup, "no time-out for the whole exchange")};
  }
  if (has_line_break(settings.user_agent))
    return records::Err{make_failure(HttpError::Setup, "line break in the User-Agent")};
  std::shared_ptr<const TrustedCertificates> trust;
  if (!settings.ca_file.empty()) {
    auto loaded = TrustedCertificates::load(settings.ca_file);
    if (!loaded) return records::Err{make_failure(HttpError::Setup, std::move(loaded).error())};
    trust = std::move(*loaded);
  }
  // Settings and certificates are const and shared, so copies of a Client use the same ones.
  return Client(std::make_shared<const ClientSettings>(std::move(settings)), std::move(trust));
}

records::Result<Response, HttpFailure> Client::fetch(const Request& request, const Receiver& receiver) const {
  if (!is_http_address(request.url)) return records::Err{make_failure(HttpError::Address)};
  if (request.https_only && !starts_with_nocase(request.url, "https://")) {
    return records::Err{make_failure(HttpError::Address, "not an https address")};
  }
  for (const auto& [name, value] : request.headers) {
    // A colon in the name would move the point where the name ends and the value begins.
    if (name.empty() || has_line_break(name) || has_line_break(value) || name.find(':') != std::string::npos) {
      return records::Err{make_failure(HttpError::Setup, "a request header is not a single line")};
    }
  }
  // Checked before libcurl is loaded, so a request cancelled beforehand opens no connection.
  if (cancelled(request)) return records::Err{make_failure(HttpError::Cancelled)};
  auto library = curl_library();
  if (!library) return records::Err{make_failure(HttpError::Setup, std::move(library).error())};
  const CurlLibrary& curl = **library;
  Handles h(curl);
  if (h.easy == nullptr || h.multi == nullptr) return records::Err{make_failure(HttpError::Setup, "out of memory")};
  for (const auto& [name, value] : request.headers) {
    // "Name: value", or "Name;" for a header sent empty.
    std::string line = name;
    line += value.empty() ? ";" : ": ";
    line += value;
    // A failed append returns null and leaves the old list intact, so h.headers is replaced only
    // on success and the old list is still freed.
    curl_slist* longer = curl.slist_append(h.headers, line.c_str());
    if (longer == nullptr) return records::Err{make_failure(HttpError::Setup, "out of memory")};
    h.headers = longer;
  }
  // No "Expect: 100-continue" wait before a larger request body.
  if (curl_slist* longer = curl.slist_append(h.headers, "Expect:")) h.headers = longer;

  const ClientSettings& s = *settings_;
  Transfer t(request, receiver);
  char detail[CURL_ERROR_SIZE] = {};
  CURLcode set = CURLE_OK;
  // Keeps the first error and skips the options after it, so one test after the last option is
  // enough. easy_setopt is variadic and converts nothing, hence the exact long and curl_off_t
  // values below.
  auto option = [&](CURLoption which, auto value) {
    if (set == CURLE_OK) set = curl.easy_setopt(h.easy, which, value);
  };
  option(CURLOPT_URL, request.url.c_str());
  const char* protocols = request.https_only ? "https" : "http,https";
  option(CURLOPT_PROTOCOLS_STR, protocols);
  option(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  option(CURLOPT_FOLLOWLOCATION, t.following ? 1L : 0L);
  // Clamped to the client's own limit: a request for 9 redirects gets 5.
  option(CURLOPT_MAXREDIRS, static_cast<long>(std::clamp(request.redirects, 0, max_redirects)));
  option(CURLOPT_SSL_VERIFYPEER, 1L);
  option(CURLOPT_SSL_VERIFYHOST, 2L);
  option(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // Keeps libcurl from using signals for time-outs, which would disturb a program with several
  // threads.
  option(CURLOPT_NOSIGNAL, 1L);
  // Without this, a proxy's reply to CONNECT would reach on_header and be read as the answer's
  // head.
  option(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  option(CURLOPT_TIMEOUT_MS, static_cast<long>(s.total_timeout.count()));
  if (request.receive_buffer > 0)
    option(CURLOPT_BUFFERSIZE, static_cast<long>(std::min<std::size_t>(request.receive_buffer, CURL_MAX_READ_SIZE)));
  if (s.connect_timeout > milliseconds::zero())
    option(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connect_timeout.count()));
  if (!s.user_agent.empty()) option(CURLOPT_USERAGENT, s.user_agent.c_str());
  option(CURLOPT_HTTPHEADER, h.headers);
  if (request.method == Method::Post) {
    option(CURLOPT_POST, 1L);
    // libcurl does not copy the body, so the request must stay unchanged until the transfer ends.
    // The size is given separately so that the body may hold NUL bytes.
    option(CURLOPT_POSTFIELDS, request.body.data());
    option(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  option(CURLOPT_HEADERFUNCTION, &on_header);
  option(CURLOPT_HEADERDATA, static_cast<void*>(&t));
  option(CURLOPT_WRITEFUNCTION, &on_body);
  option(CURLOPT_WRITEDATA, static_cast<void*>(&t));
  option(CURLOPT_PREREQFUNCTION, &on_request_ready);
  option(CURLOPT_PREREQDATA, static_cast<void*>(&t));
  option(CURLOPT_ERRORBUFFER, detail);
  if (trust_) {
    // A store shared between transfers would keep the added certificates.
    option(CURLOPT_CA_CACHE_TIMEOUT, 0L);
    option(CURLOPT_SSL_CTX_FUNCTION, &on_tls_context);
    option(CURLOPT_SSL_CTX_DATA, const_cast<void*>(static_cast<const void*>(trust_.get())));
  }
  if (set != CURLE_OK) return records::Err{make_failure(HttpError::Setup, curl.easy_strerror(set))};
  if (curl.multi_add_handle(h.multi, h.easy) != CURLM_OK) return records::Err{make_failure(HttpError::Setup)};
  h.added = true;

  const auto silence = s.silence_timeout;
  t.last_activity = Clock::now();
  // multi_perform does what can be done without waiting and runs the callbacks; multi_poll then
  // sleeps until there is socket activity or the wait is over.
  for (;;) {
    int running = 0;
    if (const CURLMcode code = curl.multi_perform(h.multi, &running); code != CURLM_OK) {
      return records::Err{make_failure(HttpError::Transport, curl.multi_strerror(code))};
    }
    // Nothing running means finished, well or badly; the outcome is read below. As this comes
    // before the cancel test, a completed transfer is not turned into Cancelled.
    if (running == 0) break;
    if (cancelled(request)) return records::Err{make_failure(HttpError::Cancelled)};
    milliseconds wait = cancel_tick;
    if (silence > milliseconds::zero() && !t.connecting) {
      const auto quiet = Clock::now() - t.last_activity;
      // Measured after multi_perform, so data that it has just taken in already counts as
      // activity.
      if (quiet >= silence) {
        return records::Err{make_failure(HttpError::Timeout, "no data for " + std::to_string(silence.count()) + " ms")};
      }
      // With a 30000 ms bound and 29950 ms quiet, the wait shrinks from 100 to 50 ms. Rounding up
      // turns a remainder of 0.4 ms into 1, where 0 would make the loop spin.
      wait = std::min(wait, std::chrono::ceil<milliseconds>(silence - quiet));
    }
    if (const CURLMcode code = curl.multi_poll(h.multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
        code != CURLM_OK) {
      return records::Err{make_failure(HttpError::Transport, curl.multi_strerror(code))};
    }
  }
  CURLcode result = CURLE_OK;
  int left = 0;
  while (CURLMsg* message = curl.multi_info_read(h.multi, &left)) {
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  }
  // Comes first because libcurl reports a stop by a callback as a mere write error, which error_of
  // would turn into Transport.
  if (t.failure) return records::Err{std::move(*t.failure)};
  if (result != CURLE_OK) {
    // The error buffer has the more precise text but may be empty; the general text for the code
    // then stands in.
    return records::Err{make_failure(error_of(result), detail[0] != '\0' ? detail : curl.easy_strerror(result))};
  }
  if (!t.judged) {
    // An answer whose head never ended reaches here only without a body.
    long status = 0;
    curl.easy_getinfo(h.easy, CURLINFO_RESPONSE_CODE, &status);
    t.head.status = status;
    if (!t.judge()) return records::Err{std::move(*t.failure)};
  }
  return Response{std::move(t.head), t.received};
}

records::Result<TextResponse, HttpFailure> Client::fetch_text(const Request& request) const {
  TextResponse out;
  Receiver receiver;
  receiver.head = [&](const Head& head) {
    // Room for the declared body, within reason: a false length costs no more.
    if (head.declared_length) out.body.reserve(std::min<std::uint64_t>(*head.declared_length, 1024 * 1024));
    return true;
  };
  receiver.body = [&](std::string_view piece) {
    out.body.append(piece);
    return true;
  };
  auto fetched = fetch(request, receiver);
  // After a failure the part of the body collected so far is dropped with out.
  if (!fetched) return records::Err{std::move(fetched).error()};
  out.head = std::move(fetched->head);
  return out;
}

}  // namespace host::http
