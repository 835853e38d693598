/*
 * Implements the wire format declared in protocol.h: Writer builds plug-in descriptors and request
 * fields as raw bytes, and Reader reads them back, throwing ProtocolError on short or out-of-range
 * input. Requests go through visit_request_fields, and each field is sent to an overloaded put or
 * take, so both directions share one field order. Each message is one sendmsg or recvmsg on the
 * socket and may carry one descriptor by SCM_RIGHTS. wait_message adds a poll timeout, and
 * write_all pushes band bytes into the image pipe.
 */
#include "host/worker/protocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <type_traits>

namespace texhost::worker {

namespace {

// ---- One field of a request, each kind its own way -----------------------------------------------------------
// Integers and floating-point numbers as their bytes, truth values and enumerations as a u32 (checked on the way
// back: a value outside the enumeration is no message), the optional window as a flag and four integers.

void put(Writer& w, std::int32_t v) { w.i32(v); }
void put(Writer& w, std::uint64_t v) { w.u64(v); }
void put(Writer& w, float v) { w.f32(v); }
void put(Writer& w, double v) { w.f64(v); }
// take reads any non-zero value as true.
void put(Writer& w, bool v) { w.u32(v ? 1 : 0); }
// The four corners in x0, y0, x1, y1 order; take reads them back in the same order.
void put(Writer& w, const Region& g) { w.f64(g.x0).f64(g.y0).f64(g.x1).f64(g.y1); }
void put(Writer& w, const ParamValues& params) {
    // The count comes first so that take can size the vector; for example, 3 slots become a u32 3
    // and three i32s, 16 bytes.
    w.u32(static_cast<std::uint32_t>(params.size()));
    for (const ParamSlot& slot : params) w.i32(slot.i);
}
void put(Writer& w, const std::optional<Window>& crop) {
    // An absent crop still writes a default Window, so the field is always 20 bytes and only the
    // flag says whether it counts.
    const Window c = crop.value_or(Window{});
    w.u32(crop ? 1 : 0).i32(c.x).i32(c.y).i32(c.width).i32(c.height);
}
template <class E>
    requires std::is_enum_v<E>
void put(Writer& w, E v) {
    w.u32(static_cast<std::uint32_t>(v));
}

// The last value of each enumeration a request holds.
constexpr NormalSource last_value(NormalSource) { return NormalSource::Height; }
constexpr RenderRequest::Normals last_value(RenderRequest::Normals) { return RenderRequest::Normals::Drop; }

void take(Reader& r, std::int32_t& v) { v = r.i32(); }
void take(Reader& r, std::uint64_t& v) { v = r.u64(); }
void take(Reader& r, float& v) { v = r.f32(); }
void take(Reader& r, double& v) { v = r.f64(); }
void take(Reader& r, bool& v) { v = r.u32() != 0; }
void take(Reader& r, Region& g) {
    g.x0 = r.f64();
    g.y0 = r.f64();
    g.x1 = r.f64();
    g.y1 = r.f64();
}
void take(Reader& r, ParamValues& params) {
    const std::uint32_t n = r.u32();
    // Each slot needs 4 bytes, so more than kMaxMessage slots cannot fit in one message; the check
    // stops resize from allocating for an impossible count.
    if (n > kMaxMessage) throw ProtocolError();
    params.resize(n);
    for (ParamSlot& slot : params) slot.i = r.i32();
}
void take(Reader& r, std::optional<Window>& crop) {
    const bool cropped = r.u32() != 0;
    Window c;
    // All four integers are read even when the flag is 0, because put always writes them.
    c.x = r.i32();
    c.y = r.i32();
    c.width = r.i32();
    c.height = r.i32();
    if (cropped) crop = c;
    else crop.reset();
}
template <class E>
    requires std::is_enum_v<E>
void take(Reader& r, E& v) {
    const std::uint32_t n = r.u32();
    // A number one past the last value throws here instead of becoming an enumeration value that
    // does not exist.
    if (n > static_cast<std::uint32_t>(last_value(E{}))) throw ProtocolError();
    v = static_cast<E>(n);
}

}  // namespace

void write_info(Writer& w, const PluginInfo& info) {
    // The field order must match read_info exactly; each string is a u32 length followed by its
    // bytes.
    w.str(info.display_name).u32(static_cast<std::uint32_t>(info.subtypes.size()));
    for (const std::string& s : info.subtypes) w.str(s);
    w.u32(static_cast<std::uint32_t>(info.params.size()));
    for (const ParamInfo& p : info.params)
        w.i32(p.slot).u32(p.type_code).u32(static_cast<std::uint32_t>(p.kind)).str(p.name).f32(p.default_value)
            .f32(p.min_value).f32(p.max_value).str(p.tip);
}

PluginInfo read_info(Reader& r) {
    PluginInfo info;
    info.display_name = r.str();
    const std::uint32_t subtypes = r.u32();
    if (subtypes > kMaxMessage) throw ProtocolError();
    for (std::uint32_t k = 0; k < subtypes; ++k) info.subtypes.push_back(r.str());
    const std::uint32_t params = r.u32();
    if (params > kMaxMessage) throw ProtocolError();
    for (std::uint32_t k = 0; k < params; ++k) {
        ParamInfo p;
        p.slot = r.i32();
        p.type_code = r.u32();
        p.kind = static_cast<ParamKind>(r.u32());
        p.name = r.str();
        p.default_value = r.f32();
        p.min_value = r.f32();
        p.max_value = r.f32();
        p.tip = r.str();
        // Parameters must arrive in slot order, so info.params[k].slot == k always holds; a second
        // entry claiming slot 5 throws.
        if (p.slot != static_cast<int>(k)) throw ProtocolError();
        info.params.push_back(std::move(p));
    }
    return info;
}

void encode_request(Writer& w, const RenderRequest& request) {
    // The name and FieldUse are ignored: every visited field is written in visiting order, which
    // decode_request reads back.
    visit_request_fields(request, [&w](const char*, const auto& field, FieldUse) { put(w, field); });
}

RenderRequest decode_request(Reader& r) {
    RenderRequest request;
    // Fields the visitor does not visit keep the defaults of a fresh RenderRequest.
    visit_request_fields(request, [&r](const char*, auto& field, FieldUse) { take(r, field); });
    return request;
}

bool send_message(int sock, const Writer& w, int fd) {
    iovec iov{const_cast<char*>(w.bytes().data()), w.bytes().size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // Room for exactly one descriptor; the buffer is attached only when fd >= 0, so a plain
    // message carries no ancillary data.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into a failed send instead of SIGPIPE; only EINTR is
        // retried.
        if (::sendmsg(sock, &msg, MSG_NOSIGNAL) >= 0) return true;
        if (errno != EINTR) return false;
    }
}

std::optional<std::string> receive_message(int sock, int* fd) {
    // A packet longer than kMaxMessage is cut and flagged MSG_TRUNC, and then refused below.
    std::string buffer(kMaxMessage, '\0');
    iovec iov{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // Room for four descriptors, so extra ones passed with a message are received and then closed
    // below.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = ::recvmsg(sock, &msg, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    // Descriptors are handled before n is checked, so even a refused message closes those nobody
    // takes; the first goes to *fd only when the caller asked and *fd is still negative.
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // With 4-byte ints, two descriptors give cmsg_len - CMSG_LEN(0) = 8 bytes, so count is 2.
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t k = 0; k < count; ++k) {
            int passed = -1;
            std::memcpy(&passed, CMSG_DATA(c) + k * sizeof(int), sizeof passed);
            if (fd && *fd < 0) *fd = passed;
            else ::close(passed);
        }
    }
    // n == 0 is the peer's orderly close; it counts as closed, as an error does.
    if (n <= 0 || (msg.msg_flags & MSG_TRUNC)) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

Waited wait_message(int sock, double seconds, std::string* out, int* fd) {
    pollfd pfd{sock, POLLIN, 0};
    // Milliseconds capped at one hour, plus 1 so that a short wait never becomes 0: 0.0 s gives 1
    // ms, and 2.5 s gives 2501 ms.
    const int ms = seconds < 0 ? -1 : static_cast<int>(std::min(seconds, 3600.0) * 1000.0) + 1;
    int ready;
    do {
        ready = ::poll(&pfd, 1, ms);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return Waited::Timeout;
    std::optional<std::string> message = receive_message(sock, fd);
    // A message shorter than its 4-byte type cannot be read, so it counts as Closed.
    if (!message || message->size() < sizeof(std::uint32_t)) return Waited::Closed;
    *out = std::move(*message);
    return Waited::Message;
}

// A rendered band moves through a pipe (no file: a limit on file sizes does not apply, and the parent reads it
// straight into its band).
bool write_all(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        // Each write is capped at 1 << 30 bytes; a short write moves p forward and loops.
        const ssize_t n = ::write(fd, p, std::min<std::size_t>(size, std::size_t{1} << 30));
        if (n < 0 && errno == EINTR) continue;
        // A write of 0, or any error other than EINTR, means the reading end is gone.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace texhost::worker
