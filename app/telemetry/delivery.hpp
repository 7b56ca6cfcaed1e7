// The background delivery of one analytics request: a POST of the JSON body
// through the program's HTTP client, sent once with a total time-out, TLS
// verification on, no redirects and no retry. The response's body is never
// read.
#pragma once

#include <chrono>
#include <string>

#include "records/result.hpp"

namespace app::telemetry {

struct DeliveryRequest {
  std::string url;
  std::string body;
};

// Sends the request; fails with the client's error text on a transport
// failure, the time-out, or a status from 400 to 599. `ca_file` is the
// `tls.ca_file` setting (empty: the system's trusted certificates alone).
records::Result<void, std::string> post_once(const DeliveryRequest& request, std::chrono::milliseconds timeout,
                                             const std::string& ca_file = {});

// Sends the request and logs DEBUG "telemetry event was not delivered" when
// it failed.
void deliver(const DeliveryRequest& request, std::chrono::milliseconds timeout, const std::string& ca_file = {});

}  // namespace app::telemetry
