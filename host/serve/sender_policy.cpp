/*
 * Decides whether a request may reach any route, returning the first refusal found. The Host check
 * comes first and has no exception; the Sec-Fetch-Site and Origin checks follow and both let a
 * page navigation through.
 */
#include "host/serve/sender_policy.h"

#include "host/serve/address.h"
#include "host/base/text.h"

namespace texhost::serve {

std::optional<SenderRefusal> check_sender(const SenderHeaders& r, const std::string& listen_host) {
    if (!host_header_allowed(listen_host, r.host))
        return SenderRefusal{403, "this server answers only requests addressed to this machine"};

    // Lowercased so header case does not matter; an empty value means the header was absent, and
    // such requests pass.
    const std::string site = lowercase(r.fetch_site);
    // True only for a GET or HEAD of "/" or "/index.html" with mode "navigate" and dest
    // "document", such as a link to the page from another site.
    const bool page_navigation = (r.method == "GET" || r.method == "HEAD") &&
                                 (r.path == "/" || r.path == "/index.html") && lowercase(r.fetch_mode) == "navigate" &&
                                 lowercase(r.fetch_dest) == "document";
    if (!site.empty() && site != "same-origin" && site != "none" && !page_navigation)
        return SenderRefusal{403, "refused a request from another web site (Sec-Fetch-Site: " + echo(r.fetch_site) +
                                      "): this server answers its own page only"};
    // The page's own origin is the scheme and the Host it was loaded from; "null" (sandboxed frames, files) is
    // never it.
    if (r.origin && lowercase(*r.origin) != "http://" + lowercase(r.host) && !page_navigation)
        return SenderRefusal{403, "refused a request from another web site (Origin: " + echo(*r.origin) +
                                      "): this server answers its own page only"};
    // Reached also when Sec-Fetch-Site and Origin are both absent, as with curl.
    return std::nullopt;
}

}  // namespace texhost::serve
