#include "tests/fakes/https_fake.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "host/http/head_line.hpp"

namespace fakes {
namespace {

template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;

void require(bool ok) {
  if (!ok) std::abort();  // the fake cannot serve without its certificates
}

void add_extension(X509* certificate, X509V3_CTX* context, int nid, const char* value) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value);
  require(extension != nullptr);
  require(X509_add_ext(certificate, extension, -1) == 1);
  X509_EXTENSION_free(extension);
}

// A certificate for `key`, signed by `issuer_key` (self-signed without an
// issuer); valid from an hour ago for a day.
Certificate make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key) {
  Certificate certificate(X509_new());
  X509* c = certificate.get();
  require(X509_set_version(c, 2) == 1);
  unsigned char serial[8];
  require(RAND_bytes(serial, sizeof serial) == 1);
  serial[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  require(BN_to_ASN1_INTEGER(number, X509_get_serialNumber(c)) != nullptr);
  BN_free(number);
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 86400);
  require(X509_set_pubkey(c, key) == 1);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  require(X509_set_issuer_name(c, issuer != nullptr ? X509_get_subject_name(issuer) : name) == 1);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer != nullptr ? issuer : c, c, nullptr, nullptr, 0);
  add_extension(c, &context, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    add_extension(c, &context, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(c, &context, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(c, &context, NID_authority_key_identifier, "keyid:always");
    add_extension(c, &context, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(c, &context, NID_key_usage, "critical,digitalSignature");
    add_extension(c, &context, NID_ext_key_usage, "serverAuth");
    add_extension(c, &context, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  require(X509_sign(c, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0);
  return certificate;
}

std::string pem_of(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  require(bio != nullptr && PEM_write_bio_X509(bio, certificate) == 1);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return out;
}

// Reads the request head and a Content-Length body (64 KiB at most).
bool read_request(SSL* ssl, HttpsFake::Request& request) {
  std::string data;
  char buffer[4096];
  std::size_t head_end = std::string::npos;
  while (head_end == std::string::npos) {
    if (data.size() > 65536) return false;
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
    head_end = data.find("\r\n\r\n");
  }
  const std::string head = data.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  const auto space = first.find(' ');
  const auto second = first.find(' ', space + 1);
  if (space == std::string::npos || second == std::string::npos) return false;
  request.method = first.substr(0, space);
  request.path = first.substr(space + 1, second - space - 1);
  while (line_end != std::string::npos && line_end < head.size()) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    request.headers.emplace_back(line.substr(0, colon), value);
  }
  std::size_t length = 0;
  if (auto declared = request.header("Content-Length")) length = std::strtoul(declared->c_str(), nullptr, 10);
  if (length > 65536) return false;
  request.body = data.substr(head_end + 4);
  while (request.body.size() < length) {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return false;
    request.body.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> HttpsFake::Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (host::http::same_name(key, name)) return value;
  }
  return std::nullopt;
}

bool HttpsFake::Exchange::send(std::string_view bytes) {
  auto* ssl = static_cast<SSL*>(ssl_);
  while (!bytes.empty()) {
    const int n = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool HttpsFake::Exchange::hold() {
  auto* ssl = static_cast<SSL*>(ssl_);
  char buffer[4096];
  for (int rounds = 0; rounds < 1000; ++rounds) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(p, 2, 30000) <= 0) return false;
    if (p[1].revents != 0) return false;
    if (SSL_read(ssl, buffer, sizeof buffer) <= 0) return true;
  }
  return false;
}

HttpsFake::HttpsFake(Handler handler) : handler_(std::move(handler)) {
  Key ca_key(EVP_EC_gen("P-256"));
  Key server_key(EVP_EC_gen("P-256"));
  require(ca_key && server_key);
  const Certificate ca = make_certificate(ca_key.get(), "Quillmar test authority", nullptr, nullptr);
  const Certificate server = make_certificate(server_key.get(), "127.0.0.1", ca.get(), ca_key.get());
  ca_pem_ = pem_of(ca.get());

  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  require(context != nullptr);
  require(SSL_CTX_use_certificate(context, server.get()) == 1);
  require(SSL_CTX_use_PrivateKey(context, server_key.get()) == 1);
  context_ = context;

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  require(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
  require(::listen(listener_, 16) == 0);
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  require(::pipe(wake_) == 0);
  thread_ = std::thread([this] { run(); });
}

HttpsFake::~HttpsFake() {
  (void)!::write(wake_[1], "x", 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string HttpsFake::base_address() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::vector<HttpsFake::Request> HttpsFake::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string HttpsFake::answer(int status, std::string_view body,
                              const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " Answer\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

std::string HttpsFake::chunk(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + std::string(data) + "\r\n";
}

void HttpsFake::run() {
  // A write to a client that already left fails with EPIPE instead of
  // ending the test process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  for (;;) {
    pollfd p[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    if (p[1].revents != 0) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) serve(fd);
  }
}

void HttpsFake::serve(int fd) {
  // No read or write of the handshake or the request waits for ever; the
  // bound is generous, as a loaded machine under the sanitizers can keep a
  // client from its handshake for seconds.
  timeval bound{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
  SSL_set_fd(ssl, fd);
  Request request;
  if (SSL_accept(ssl) == 1 && read_request(ssl, request)) {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    Exchange exchange(ssl, fd, wake_[0], std::move(request));
    handler_(exchange);
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  ERR_clear_error();
  ::close(fd);
}

}  // namespace fakes
