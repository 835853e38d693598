// The live preview's HTTP side: a libmicrohttpd daemon with bounds on everything a client controls, so that no
// client can hold the server, fill its memory or keep its threads busy.
//
//   - Connections: at most `max_connections` at once (more are closed as they come); each has a thread of its
//     own, so a slow client holds only its own connection.
//   - A request must arrive whole (request line, header lines and body) within `request_timeout` seconds of the
//     connection opening or of the previous answer on it; a connection that sends nothing for that long is
//     closed too. A slow reader of an answer is closed after `request_timeout` seconds without progress.
//   - The request target (path and query): at most `max_target_bytes` (414). The request line and header lines
//     together: at most `max_head_bytes` (431). Each connection's memory is bounded (the library's memory pool):
//     it holds the head, one record per query argument the target can hold (1,000 empty arguments are 1 KB of
//     target, but 1,000 records) and the answer's header lines, so every request within the target's bound gets
//     an answer. A flood of header lines past the pool is never read, let alone kept: the library answers 431.
//   - A body: at most `max_body_bytes` (413 when announced; a longer chunked body closes the connection); the
//     handler never sees one.
//
// The handler runs on the connection's thread once the request has arrived whole, and may take its time: it can
// ask the request whether the client is still there (Request::client_gone), to stop work nobody will read.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace texhost::http {

// The daemon cannot start (address, port, or the library refused).
class StartError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Limits {
    unsigned max_connections = 64;
    double request_timeout = 10.0;          // seconds
    std::size_t max_target_bytes = 8 * 1024;  // path and query as sent
    std::size_t max_head_bytes = 16 * 1024;   // request line and header lines
    std::size_t max_body_bytes = 64 * 1024;
    double stop_grace = 5.0;  // seconds stop() waits for the answers being made to be sent
};

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;
    std::string path;  // percent-decoded, without the query
    Fields query;      // percent-decoded query arguments in order; values may hold any byte, NUL included
    Fields headers;
    // True once the client has closed its side of the connection: it will never read the answer.
    std::function<bool()> client_gone;

    // The first header of that name (any case), or an empty string.
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::string content_type;
    Fields headers;
    std::string body;
};

using Handler = std::function<Response(const Request&)>;

// The answer to a request refused before it reaches the handler (413, 414), or to a handler that threw (500).
using Refusal = std::function<Response(int status, const std::string& message)>;

class Server {
  public:
    // Binds `host` (a numeric IPv4 or IPv6 address, or "localhost") and `port` (0: any free port) and starts
    // serving. `default_headers` go on every answer but the library's own (431, 400 for a malformed request).
    // Throws StartError.
    Server(const std::string& host, int port, const Limits& limits, Handler handler, Refusal refusal,
           Fields default_headers);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const;

    // Waits up to `stop_grace` seconds for the answers being made (their handlers running, or being sent) to be
    // sent, then closes the listening socket and every connection and waits for their threads (a handler still
    // running is waited for: stop its work first, and it answers before its connection closes). Safe to call more
    // than once.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace texhost::http
