// Who may use the live preview server: checks on a request's sender, made before any route sees it.
//
//   - Host: while the server listens on this machine only, it answers only requests addressed to a name of this
//     machine (localhost, 127.x.x.x, [::1]), so that a web page elsewhere cannot reach it through a host name
//     that its owner points at 127.0.0.1 (DNS rebinding).
//   - Other web sites: a browser says where a request comes from. A request whose Sec-Fetch-Site is neither
//     "same-origin" (the page itself) nor "none" (an address typed in, a bookmark), or whose Origin is not this
//     server's own, is refused: an <img> or a script on any site could otherwise make this server render and
//     read what it serves. The one exception is a plain navigation to the page itself (a link to it).
//     Requests without those headers (curl, scripts on this machine) pass.
#pragma once

#include <optional>
#include <string>

namespace texhost::serve {

// What the policy needs of a request: its path and the headers it looks at (empty when absent).
struct SenderHeaders {
    std::string method;
    std::string path;
    std::string host;            // Host
    std::optional<std::string> origin;  // Origin, when sent
    std::string fetch_site;      // Sec-Fetch-Site
    std::string fetch_mode;      // Sec-Fetch-Mode
    std::string fetch_dest;      // Sec-Fetch-Dest
};

struct SenderRefusal {
    int status;
    std::string message;
};

// Why the request is refused (403 and a message), or nullopt when it may go on. `listen_host`: the address the
// server listens on (see address.h).
std::optional<SenderRefusal> check_sender(const SenderHeaders& request, const std::string& listen_host);

}  // namespace texhost::serve
