/*
 * Turns the discovery client's error values into display text, reading only the fields that belong
 * to the kind at hand. DiscoveryError appends the message of the protocol or validation error it
 * carries to its own prefix.
 */
#include "core/discovery/errors.hpp"

namespace core::discovery {

std::string ProtocolError::message() const {
  switch (kind) {
    case Kind::NoSecureChallenge: return "master greeting has no secure challenge";
    case Kind::ChallengeLength: return "master challenge has length " + std::to_string(count) + "; expected 6";
    case Kind::NoFinalMarker: return "master reply has no final marker";
    case Kind::BodyLength: return "master reply body has " + std::to_string(count) + " bytes; expected a multiple of 6";
    case Kind::QueryPortZero: return "master reply contains query port zero";
    case Kind::FieldWithoutValue: return "backslash field " + key + " has no value";
    case Kind::BadHeader: return "reply does not use the MOHAA five-byte server header";
    case Kind::UnexpectedLine: return "expected " + expected + " but received " + received;
    case Kind::NoServerinfoLine: return "MOHAA reply has no serverinfo line";
  }
  // Reached only with a value outside the enumerators. The switch has no default, so a compiler
  // can warn when a new kind lacks a text.
  return {};
}

std::string ValidationError::message() const { return "GameSpy encryption key is empty"; }

std::string DiscoveryError::message() const {
  switch (kind) {
    case Kind::Timeout: return "request timed out";
    case Kind::Network: return "network request failed";
    // A missing marker, for example, reads "malformed reply: master reply has no final marker".
    case Kind::Malformed: return "malformed reply: " + protocol.message();
    case Kind::Validation: return "could not encode master validation: " + validation.message();
    case Kind::ClosedBeforeGreeting: return "master closed the connection before its greeting";
    case Kind::ResponseTooLarge: return "master response exceeded " + std::to_string(master_response_limit) + " bytes";
    case Kind::Refused:
      // Both texts end in the master's words; the flag only selects the prefix.
      if (key_refused) return "master refused this build's master key: " + words;
      return "master refused the request: " + words;
  }
  return {};
}

}  // namespace core::discovery
