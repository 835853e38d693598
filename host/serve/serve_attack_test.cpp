// `texhost serve` as a process, under what a client, a web page or a slow connection on this machine can do to
// it: one row per attack, each on a fresh server, each ending with a small render that must still be answered
// promptly and byte for byte right. Every connection goes to 127.0.0.1; every loop is bounded in count and time.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/image/image_io.h"
#include "host/render/renderer.h"
#include "tests/support/child_process.h"
#include "tests/support/plugin_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A render that costs minutes of one core (1024 x 1024, "OSA" 16, 208 octaves, both wraps).
const std::string kCostly = "/api/render?plugin=graintex&size=1024&p.0=208&p.4=on&p.5=on&p.9=16";
// The render every row checks afterwards.
const std::string kSmall = "/api/render?plugin=masontex&size=64";

// `texhost serve` in a child process on a free port of 127.0.0.1 (killed, if still running, at the end).
class ServerProcess {
  public:
    explicit ServerProcess(std::vector<std::string> extra = {}) : process_(arguments(extra), piped_output()) {
        // "Open http://127.0.0.1:PORT/ in a browser ..."
        char line[512];
        while (port_ == 0 && process_.output() && std::fgets(line, sizeof line, process_.output())) {
            const std::string s = line;
            const auto at = s.find("http://127.0.0.1:");
            if (at != std::string::npos) port_ = std::stoi(s.substr(at + 17));
        }
        if (port_ == 0) throw std::runtime_error("texhost serve did not start");
    }

    int port() const { return port_; }
    pid_t pid() const { return process_.pid(); }

    httplib::Client client(int read_timeout = 30) const {
        httplib::Client c("127.0.0.1", port_);
        c.set_connection_timeout(5);
        c.set_read_timeout(read_timeout);
        return c;
    }

    // Resident memory and processor time used so far (user + system), from /proc.
    long rss_kb() const {
        std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
        std::string key;
        long value = 0;
        while (status >> key) {
            if (key == "VmRSS:") {
                status >> value;
                return value;
            }
            status.ignore(1 << 16, '\n');
        }
        return -1;
    }

