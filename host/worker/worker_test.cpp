// The worker's messages (a request and a descriptor there and back, cut-short and out-of-range messages refused,
// descriptors passed over the socket) and the two engines behind one interface: the same descriptor and the same
// pixels in this process and in a worker process.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/render/local_engine.h"
#include "host/worker/client.h"
#include "host/worker/engine_factory.h"
#include "host/worker/protocol.h"
#include "tests/support/plugin_test_support.h"

namespace {

using texhost::RenderRequest;
using namespace texhost::worker;

// Every field that travels holds a value other than its default.
RenderRequest unusual_request() {
    RenderRequest r;
    r.width = 300;
    r.height = 200;
    r.region = {-0.0, 0.25, 3.5, 1e-300};
    r.z = -0.0f;
    r.subtype = 2;
    r.params = {testsupport::float_slot(-1.5f), testsupport::int_slot(-7), testsupport::int_slot(1)};
    r.antialias = false;
    r.normal_from = texhost::NormalSource::Height;
    r.seed = 0x0123456789abcdefu;
    r.crop = texhost::Window{10, 20, 30, 40};
    r.normals = RenderRequest::Normals::Drop;
    r.threads = 5;
    r.progress_interval = 0.375;
    r.time_limit = 12.5;
    return r;
}

std::string encoded(const RenderRequest& r) {
    Writer w(Msg::Render);
    encode_request(w, r);
    return w.bytes();
}

RenderRequest decoded(const std::string& bytes) {
    Reader r(bytes);
    EXPECT_EQ(r.type(), Msg::Render);
    return decode_request(r);
}

TEST(WorkerProtocol, CarriesEveryFieldOfARequest) {
    const RenderRequest sent = unusual_request();
    const RenderRequest got = decoded(encoded(sent));
    // The key comparison only shows that the fields survived if the request differs from a default
    // one, which the next line checks.
    EXPECT_EQ(texhost::render_key(got), texhost::render_key(sent));
    EXPECT_NE(texhost::render_key(got), texhost::render_key(RenderRequest{}));
    // These three fields are compared on their own, beside the key.
    EXPECT_EQ(got.threads, sent.threads);
    EXPECT_EQ(got.progress_interval, sent.progress_interval);
    EXPECT_EQ(got.time_limit, sent.time_limit);
    // Re-encoding the decoded request must give the same bytes. This byte comparison is bit-exact,
    // so it catches a lost sign on -0.0 that == would miss.
    EXPECT_EQ(encoded(got), encoded(sent));
    // The defaults travel too (no window, no parameter block).
    EXPECT_EQ(texhost::render_key(decoded(encoded(RenderRequest{}))), texhost::render_key(RenderRequest{}));
    // A default request has no crop window, and none may appear after a round trip.
    EXPECT_FALSE(decoded(encoded(RenderRequest{})).crop.has_value());
}

TEST(WorkerProtocol, RefusesMessagesCutShortOrOutOfRange) {
    const std::string whole = encoded(unusual_request());
    // Every prefix from four bytes up to one byte short must be refused. For example, a 100-byte
    // message gives 96 cases.
    for (std::size_t n = sizeof(std::uint32_t); n < whole.size(); ++n)
        EXPECT_THROW(decoded(whole.substr(0, n)), ProtocolError) << n << " of " << whole.size() << " bytes";

    // An enumeration's field, found as the first byte two requests differing in it alone encode differently.
    struct Case {
        const char* what;
        void (*change)(RenderRequest&);
        std::uint32_t bad;
    };
    // Each case names a change that moves one enumeration field and gives a value the decoder must
    // refuse for it.
    const Case cases[] = {
        {"normals", [](RenderRequest& r) { r.normals = RenderRequest::Normals::Keep; }, 3},
        {"normal source", [](RenderRequest& r) { r.normal_from = texhost::NormalSource::Analytic; }, 2},
    };
    for (const Case& c : cases) {
        RenderRequest other = unusual_request();
        c.change(other);
        const std::string changed = encoded(other);
        // Equal sizes mean the first differing byte marks the field itself, not a shift of
        // everything after it.
        ASSERT_EQ(changed.size(), whole.size()) << c.what;
        std::size_t at = 0;
        while (at < whole.size() && whole[at] == changed[at]) ++at;
        ASSERT_LT(at, whole.size()) << c.what;
        // This rounds down to the start of the field's 4-byte word. For example, a first
        // difference at byte 45 gives 44.
        at -= at % sizeof(std::uint32_t);  // every field before these lies on a 4-byte boundary
        std::string bad = whole;
        // The whole 4-byte field is overwritten with the bad value, and every other byte is left
        // as encoded.
        std::memcpy(bad.data() + at, &c.bad, sizeof c.bad);
        EXPECT_THROW(decoded(bad), ProtocolError) << c.what;
    }
}

TEST(WorkerProtocol, CarriesADescriptorAndRefusesOneOutOfOrder) {
    texhost::PluginInfo info;
    info.display_name = "Some Name";
    info.subtypes = {"one", "two"};
    texhost::ParamInfo p;
    p.slot = 0;
    p.type_code = 3;
    p.kind = texhost::ParamKind::Integer;
    p.name = "OSA";
    p.default_value = 4.0f;
    p.min_value = 1.0f;
    p.max_value = 16.0f;
    p.tip = "samples";
    info.params = {p};
    Writer w(Msg::Info);
    write_info(w, info);
    Reader r(w.bytes());
    ASSERT_EQ(r.type(), Msg::Info);
    const texhost::PluginInfo got = read_info(r);
    EXPECT_EQ(got.display_name, info.display_name);
    EXPECT_EQ(got.subtypes, info.subtypes);
    ASSERT_EQ(got.params.size(), 1u);
    EXPECT_EQ(got.params[0].name, "OSA");
    EXPECT_EQ(got.params[0].kind, texhost::ParamKind::Integer);
    EXPECT_EQ(got.params[0].default_value, 4.0f);
    EXPECT_EQ(got.params[0].tip, "samples");

    // The one parameter now claims slot 1. write_info still writes it, and only read_info refuses
    // it.
    info.params[0].slot = 1;
    Writer bad(Msg::Info);
    write_info(bad, info);
    Reader b(bad.bytes());
    // The type is read first so that read_info starts where it expects, past the message type.
    b.type();
    EXPECT_THROW(read_info(b), ProtocolError);
}

TEST(WorkerProtocol, PassesADescriptorWithAMessageAndSeesTheOtherEndClose) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    std::string message;
    // Nothing has been sent yet, so a 10 ms wait must end in Timeout, not Closed.
    EXPECT_EQ(wait_message(pair[1], 0.01, &message), Waited::Timeout);

