// The errors of the discovery client: a reply that breaks its format, the
// master validation that cannot be computed, and the failure of an exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

namespace core::discovery {

// The largest master reply collected, in bytes.
inline constexpr std::size_t master_response_limit = 4194304;

struct ProtocolError {
  enum class Kind {
    NoSecureChallenge,
    ChallengeLength,
    NoFinalMarker,
    BodyLength,
    QueryPortZero,
    FieldWithoutValue,
    BadHeader,
    UnexpectedLine,
    NoServerinfoLine,
  };

  Kind kind = Kind::BadHeader;
  std::size_t count = 0;  // ChallengeLength, BodyLength
  std::string key;        // FieldWithoutValue
  std::string expected;   // UnexpectedLine
  std::string received;   // UnexpectedLine

  static ProtocolError of(Kind kind) {
    ProtocolError error;
    error.kind = kind;
    return error;
  }
  static ProtocolError no_secure_challenge() { return of(Kind::NoSecureChallenge); }
  static ProtocolError challenge_length(std::size_t n) {
    auto error = of(Kind::ChallengeLength);
    error.count = n;
    return error;
  }
  static ProtocolError no_final_marker() { return of(Kind::NoFinalMarker); }
  static ProtocolError body_length(std::size_t n) {
    auto error = of(Kind::BodyLength);
    error.count = n;
    return error;
  }
  static ProtocolError query_port_zero() { return of(Kind::QueryPortZero); }
  static ProtocolError field_without_value(std::string key) {
    auto error = of(Kind::FieldWithoutValue);
    error.key = std::move(key);
    return error;
  }
  static ProtocolError bad_header() { return of(Kind::BadHeader); }
  static ProtocolError unexpected_line(std::string expected, std::string received) {
    auto error = of(Kind::UnexpectedLine);
    error.expected = std::move(expected);
    error.received = std::move(received);
    return error;
  }
  static ProtocolError no_serverinfo_line() { return of(Kind::NoServerinfoLine); }

  std::string message() const;

  friend bool operator==(const ProtocolError&, const ProtocolError&) = default;
};

struct ValidationError {
  enum class Kind { EmptyKey };
  Kind kind = Kind::EmptyKey;

  std::string message() const;

  friend bool operator==(const ValidationError&, const ValidationError&) = default;
};

struct DiscoveryError {
  enum class Kind { Timeout, Network, Malformed, Validation, ClosedBeforeGreeting, ResponseTooLarge, Refused };

  Kind kind = Kind::Timeout;
  std::error_code io;          // Network: the I/O error itself
  bool offline = false;        // Network: the master's name could not be looked up for want of a network
  ProtocolError protocol;      // Malformed
  ValidationError validation;  // Validation
  std::string words;           // Refused: the master's own words, shortened for repeating
  bool key_refused = false;    // Refused: the words say our validation was refused

  static DiscoveryError of(Kind kind) {
    DiscoveryError error;
    error.kind = kind;
    return error;
  }
  static DiscoveryError timeout() { return of(Kind::Timeout); }
  static DiscoveryError network(std::error_code io) {
    auto error = of(Kind::Network);
    error.io = io;
    return error;
  }
  static DiscoveryError network_offline(std::error_code io) {
    auto error = network(io);
    error.offline = true;
    return error;
  }
  static DiscoveryError malformed(ProtocolError protocol) {
    auto error = of(Kind::Malformed);
    error.protocol = std::move(protocol);
    return error;
  }
  static DiscoveryError invalid_validation(ValidationError validation) {
    auto error = of(Kind::Validation);
    error.validation = validation;
    return error;
  }
  static DiscoveryError closed_before_greeting() { return of(Kind::ClosedBeforeGreeting); }
  static DiscoveryError response_too_large() { return of(Kind::ResponseTooLarge); }
  static DiscoveryError refused(std::string words, bool key_refused) {
    auto error = of(Kind::Refused);
    error.words = std::move(words);
    error.key_refused = key_refused;
    return error;
  }

  // The display text; a network failure's own text is not part of it.
  std::string message() const;
};

}  // namespace core::discovery
