#include "host/serve/http_server.h"

#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace texhost::http {

namespace {

using Clock = std::chrono::steady_clock;

// Room for the library's record of one query argument (its key and value pointers and sizes, its list links and
// kind: 56 bytes in the versions in use), rounded up.
constexpr std::size_t kArgumentRecordBytes = 64;

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A listening TCP socket on host:port, or StartError.
int listen_on(const std::string& host_text, int port) {
    std::string host = host_text;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        throw StartError("cannot listen on " + host_text + " (no such address on this machine?)");
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(found, freeaddrinfo);
    const std::string where = port == 0 ? host_text : host_text + ":" + service;
    int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw StartError("cannot listen on " + where + ": " + std::strerror(errno));
    // SO_REUSEADDR only (a restart may bind while old connections linger), not SO_REUSEPORT: a second server on a
    // port in use must fail rather than share the port.
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (found->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    if (bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, 64) != 0) {
        const int error = errno;
        close(fd);
        throw StartError("cannot listen on " + where + " (" +
                         (error == EADDRINUSE ? std::string("port in use") : std::strerror(error)) +
                         (error == EADDRNOTAVAIL ? ", or no such address on this machine?" : "") + ")");
    }
    return fd;
}

int bound_port(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

// What a connection is doing: for the watchdog that ends requests which do not arrive in time, and for the
// request on it (the library reads one request of a connection at a time). The handler is called once the
// header lines are in, for each piece of body, and once more at the end.
struct ConnectionState {
    int fd = -1;
    Clock::time_point due;    // the next request must have arrived by then
    bool answering = false;   // a request has arrived and is being answered: no deadline
    std::size_t target_bytes = 0;  // of the current request, as sent
    bool headers_seen = false;
    std::size_t body_bytes = 0;
};

enum MHD_Result collect(void* cls, enum MHD_ValueKind, const char* key, size_t key_size, const char* value,
                        size_t value_size) {
    auto* fields = static_cast<Fields*>(cls);
    fields->emplace_back(std::string(key, key_size), value ? std::string(value, value_size) : std::string());
    return MHD_YES;
}

}  // namespace

std::string Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (iequals(key, name)) return value;
    return {};
}

bool Request::has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

struct Server::Impl {
    Limits limits;
    Handler handler;
    Refusal refusal;
    Fields default_headers;
    int port = 0;
    MHD_Daemon* daemon = nullptr;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable answered;  // an answer was sent (or its connection ended)
    bool stopping = false;
    std::unordered_map<MHD_Connection*, ConnectionState> connections;
    std::thread watchdog;
    std::once_flag stopped;

