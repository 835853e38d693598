// The messages between texhost and its render workers (host/worker/client.h, host/worker/child.h): one message
// per packet of a SOCK_SEQPACKET socket pair, each a type and its fields in this machine's byte order (both ends
// are the same program). A render's image does not travel in messages: it comes back through a pipe whose write
// end is passed with the Render message (SCM_RIGHTS), band by band.
//
//   Open(path)                       parent -> worker   load the plug-in
//   Info(descriptor) | LoadFailed    worker -> parent   its descriptor, or the loader's message
//   Render(id, request) + pipe       parent -> worker   render into the pipe
//   Progress(rows, total, seconds)   worker -> parent   at the request's interval
//   Done(threads, seconds, normals)  worker -> parent   the last band is in the pipe
//   Failed(kind, message)            worker -> parent   the render threw
//   Cancel(id)                       parent -> worker   stop every render up to id
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/plugin/plugin_host.h"
#include "host/render/request.h"

namespace texhost::worker {

// The worker's end of the socket pair, as the parent hands it over.
inline constexpr int kWorkerSocket = 3;
// Largest message (a descriptor of 256 parameters is about 30 KB).
inline constexpr std::size_t kMaxMessage = 256 * 1024;

enum class Msg : std::uint32_t { Open = 1, Info, LoadFailed, Render, Progress, Done, Failed, Cancel };
// What ended a render that failed in the worker, so that the parent throws the same kind of error.
enum class Failure : std::uint32_t { Render = 1, Cancelled, TimeLimit, Load };

// A message the other end should never have sent (cut short, an unknown type, a value out of range).
struct ProtocolError : std::runtime_error {
    ProtocolError() : std::runtime_error("the render worker sent a malformed message") {}
};

// Builds one message.
class Writer {
  public:
    explicit Writer(Msg type) { u32(static_cast<std::uint32_t>(type)); }
    Writer& u32(std::uint32_t v) { return raw(&v, sizeof v); }
    Writer& i32(std::int32_t v) { return raw(&v, sizeof v); }
    Writer& u64(std::uint64_t v) { return raw(&v, sizeof v); }
    Writer& f32(float v) { return raw(&v, sizeof v); }
    Writer& f64(double v) { return raw(&v, sizeof v); }
    Writer& str(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        bytes_.append(s);
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

  private:
    Writer& raw(const void* p, std::size_t n) {
        bytes_.append(static_cast<const char*>(p), n);
        return *this;
    }
    std::string bytes_;
};

// Reads one message's fields in order; throws ProtocolError past its end.
class Reader {
  public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    Msg type() { return static_cast<Msg>(u32()); }
    std::uint32_t u32() { return get<std::uint32_t>(); }
    std::int32_t i32() { return get<std::int32_t>(); }
    std::uint64_t u64() { return get<std::uint64_t>(); }
    float f32() { return get<float>(); }
    double f64() { return get<double>(); }
    std::string str() {
        const std::uint32_t n = u32();
        if (n > bytes_.size() - at_) throw ProtocolError();
        std::string s = bytes_.substr(at_, n);
        at_ += n;
        return s;
    }

  private:
    template <typename T>
    T get() {
        if (sizeof(T) > bytes_.size() - at_) throw ProtocolError();
        T v;
        std::memcpy(&v, bytes_.data() + at_, sizeof v);
        at_ += sizeof v;
        return v;
    }
    const std::string& bytes_;
    std::size_t at_ = 0;
};

// The codecs: a plug-in's descriptor, and every field of a request that travels (visit_request_fields).
void write_info(Writer& w, const PluginInfo& info);
PluginInfo read_info(Reader& r);
void encode_request(Writer& w, const RenderRequest& request);
RenderRequest decode_request(Reader& r);

// Sends one message, with a descriptor passed along when fd >= 0. False when the other end is gone.
bool send_message(int sock, const Writer& w, int fd = -1);

// The next message, or nullopt when the other end has closed (or sent something that is no message). A passed
// descriptor lands in *fd (close-on-exec); any other passed descriptor is closed.
std::optional<std::string> receive_message(int sock, int* fd = nullptr);

enum class Waited { Message, Closed, Timeout };

// Waits up to `seconds` (negative: without limit) for the next message.
Waited wait_message(int sock, double seconds, std::string* out, int* fd = nullptr);

// Writes all of `data` to a pipe. False when the other end is gone.
bool write_all(int fd, const void* data, std::size_t size);

}  // namespace texhost::worker
