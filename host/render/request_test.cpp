// The request's field list and the key built over it: every field that decides the pixels changes the key, bit
// for bit; the fields that only decide how a render runs do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <stop_token>
#include <string>

#include "host/render/deadline.h"
#include "host/render/request.h"
#include "tests/support/plugin_test_support.h"

namespace {

using texhost::RenderRequest;

RenderRequest base_request() {
    RenderRequest r;
    r.width = 40;
    r.height = 30;
    r.params = {testsupport::float_slot(0.5f), testsupport::int_slot(3)};
    return r;
}

TEST(RenderKey, EveryFieldThatDecidesThePixelsChangesIt) {
    struct Case {
        const char* what;
        void (*change)(RenderRequest&);
    };
    const Case cases[] = {
        {"width", [](RenderRequest& r) { r.width = 41; }},
        {"height", [](RenderRequest& r) { r.height = 31; }},
        {"region x0", [](RenderRequest& r) { r.region.x0 = -2.0; }},
        {"region y1", [](RenderRequest& r) { r.region.y1 = 0.5; }},
        {"z", [](RenderRequest& r) { r.z = 0.25f; }},
        {"z negative zero", [](RenderRequest& r) { r.z = -0.0f; }},
        {"subtype", [](RenderRequest& r) { r.subtype = 1; }},
        {"param value", [](RenderRequest& r) { r.params[0] = testsupport::float_slot(0.75f); }},
        {"param negative zero", [](RenderRequest& r) { r.params[0] = testsupport::float_slot(-0.0f); }},
        {"param count", [](RenderRequest& r) { r.params.push_back(testsupport::int_slot(0)); }},
        {"defaults", [](RenderRequest& r) { r.params.clear(); }},
        {"antialias", [](RenderRequest& r) { r.antialias = false; }},
        {"normal source", [](RenderRequest& r) { r.normal_from = texhost::NormalSource::Height; }},
        {"seed", [](RenderRequest& r) { r.seed = 7; }},
        {"seed high bits", [](RenderRequest& r) { r.seed = uint64_t{1} << 40; }},
        {"crop", [](RenderRequest& r) { r.crop = texhost::Window{0, 0, 40, 30}; }},
        {"crop place", [](RenderRequest& r) { r.crop = texhost::Window{1, 0, 39, 30}; }},
        {"normals kept", [](RenderRequest& r) { r.normals = RenderRequest::Normals::Keep; }},
        {"normals dropped", [](RenderRequest& r) { r.normals = RenderRequest::Normals::Drop; }},
    };
    const std::string base = texhost::render_key(base_request());
    std::set<std::string> keys{base};
    for (const Case& c : cases) {
        RenderRequest r = base_request();
        c.change(r);
        const std::string key = texhost::render_key(r);
        EXPECT_NE(key, base) << c.what;
        EXPECT_TRUE(keys.insert(key).second) << c.what << ": the same key as another change";
        EXPECT_EQ(texhost::render_key(r), key) << c.what << ": the key is not a function of the request";
    }
}

TEST(RenderKey, HowARenderRunsLeavesItAlone) {
    const std::string base = texhost::render_key(base_request());
    std::stop_source stop;
    RenderRequest r = base_request();
    r.threads = 3;
    r.time_limit = 2.5;
    r.progress_interval = 0.5;
    r.progress = [](const texhost::RenderProgress&) {};
    r.stop = stop.get_token();
    EXPECT_EQ(texhost::render_key(r), base);
}

// The key names exactly the fields the list marks as deciding the pixels, so a field added to the list is in it.
TEST(RenderKey, NamesEveryImageFieldOfTheList) {
    const RenderRequest r = base_request();
    const std::string key = texhost::render_key(r);
    int image_fields = 0;
    texhost::visit_request_fields(r, [&](const char* name, const auto&, texhost::FieldUse use) {
        const bool named = key.starts_with(std::string(name) + '=') || key.find(';' + std::string(name) + '=') !=
                                                                           std::string::npos;
        EXPECT_EQ(named, use == texhost::FieldUse::Image) << name;
        image_fields += use == texhost::FieldUse::Image;
    });
    EXPECT_EQ(image_fields, static_cast<int>(std::count(key.begin(), key.end(), ';')) + 1) << key;
}

}  // namespace

// A limit in seconds becomes a deadline without overflowing the clock's nanosecond count: zero, negative, NaN,
// infinite and huge limits are no deadline; an ordinary one is exactly that far away.
TEST(Deadline, SaturatesInsteadOfOverflowing) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (const double none : {0.0, -1.0, std::nan(""), HUGE_VAL, 9.3e9, 1e10, 1e300})
        EXPECT_EQ(texhost::deadline_after(start, none), Clock::time_point::max()) << none;
    EXPECT_EQ(texhost::deadline_after(start, 1.5) - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(texhost::deadline_after(start, 1e9) - start, std::chrono::seconds(1000000000));
    EXPECT_GT(texhost::deadline_after(start, 1e9), start);
}