    Clock::duration timeout() const {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.request_timeout));
    }

    // Shuts down every connection whose request has not arrived by its deadline. The library then sees the
    // socket end and closes the connection; its entry goes when the library reports it closed, which happens
    // before the descriptor is closed, so that no descriptor is shut down after it may have been reused.
    void watch() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            wake.wait_for(lock, std::chrono::milliseconds(100));
            const Clock::time_point now = Clock::now();
            for (auto& [connection, state] : connections) {
                if (!state.answering && now >= state.due) {
                    shutdown(state.fd, SHUT_RDWR);
                    state.due = Clock::time_point::max();
                }
            }
        }
    }

    static void on_connection(void* cls, MHD_Connection* connection, void**, enum MHD_ConnectionNotificationCode code) {
        auto* self = static_cast<Impl*>(cls);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            if (info) self->connections[connection] = ConnectionState{info->connect_fd, Clock::now() + self->timeout()};
        } else {
            self->connections.erase(connection);
        }
    }

    // The request line is in: a new request on this connection.
    static void* on_request_line(void* cls, const char* uri, MHD_Connection* connection) {
        auto* self = static_cast<Impl*>(cls);
        std::lock_guard<std::mutex> lock(self->mutex);
        const auto found = self->connections.find(connection);
        if (found != self->connections.end()) {
            ConnectionState& c = found->second;
            c.target_bytes = std::strlen(uri);
            c.headers_seen = false;
            c.body_bytes = 0;
        }
        return nullptr;
    }

    static void on_completed(void* cls, MHD_Connection* connection, void**, enum MHD_RequestTerminationCode) {
        auto* self = static_cast<Impl*>(cls);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            const auto found = self->connections.find(connection);
            if (found != self->connections.end()) {
                found->second.answering = false;
                found->second.due = Clock::now() + self->timeout();
            }
        }
        self->answered.notify_all();
    }

    // Whether an answer is being made or sent on any connection (the caller holds the mutex).
    bool answering() const {
        return std::any_of(connections.begin(), connections.end(), [](const auto& c) { return c.second.answering; });
    }

    // The request line and header lines as sent, near enough: each line with its separators.
    static std::size_t head_bytes(MHD_Connection* connection, const char* method, const char* version,
                                  std::size_t target_bytes) {
        std::size_t bytes = std::strlen(method) + target_bytes + std::strlen(version) + 4;
        MHD_get_connection_values_n(
            connection, MHD_HEADER_KIND,
            [](void* cls, enum MHD_ValueKind, const char*, size_t key_size, const char*, size_t value_size) {
                *static_cast<std::size_t*>(cls) += key_size + value_size + 4;
                return MHD_YES;
            },
            &bytes);
        return bytes;
    }

    MHD_Result queue(MHD_Connection* connection, const Response& answer) {
        MHD_Response* response =
            MHD_create_response_from_buffer(answer.body.size(), const_cast<char*>(answer.body.data()),
                                            MHD_RESPMEM_MUST_COPY);
        if (!response) return MHD_NO;
        for (const auto& [name, value] : default_headers) MHD_add_response_header(response, name.c_str(), value.c_str());
        if (!answer.content_type.empty())
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.content_type.c_str());
        for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
        const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
        MHD_destroy_response(response);
        return queued;
    }

    static MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                 const char* version, const char*, size_t* upload_data_size, void**) {
        auto* self = static_cast<Impl*>(cls);
        ConnectionState request_state;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            const auto found = self->connections.find(connection);
            if (found == self->connections.end()) return MHD_NO;
            ConnectionState& c = found->second;
            request_state = c;
            c.headers_seen = true;
            c.body_bytes += *upload_data_size;
            // The last call, with no body left, comes once the request has arrived whole.
            if (request_state.headers_seen && *upload_data_size == 0) c.answering = true;
        }
        if (!request_state.headers_seen) {
            // The header lines are in. A target, a head or a body announced as too large is refused before any
            // body.
            if (request_state.target_bytes > self->limits.max_target_bytes)
                return self->queue(connection, self->refuse(414, "the request's address is longer than " +
                                                                      std::to_string(self->limits.max_target_bytes) +
                                                                      " bytes"));
            if (head_bytes(connection, method, version, request_state.target_bytes) > self->limits.max_head_bytes)
                return self->queue(connection, self->refuse(431, "the request's header lines are longer than " +
                                                                      std::to_string(self->limits.max_head_bytes) +
                                                                      " bytes"));
            const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
            if (length) {
                errno = 0;
                char* end = nullptr;
                const unsigned long long n = std::strtoull(length, &end, 10);
                if (errno != 0 || end == length || n > self->limits.max_body_bytes)
                    return self->queue(connection, self->refuse(413, "the request's body is larger than " +
                                                                          std::to_string(self->limits.max_body_bytes) +
                                                                          " bytes"));
            }
            return MHD_YES;
        }
        if (*upload_data_size != 0) {
            // A body (chunked, or within its announced length): counted, never kept. Past the limit the connection
            // is closed, as no answer can be given in the middle of a body.
            const bool too_large = request_state.body_bytes + *upload_data_size > self->limits.max_body_bytes;
            *upload_data_size = 0;
            return too_large ? MHD_NO : MHD_YES;
        }
        Request request;
        request.method = method;
        request.path = url;
        MHD_get_connection_values_n(connection, MHD_GET_ARGUMENT_KIND, collect, &request.query);
        MHD_get_connection_values_n(connection, MHD_HEADER_KIND, collect, &request.headers);
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const int fd = info ? info->connect_fd : -1;
        request.client_gone = [fd] {
            if (fd < 0) return false;
            pollfd p{fd, POLLRDHUP, 0};
            return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
        };
        Response answer;
        try {
            answer = self->handler(request);
        } catch (...) {
            answer = self->refuse(500, "the server could not answer");
        }
        return self->queue(connection, answer);
    }

    Response refuse(int status, const std::string& message) const {
        try {
            if (refusal) return refusal(status, message);
        } catch (...) {
        }
        Response r;
        r.status = status;
        r.content_type = "text/plain; charset=utf-8";
        r.body = message + "\n";
        return r;
    }
};