    double cpu_seconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid()) + "/stat");
        std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(all.substr(all.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14 || i == 15) ticks += std::stod(field);
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    // Waits up to `limit` for the process to end; its exit status, or nullopt if it still runs.
    std::optional<int> wait_exit(std::chrono::duration<double> limit) { return process_.wait_for(limit); }

  private:
    static std::vector<std::string> arguments(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {TEXHOST_BIN, "serve", TEXTURE_PLUGIN_DIR, "--port", "0", "-q",
                                         "--max-osa", "16", "--concurrent-renders", "2", "--request-timeout", "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    static testsupport::ChildOptions piped_output() {
        testsupport::ChildOptions options;
        options.stdout_pipe = true;
        return options;
    }

    testsupport::ChildProcess process_;
    int port_ = 0;
};

// A raw connection to the server, for requests no well-behaved client sends.
class RawConnection {
  public:
    explicit RawConnection(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot connect");
        const timeval five{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &five, sizeof five);
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &five, sizeof five);
    }
    ~RawConnection() { close(); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool send(std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Everything the server sends until it closes the connection (or 5 s pass).
    std::string receive() {
        std::string all;
        char buf[4096];
        for (ssize_t n; (n = recv(fd_, buf, sizeof buf, 0)) > 0;) all.append(buf, static_cast<std::size_t>(n));
        return all;
    }

    // Whether the server has closed the connection (waits up to `limit`).
    bool closed_by_server(std::chrono::milliseconds limit) {
        const timeval t{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        char buf[256];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

int status_of(const std::string& answer) {
    return answer.starts_with("HTTP/1.1 ") && answer.size() >= 12 ? std::stoi(answer.substr(9, 3)) : -1;
}

std::string bytes_of(const texhost::Bytes& b) { return std::string(b.begin(), b.end()); }

// The renderer's own image for a request: what the server must send, byte for byte.
std::string expected_png(const std::string& plugin, int size, std::vector<std::pair<std::string, int>> params = {}) {
    texhost::Renderer renderer(testsupport::plugin_path(plugin));
    texhost::RenderRequest r;
    r.width = r.height = size;
    r.params = renderer.default_params();
    for (const auto& [name, value] : params) r.params[static_cast<std::size_t>(renderer.info().find_param(name)->slot)].i = value;
    r.threads = 1;  // any thread count gives the same image; the server renders with the default seed
    const texhost::RenderResult result = renderer.render(r);
    return bytes_of(texhost::encode_value_png(result.value.data(), size, size));
}

// A small render is answered within `limit`, byte for byte that of the renderer. The time bounds in this file are
// a few times what an idle machine needs, so that a loaded test machine (ctest -j, sanitizers) passes, and still
// far below what each attack cost before it was fixed (tens to hundreds of seconds).
void expect_small_render(const ServerProcess& server, std::chrono::duration<double> limit, const std::string& row) {
    static const std::string expected = expected_png("masontex", 64);
    const auto start = Clock::now();
    httplib::Client c = server.client();
    const httplib::Result r = c.Get(kSmall.c_str());
    const double took = seconds_since(start);
    ASSERT_TRUE(r) << row << ": no answer to a small render";
    EXPECT_EQ(r->status, 200) << row << ": " << r->body;
    EXPECT_TRUE(r->body == expected) << row << ": the small render's bytes differ";
    EXPECT_LT(took, limit.count()) << row << ": a small render took " << took << " s";
}

struct Row {
    const char* attack;
    std::vector<std::string> options;  // for texhost serve
    std::function<void(ServerProcess&)> run;
};

const Row kRows[] = {
    {"clients give up on costly renders",
     {},
     [](ServerProcess& server) {
         // Two costly renders whose clients leave after half a second fill both render slots...
         RawConnection a(server.port()), b(server.port());
         ASSERT_TRUE(a.send("GET " + kCostly + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
         std::string loom = kCostly;
         loom.replace(loom.find("graintex"), 8, "loomtex");
         ASSERT_TRUE(b.send("GET " + loom + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
         std::this_thread::sleep_for(500ms);
         a.close();
         b.close();
         // ... and stop within a second: the processor goes idle and a small render gets through.
         std::this_thread::sleep_for(1200ms);
         const double cpu = server.cpu_seconds();
         std::this_thread::sleep_for(1000ms);
         EXPECT_LT(server.cpu_seconds() - cpu, 0.6) << "renders go on after their clients left";
         expect_small_render(server, 4s, "after abandoned renders");
     }},
    {"a costly render meets the time limit",
     {"--render-time-limit", "1"},
     [](ServerProcess& server) {
         const auto start = Clock::now();
         httplib::Client c = server.client();
         const httplib::Result r = c.Get(kCostly.c_str());
         ASSERT_TRUE(r);
         EXPECT_LT(seconds_since(start), 6.0);
         EXPECT_EQ(r->status, 503);
         EXPECT_NE(r->body.find("--render-time-limit"), std::string::npos) << r->body;
         EXPECT_NE(r->body.find("1 s"), std::string::npos) << r->body;
     }},
    {"requests from other web sites",
     {},
     [](ServerProcess& server) {
         const std::string own = "http://127.0.0.1:" + std::to_string(server.port());
         struct Case {
             httplib::Headers headers;
             int status;
         };
         const std::vector<Case> cases = {
             {{{"Origin", "http://evil.com"}}, 403},
             {{{"Origin", "null"}}, 403},
             {{{"Origin", "http://localhost:" + std::to_string(server.port())}}, 403},  // another origin
             {{{"Sec-Fetch-Site", "cross-site"}}, 403},  // an <img> on another site
             {{{"Sec-Fetch-Site", "same-site"}}, 403},   // another port of this machine
             {{{"Origin", own}, {"Sec-Fetch-Site", "cross-site"}}, 403},
             {{{"Origin", own}, {"Sec-Fetch-Site", "same-origin"}}, 200},  // the page's own fetch
             {{{"Sec-Fetch-Site", "same-origin"}}, 200},                   // the page's own <img>
             {{{"Sec-Fetch-Site", "none"}}, 200},                          // an address typed in
             {{}, 200},                                                    // curl, scripts
         };
         for (const std::string& path : {kSmall, std::string("/api/plugins")}) {
             for (const Case& c : cases) {
                 httplib::Client cl = server.client();
                 const httplib::Result r = cl.Get(path.c_str(), c.headers);
                 ASSERT_TRUE(r);
                 std::string h;
                 for (const auto& [k, v] : c.headers) h += k + ": " + v + "; ";
                 EXPECT_EQ(r->status, c.status) << path << " with " << h;
                 if (c.status == 403) {
                     EXPECT_NE(r->body.find("another web site"), std::string::npos) << r->body;
                 }
             }
         }
         expect_small_render(server, 3s, "after cross-site requests");
     }},
    {"slow clients trickle",
     {},
     [](ServerProcess& server) {
         // Eight connections: four send a byte every half second, four one byte and then nothing.
         std::vector<std::unique_ptr<RawConnection>> slow;
         for (int k = 0; k < 8; ++k) {
             slow.push_back(std::make_unique<RawConnection>(server.port()));
             ASSERT_TRUE(slow.back()->send("G"));
         }
         const auto start = Clock::now();
         double worst = 0;
         int probes = 0;
         std::vector<double> closed_at(8, -1.0);
         while (seconds_since(start) < 4.0) {
             for (int k = 0; k < 4; ++k)
                 if (closed_at[static_cast<std::size_t>(k)] < 0 && !slow[static_cast<std::size_t>(k)]->send("E"))
                     closed_at[static_cast<std::size_t>(k)] = seconds_since(start);
             const auto probe = Clock::now();
             httplib::Client c = server.client(5);
             const httplib::Result r = c.Get("/api/plugins");
             worst = std::max(worst, seconds_since(probe));
             ++probes;
             ASSERT_TRUE(r) << "no answer to /api/plugins while slow clients trickle";
             EXPECT_EQ(r->status, 200);
             std::this_thread::sleep_for(400ms);
         }
         EXPECT_LT(worst, 1.5) << "/api/plugins answered in " << worst << " s at worst over " << probes << " probes";
         // A request must arrive whole within --request-timeout (2 s here): all eight are closed by now.
         for (std::size_t k = 0; k < slow.size(); ++k)
             EXPECT_TRUE(slow[k]->closed_by_server(500ms) || closed_at[k] >= 0) << "slow connection " << k;
         for (std::size_t k = 0; k < 4; ++k) EXPECT_LT(closed_at[k], 3.5) << "trickling connection " << k;
         expect_small_render(server, 3s, "while slow clients trickle");
     }},
    {"a million header lines",
     {},
     [](ServerProcess& server) {
         const long before = server.rss_kb();
         RawConnection c(server.port());
         ASSERT_TRUE(c.send("GET /api/plugins HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
         const std::string line = "X-Filler: " + std::string(189, 'a') + "\r\n";  // 201 bytes
         std::string chunk;
         for (int k = 0; k < 5000; ++k) chunk += line;
         std::size_t sent = 0;
         for (int k = 0; k < 200 && c.send(chunk); ++k) sent += chunk.size();  // 1,000,000 lines, 201 MB
         const std::string answer = c.receive();
         EXPECT_LT(sent, std::size_t{16} << 20) << "the server read " << sent << " bytes of header lines";
         EXPECT_EQ(status_of(answer), 431) << answer.substr(0, 200);
         EXPECT_LT(server.rss_kb() - before, 16 * 1024) << "resident memory grew from " << before << " kB";
         // A request within the bounds still goes through.
         httplib::Client ok = server.client();
         httplib::Headers many;
         for (int k = 0; k < 40; ++k) many.emplace("X-Header-" + std::to_string(k), std::string(100, 'b'));
         const httplib::Result r = ok.Get("/api/plugins", many);
         ASSERT_TRUE(r);
         EXPECT_EQ(r->status, 200);
         expect_small_render(server, 3s, "after a header flood");
     }},
    {"bounds that were kept: Host, long address, body, path",
     {},
     [](ServerProcess& server) {
         struct Case {
             std::string head;  // the request line and header lines, each ending in CR LF
             std::string body;
             int status;
             const char* says;  // in the JSON error
         };
         const std::vector<Case> cases = {
             {"GET /api/plugins HTTP/1.1\r\nHost: evil.example\r\n", "", 403, "addressed to this machine"},
             {"GET /api/plugins HTTP/1.1\r\nHost: 127.0.0.1.nip.io\r\n", "", 403, "addressed to this machine"},
             {"GET /api/render?plugin=" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n", "", 414,
              "longer than"},
             {"POST /api/plugins HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n", std::string(100000, 'x'),
              413, "body is larger"},
             // Every '&' starts an argument: 8,000 empty ones within the address's bound are answered too.
             {"GET /api/render?plugin=graintex" + std::string(8000, '&') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n", "",
              400, "given more than once"},
             {"GET /api/plugins HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + std::string(20000, 'a') + "\r\n", "",
              431, "header lines are longer than"},
             {"GET /../CMakeLists.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n", "", 404, "no such page"},
             {"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n", "", 404, "no such page"},
             {"DELETE /api/plugins HTTP/1.1\r\nHost: 127.0.0.1\r\n", "", 405, "not allowed"},
         };
         for (const Case& k : cases) {
             RawConnection c(server.port());
             c.send(k.head + "Connection: close\r\n\r\n" + k.body);
             const std::string answer = c.receive();
             EXPECT_EQ(status_of(answer), k.status) << k.head.substr(0, 60);
             EXPECT_NE(answer.find("\"error\":"), std::string::npos) << answer.substr(0, 600);
             EXPECT_NE(answer.find(k.says), std::string::npos) << answer.substr(0, 600);
         }
         expect_small_render(server, 3s, "after refused requests");
     }},
    {"overlapped oversampled renders",
     {},
     [](ServerProcess& server) {
         const std::string query = "/api/render?plugin=graintex&size=128&p.9=4";
         const std::string expected = expected_png("graintex", 128, {{"OSA", 4}});
         // The copied command line renders the same file.
         const std::string file = ::testing::TempDir() + "/texhost_attack_graintex.png";
         const std::string command = std::string(TEXHOST_BIN) + " render graintex -o " + file +
                                     " --size 128 -p OSA=4 -q";
         ASSERT_EQ(std::system(command.c_str()), 0) << command;
         std::ifstream in(file, std::ios::binary);
         const std::string from_command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         EXPECT_TRUE(from_command == expected) << "the command line's image differs";

         // While another plug-in's oversampled renders run, first and cached.
         std::atomic<bool> done{false};
         std::thread other([&] {
             for (int k = 0; k < 4 && !done; ++k) {
                 httplib::Client c = server.client();
                 c.Get(("/api/render?plugin=loomtex&size=256&p.9=8&p.1=" + std::to_string(1 + k)).c_str());
             }
         });
         std::this_thread::sleep_for(100ms);
         for (const char* when : {"overlapped", "cached"}) {
             httplib::Client c = server.client();
             const httplib::Result r = c.Get(query.c_str());
             ASSERT_TRUE(r);
             EXPECT_EQ(r->status, 200) << r->body;
             EXPECT_TRUE(r->body == expected) << when << ": the image depends on other renders";
         }
         done = true;
         other.join();
         expect_small_render(server, 3s, "after overlapped renders");
     }},
    {"a NUL in the query",
     {},
     [](ServerProcess& server) {
         httplib::Client c = server.client();
         const httplib::Result r = c.Get("/api/render?plugin=graintex&subtype=a%00b");
         ASSERT_TRUE(r);
         EXPECT_EQ(r->status, 400);
         EXPECT_NE(r->body.find("'a\\\\x00b'"), std::string::npos) << r->body;  // a\x00b, escaped again in JSON
         expect_small_render(server, 3s, "after a NUL");
     }},
    {"SIGINT during a costly render",
     {},
     [](ServerProcess& server) {
         std::optional<int> costly_status;
         std::string costly_body;
         std::thread client([&] {
             httplib::Client c = server.client(60);
             const httplib::Result r = c.Get(kCostly.c_str());
             costly_status = r ? r->status : -1;
             if (r) costly_body = r->body;
         });
         std::this_thread::sleep_for(500ms);
         expect_small_render(server, 4s, "during a costly render");
         kill(server.pid(), SIGINT);
         const auto start = Clock::now();
         const std::optional<int> exit = server.wait_exit(5s);
         const double took = seconds_since(start);
         client.join();
         ASSERT_TRUE(exit) << "still running 5 s after SIGINT";
         EXPECT_EQ(*exit, 0);
         EXPECT_LT(took, 4.0) << "exit took " << took << " s";
         // The render under way is cut short and its client told why before the connection closes.
         EXPECT_EQ(costly_status, 503) << "the costly render's client got no answer";
         EXPECT_NE(costly_body.find("the server is stopping"), std::string::npos) << costly_body;
     }},
};

TEST(ServeUnderAttack, KeepsAnsweringAndServesTheRightBytes) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.attack);
        ServerProcess server(row.options);
        expect_small_render(server, 5s, "fresh");
        row.run(server);
    }
}

}  // namespace
