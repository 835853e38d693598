// Who the live preview server answers: while it listens on this machine only, it serves only requests addressed to
// one of this machine's names, so that a web page elsewhere cannot reach it through a host name it points here.
#pragma once

#include <string>

namespace texhost::serve {

// Whether `host` names only this machine (127.0.0.0/8, ::1, localhost; an IPv6 address may be in brackets).
bool is_loopback_host(const std::string& host);

// The host part of a Host header: "127.0.0.1:8080" -> "127.0.0.1", "[::1]:8080" -> "[::1]", "localhost".
std::string host_of(const std::string& header);

// Whether a request with this Host header may be served by a server listening on `listen_host`.
bool host_header_allowed(const std::string& listen_host, const std::string& header);

}  // namespace texhost::serve