Server::Server(const std::string& host, int port, const Limits& limits, Handler handler, Refusal refusal,
               Fields default_headers)
    : impl_(std::make_unique<Impl>()) {
    if (limits.max_connections < 1) throw StartError("the connection limit must be 1 or more");
    if (!(limits.request_timeout > 0.0) || !std::isfinite(limits.request_timeout) || limits.request_timeout > 86400.0)
        throw StartError("the request timeout must be above 0 and at most 86400 seconds");
    if (!(limits.stop_grace >= 0.0) || limits.stop_grace > 3600.0)
        throw StartError("the grace for answers at a stop must be 0 to 3600 seconds");
    impl_->limits = limits;
    impl_->handler = std::move(handler);
    impl_->refusal = std::move(refusal);
    impl_->default_headers = std::move(default_headers);
    const int fd = listen_on(host, port);
    impl_->port = bound_port(fd);
    bool v6 = false;
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) v6 = address.ss_family == AF_INET6;
    }
    // The library's connection timeout ends connections that send or read nothing; the watchdog ends those that
    // trickle. The memory pool of a connection holds the request line and header lines, one record for each query
    // argument (every '&' of the target may start one) and the answer's header lines: so a target within its
    // bound never runs the pool dry, which would close the connection without an answer. A pool this large is
    // mapped, not filled: a connection uses the pages its request needs.
    const unsigned idle = static_cast<unsigned>(std::max(1.0, std::ceil(limits.request_timeout)));
    const std::size_t pool =
        std::max<std::size_t>(limits.max_head_bytes * 2 + limits.max_target_bytes * kArgumentRecordBytes, 8192);
    const unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL |
                           (v6 ? MHD_USE_IPv6 : 0);
    impl_->daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &Impl::on_request, impl_.get(), MHD_OPTION_LISTEN_SOCKET, fd,
        MHD_OPTION_CONNECTION_LIMIT, limits.max_connections, MHD_OPTION_CONNECTION_TIMEOUT, idle,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, pool, MHD_OPTION_NOTIFY_CONNECTION, &Impl::on_connection, impl_.get(),
        MHD_OPTION_NOTIFY_COMPLETED, &Impl::on_completed, impl_.get(), MHD_OPTION_URI_LOG_CALLBACK,
        &Impl::on_request_line, impl_.get(), MHD_OPTION_END);
    if (!impl_->daemon) {
        close(fd);
        throw StartError("cannot start the HTTP server on " + host + ":" + std::to_string(impl_->port));
    }
    impl_->watchdog = std::thread([this] { impl_->watch(); });
}

Server::~Server() { stop(); }

int Server::port() const { return impl_->port; }

void Server::stop() {
    std::call_once(impl_->stopped, [this] {
        {
            // The answers being made are sent first: a client whose request was under way gets its answer (the
            // server's "stopping" one, as a rule), not a closed connection.
            const auto grace = std::chrono::duration<double>(impl_->limits.stop_grace);
            std::unique_lock<std::mutex> lock(impl_->mutex);
            impl_->answered.wait_for(lock, std::chrono::duration_cast<Clock::duration>(grace),
                                     [this] { return !impl_->answering(); });
            impl_->stopping = true;
        }
        impl_->wake.notify_all();
        if (impl_->watchdog.joinable()) impl_->watchdog.join();
        MHD_stop_daemon(impl_->daemon);
        impl_->daemon = nullptr;
    });
}

}  // namespace texhost::http
