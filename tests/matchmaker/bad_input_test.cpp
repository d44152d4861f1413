// Every kind of bad request is refused with a 4xx and a reason, and changes nothing.
#include "matchmaker_fixture.h"

namespace {

// Takes the body by value, so the shared base request stays valid for the next case. Assigning to
// the key replaces the field or adds it, and the result is text because the cases are posted as
// raw bytes.
std::string with(Json body, const std::string& key, const Json& value) {
    body[key] = value;
    return body.dump();
}
// Erasing a key the body does not hold does nothing, so a misspelled key would post a valid
// request and the case would fail on its status.
std::string without(Json body, const std::string& key) {
    body.erase(key);
    return body.dump();
}

TEST_F(ServiceTest, BadRequestsAreRefusedWithAReasonAndChangeNothing) {
    start_service();
    // The room has 4 places and is real, so the join, drop and heartbeat bodies built from its
    // answer are good until a case alters one field. A refusal can then be put down to that field
    // alone.
    Reply only = api().create(create_body("Only", 4));
    ASSERT_EQ(only.status, 200);
    const uint64_t id = only.body["network_id"];
    const Json create = create_body("Arena");
    const Json list = list_body();
    const Json join = join_body(id);
    const Json drop = drop_body(only.body);
    const Json beat = heartbeat_body(only.body, 2);
    // A limit counted in characters would let this name through; 63 + 2 bytes is one over the
    // limit of 64.
    const std::string long_name = std::string(63, 'a') + "\xc3\xa9";  // 65 bytes, 64 characters

    // Numbers sit just past their limits: 2147483648 is one above the largest 32-bit integer, and
    // 2^53 is the first network_id refused for size. The 4000 nested brackets make 8000 bytes,
    // under the 8 KiB body limit, so the refusal comes from reading the body and not from its
    // length. double(id) is written with a decimal point, which makes it a fraction type in JSON
    // even when its value is whole.
    struct Case {
        const char* path;
        // Kept as text and not as a Json value, so that broken JSON and bytes that are not UTF-8
        // can be sent unchanged.
        std::string body;
        int status;
        // Matched as a part of the error: some rows give the whole sentence, others just the
        // quoted field name, which still proves that the right field was blamed.
        const char* reason;
    } cases[] = {
        {"create", "{\"name\": ", 400, "malformed JSON"},
        {"create", "", 400, "malformed JSON"},
        {"create", "[1, 2]", 400, "the body must be a JSON object"},
        {"create", "\"Arena\"", 400, "the body must be a JSON object"},
        {"create", std::string(4000, '[') + std::string(4000, ']'), 400, "the body must be a JSON object"},
        {"create", "{\"name\": \"\xff\xfe\"}", 400, "malformed JSON"},  // not UTF-8
        {"create", without(create, "name"), 400, "missing field \"name\""},
        {"create", without(create, "port"), 400, "missing field \"port\""},
        {"create", with(create, "name", 5), 400, "\"name\" must be text"},
        {"create", with(create, "name", ""), 400, "\"name\" must be 1 to 64 UTF-8 bytes"},
        {"create", with(create, "name", long_name), 400, "\"name\" must be 1 to 64 UTF-8 bytes"},
        {"create", with(create, "name", "Arena\n"), 400, "\"name\" holds a control character"},
        {"create", with(create, "name", "Are\tna"), 400, "\"name\" holds a control character"},
        {"create", with(create, "name", "Arena\x7f"), 400, "\"name\" holds a control character"},
        {"create", with(create, "name", "Arena\xc2\x85"), 400, "\"name\" holds a control character"},
        {"create", with(create, "size", 1), 400, "\"size\" must be an integer from 2 to 64"},
        {"create", with(create, "size", 65), 400, "\"size\" must be an integer from 2 to 64"},
        {"create", with(create, "size", 2.5), 400, "\"size\""},
        {"create", with(create, "size", "8"), 400, "\"size\""},
        {"create", with(create, "size", true), 400, "\"size\""},
        {"create", with(create, "advertise", "yes"), 400, "\"advertise\" must be true or false"},
        {"create", with(create, "password", 1234), 400, "\"password\" must be text"},
        {"create", with(create, "password", std::string(129, 'p')), 400, "\"password\""},
        {"create", with(create, "public_address", "nohost"), 400, "\"public_address\" must be \"HOST:PORT\" or empty"},
        {"create", with(create, "public_address", "1.2.3.4:0"), 400, "\"public_address\""},
        {"create", with(create, "public_address", "1.2.3.4:99999"), 400, "\"public_address\""},
        {"create", with(create, "public_address", "a b:80"), 400, "\"public_address\""},
        {"create", with(create, "public_address", "::1:80"), 400, "\"public_address\""},
        {"create", with(create, "private_address", 7), 400, "\"private_address\" must be text"},
        {"create", with(create, "rating", 2147483648LL), 400, "\"rating\""},
        {"create", with(create, "rating", 1.5), 400, "\"rating\""},
        {"create", with(create, "domain", nullptr), 400, "\"domain\""},
        {"create", with(create, "port", 0), 400, "\"port\" must be an integer from 1 to 65535"},
        {"create", with(create, "port", 65536), 400, "\"port\""},
        {"list", with(list, "page", -1), 400, "\"page\""},
        {"list", with(list, "page_size", 0), 400, "\"page_size\" must be an integer from 1 to 100"},
        {"list", with(list, "page_size", 101), 400, "\"page_size\""},
        {"list", with(list, "exclude_private", "true"), 400, "\"exclude_private\""},
        {"list", with(list, "name_filter", std::string(65, 'a')), 400, "\"name_filter\""},
        {"list", without(list, "domain"), 400, "missing field \"domain\""},
        {"join", with(join, "network_id", -1), 400, "\"network_id\""},
        {"join", with(join, "network_id", 0), 400, "\"network_id\""},
        {"join", with(join, "network_id", uint64_t(1) << 53), 400, "\"network_id\""},
        {"join", with(join, "network_id", std::to_string(id)), 400, "\"network_id\""},
        {"join", with(join, "network_id", double(id)), 400, "\"network_id\""},
        {"join", without(join, "password"), 400, "missing field \"password\""},
        {"drop", with(drop, "node_id", 65536), 400, "\"node_id\""},
        {"drop", with(drop, "access_token", 5), 400, "\"access_token\" must be text"},
        {"drop", without(drop, "network_id"), 400, "missing field \"network_id\""},
        {"heartbeat", with(beat, "current_size", 0), 400, "\"current_size\""},
        {"heartbeat", with(beat, "current_size", 5), 400, "\"current_size\" must be from 1 to the room's size"},
        {"heartbeat", without(beat, "access_token"), 400, "missing field \"access_token\""},
        {"leave", create.dump(), 404, "no such request"},
    };
    for (const Case& c : cases) {
        Reply r = api().post_text(std::string("/v1/matches/") + c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.body;
        // Must stop the test here, as looking up a field in something other than an object would
        // throw.
        ASSERT_TRUE(r.body.is_object()) << c.path << " " << c.body;
        // The default is true, so an answer that leaves out "success" fails as well.
        EXPECT_FALSE(r.body.value("success", true)) << c.path << " " << c.body;
        EXPECT_NE(r.error().find(c.reason), std::string::npos) << c.path << " " << c.body << ": " << r.error();
    }

    // Nothing changed: still the one room, its creator alone in it.
    Reply after = api().list(list_body(0, 100, "", false));
    // An accepted "Arena" would show here as a second room. The assertion guards the indexing
    // below.
    ASSERT_EQ(after.body["matches"].size(), 1u) << after.body.dump();
    EXPECT_EQ(after.body["matches"][0]["name"], "Only");
    // The heartbeat bodies start from a count of 2, so a refused heartbeat that was still applied
    // would show here, as would a refused join that took a place.
    EXPECT_EQ(after.body["matches"][0]["current_size"], 1);
}

TEST_F(ServiceTest, TheLimitsThemselvesAreAccepted) {
    start_service();
    // 62 + 2 bytes: the two-byte character ends exactly on the limit.
    const std::string name64 = std::string(62, 'a') + "\xc3\xa9";  // 64 bytes
    struct Case {
        Json body;
    } cases[] = {
        {create_body(name64)},
        {create_body("Pair", 2)},
        {create_body("Crowd", 64)},
        {[] {
            Json b = create_body("Unicode \xe2\x98\x85");
            // Brackets separate the IPv6 address from its port; the same form without them,
            // "::1:80", is refused in the test above. 65535 is the highest port.
            b["public_address"] = "[2001:db8::1]:65535";
            return b;
        }()},
        {[] {
            Json b = create_body("Far");
            // The two ends of the 32-bit range: the lowest value as a rating, and below it the
            // highest as a domain.
            b["rating"] = -2147483648LL;
            b["domain"] = 2147483647;
            return b;
        }()},
    };
    for (auto& c : cases) {
        Reply r = api().create(c.body);
        EXPECT_EQ(r.status, 200) << c.body.dump() << " " << r.body.dump();
    }
    Reply six = api().create([] {
        Json b = create_body("IPv6");
        b["public_address"] = "[2001:db8::1]:9000";
        return b;
    }());
    EXPECT_EQ(six.body["host_address"], "127.0.0.1");  // the stated address did not answer the probe
    // Six rooms were made, four from the table in the default domain, "Far" and "IPv6", so 6 - 1 =
    // 5 are listed.
    EXPECT_EQ(api().list(list_body(0, 100)).body["matches"].size(), 5u);  // "Far" is in another domain
}

TEST_F(ServiceTest, ABodyOver8KiBIsRefusedWhateverItsFraming) {
    start_service();
    // Exactly 8 KiB of a valid request is still read.
    std::string fits = create_body("Arena").dump();
    // Spaces after the closing brace are legal JSON, so the padding changes the size and not the
    // request. The unpadded body must be shorter than 8192 bytes, or the unsigned subtraction
    // would wrap round.
    fits.append(8192 - fits.size(), ' ');
    ASSERT_EQ(fits.size(), 8192u);
    EXPECT_EQ(api().post_text("/v1/matches/create", fits).status, 200);

    std::string over = create_body("Arena").dump();
    // One byte more than the body accepted above, so the two requests pin the limit from both
    // sides.
    over.append(8193 - over.size(), ' ');
    Reply r = api().post_text("/v1/matches/create", over);
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.error(), "the body is over 8 KiB");

    // Sent in chunks, with no length up front. The service answers as soon as the limit is
    // passed and closes; a client still writing may lose that answer to the reset, so it
    // asks again a few times: every answer that arrives must be the refusal.
    int answers = 0;
    // Stops at three answers, or after 20 attempts if the resets keep swallowing them.
    for (int attempt = 0; attempt < 20 && answers < 3; ++attempt) {
        httplib::Client http("127.0.0.1", services_[0]->port());
        // Giving a provider and no length makes the client send the body in chunks, so the service
        // has to count bytes as they arrive.
        auto res = http.Post(
            "/v1/matches/create",
            [&](size_t offset, httplib::DataSink& sink) {
                // The offset is what has been sent so far: twelve calls of 1 KiB bring it to
                // 12288, past the limit of 8192, and the next call ends the body.
                if (offset >= 12 * 1024) {
                    sink.done();
                    return true;
                }
                std::string chunk(1024, ' ');
                sink.write(chunk.data(), chunk.size());
                return true;
            },
            "application/json");
        // An empty result means the connection broke before an answer came, which is allowed here
        // and not counted.
        if (!res) continue;
        ++answers;
        EXPECT_EQ(res->status, 413);
    }
    // Without this the test would pass even if no attempt had been answered.
    EXPECT_GT(answers, 0);

    // The one room is from the request of exactly 8192 bytes; the refused bodies made none.
    EXPECT_EQ(api().list(list_body()).body["matches"].size(), 1u);
}

TEST_F(ServiceTest, TooManyRequestsFromOneAddressAreRefusedUntilItSlowsDown) {
    MatchmakerOptions o = options();
    o.requests_per_second = 5;  // bursts of 10
    start_service(o);
    int accepted = 0, refused = 0;
    for (int i = 0; i < 30; ++i) {
        Reply r = api().create(create_body("Flood " + std::to_string(i)));
        if (r.status == 200) ++accepted;
        EXPECT_TRUE(r.status == 200 || r.status == 429) << r.status << " " << r.body.dump();
        if (r.status == 429) {
            ++refused;
            EXPECT_EQ(r.error(), "too many requests; slow down");
        }
    }
    EXPECT_GE(accepted, 10);
    // Three above the burst allows for about 0.6 seconds of refill at 5 requests a second.
    EXPECT_LE(accepted, 13);  // the burst, and what refills while the loop runs
    EXPECT_EQ(accepted + refused, 30);

    // A refused request made no room; after a pause the address is served again.
    Reply r;
    // The lambda stores its latest answer in r, so the list that ended the wait is the one counted
    // below. A page of 100 holds the 13 rooms there can be at most.
    ASSERT_TRUE(wait_until([&] { return (r = api().list(list_body(0, 100))).status == 200; }, 5));
    EXPECT_EQ(int(r.body["matches"].size()), accepted);
}

}  // namespace
