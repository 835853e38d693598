/*
 * Decides which Host headers a server may answer: host_of drops the port, is_loopback_host tests
 * the remaining name or address, and only a loopback listener is restricted.
 */
#include "host/serve/address.h"

#include <arpa/inet.h>

#include "host/base/text.h"

namespace texhost::serve {

bool is_loopback_host(const std::string& host) {
    std::string h = host;
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (iequals(h, "localhost")) return true;
    in_addr v4{};
    if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

std::string host_of(const std::string& header) {
    if (!header.empty() && header.front() == '[') {
        const auto close = header.find(']');
        // An unclosed bracket returns the whole header.
        return close == std::string::npos ? header : header.substr(0, close + 1);
    }
    // Without a colon the whole header is kept.
    return header.substr(0, header.find(':'));
}

bool host_header_allowed(const std::string& listen_host, const std::string& header) {
    return !is_loopback_host(listen_host) || is_loopback_host(host_of(header));
}

}  // namespace texhost::serve