    // The pipe's write end travels with the message, beside its payload of 42.
    ASSERT_TRUE(send_message(pair[0], Writer(Msg::Cancel).u32(42), pipe_ends[1]));
    int fd = -1;
    ASSERT_EQ(wait_message(pair[1], 5.0, &message, &fd), Waited::Message);
    Reader r(message);
    EXPECT_EQ(r.type(), Msg::Cancel);
    EXPECT_EQ(r.u32(), 42u);
    // fd is a descriptor received in this process, separate from pipe_ends[1], which is why it is
    // closed on its own at the end.
    ASSERT_GE(fd, 0);
    // The passed descriptor is the pipe's write end.
    ASSERT_TRUE(write_all(fd, "band", 4));
    char got[4] = {};
    ASSERT_EQ(::read(pipe_ends[0], got, sizeof got), 4);
    EXPECT_EQ(std::string(got, 4), "band");

    ::close(pair[0]);
    // With the sending end closed, the wait reports Closed instead of timing out.
    EXPECT_EQ(wait_message(pair[1], 5.0, &message), Waited::Closed);
    for (int f : {pair[1], pipe_ends[0], pipe_ends[1], fd}) ::close(f);
}

texhost::RendererOptions in_worker() {
    texhost::RendererOptions options;
    // The engine is told to run the plug-in in a worker process started from this program.
    options.worker_program = TEXHOST_BIN;
    return options;
}

TEST(Engines, LocalAndWorkerDescribeAndRenderAlike) {
    for (const char* name : {"graintex", "veintex"}) {
        const auto file = testsupport::plugin_path(name);
        const texhost::PluginDescription here = texhost::describe_plugin(file);
        // The same file is described twice, in this process and in a worker, and the two
        // descriptions must agree.
        const texhost::PluginDescription there = texhost::describe_plugin(file, in_worker());
        EXPECT_EQ(here.path, file);
        EXPECT_EQ(there.path, file);
        EXPECT_EQ(there.info.display_name, here.info.display_name) << name;
        EXPECT_EQ(there.info.subtypes, here.info.subtypes) << name;
        // The sizes are asserted, not just expected, because the loop below indexes both default
        // lists by the same k.
        ASSERT_EQ(there.info.params.size(), here.info.params.size()) << name;
        ASSERT_EQ(there.defaults.size(), here.defaults.size()) << name;
        for (std::size_t k = 0; k < here.defaults.size(); ++k) EXPECT_EQ(there.defaults[k].i, here.defaults[k].i);

        const auto local = texhost::make_engine(file);
        const auto isolated = texhost::make_engine(file, in_worker());
        // make_engine picks its engine from the options: LocalEngine without a worker program,
        // WorkerClient with one.
        EXPECT_NE(dynamic_cast<texhost::LocalEngine*>(local.get()), nullptr);
        EXPECT_NE(dynamic_cast<texhost::WorkerClient*>(isolated.get()), nullptr);
        RenderRequest r;
        r.width = 70;
        r.height = 50;
        r.crop = texhost::Window{3, 5, 60, 40};
        r.normal_from = texhost::NormalSource::Height;
        r.seed = 99;
        const texhost::RenderResult a = local->render(r);
        const texhost::RenderResult b = isolated->render(r);
        ASSERT_EQ(a.value.size(), b.value.size()) << name;
        // memcmp compares bits, so NaN and -0.0 pixels must match exactly too. The byte count is
        // the element count times sizeof(float); for example, 1000 values give 4000 bytes.
        EXPECT_EQ(std::memcmp(a.value.data(), b.value.data(), a.value.size() * sizeof(float)), 0) << name;
        ASSERT_EQ(a.normal.size(), b.normal.size()) << name;
        EXPECT_EQ(std::memcmp(a.normal.data(), b.normal.data(), a.normal.size() * sizeof(Float3)), 0) << name;
    }
}

TEST(Engines, AFileThatIsNoPlugInFailsEitherWay) {
    // A file that does not exist must give LoadError from all four entry points, in this process
    // and in a worker alike.
    const std::filesystem::path missing = testsupport::plugin_path("no_such_plugin");
    EXPECT_THROW(texhost::describe_plugin(missing), texhost::LoadError);
    EXPECT_THROW(texhost::describe_plugin(missing, in_worker()), texhost::LoadError);
    EXPECT_THROW(texhost::make_engine(missing), texhost::LoadError);
    EXPECT_THROW(texhost::make_engine(missing, in_worker()), texhost::LoadError);
}

}  // namespace
