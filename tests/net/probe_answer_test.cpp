// The host's game port answers the matchmaking service's reachability probe from its own
// socket, a few times a second per sender at most, and takes nothing else for one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "net/net_fixture.h"
#include "platform/net/enet_setup.h"
#include "platform/net/probe_answer.h"
#include "platform/relay/relay_wire.h"

namespace {

// A plain UDP socket on loopback, as the service's prober would have.
class Udp {
public:
    Udp() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~Udp() { ::close(fd_); }
    void send_to(uint16_t port, const std::vector<uint8_t>& bytes) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // Every datagram waiting now.
    std::vector<std::vector<uint8_t>> take() {
        std::vector<std::vector<uint8_t>> got;
        for (int i = 0; i < 1000; ++i) {
            std::vector<uint8_t> b(2048);
            ssize_t n = ::recv(fd_, b.data(), b.size(), MSG_DONTWAIT);
            if (n < 0) break;
            b.resize(size_t(n));
            got.push_back(std::move(b));
        }
        return got;
    }

private:
    int fd_ = -1;
};

std::vector<uint8_t> probe(uint8_t fill) {
    std::array<uint8_t, relay::kProbeTokenBytes> token{};
    for (size_t i = 0; i < token.size(); ++i) token[i] = uint8_t(fill + i);
    return relay::encode_probe(token);
}

class ProbeAnswer : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        ASSERT_TRUE(net->start_host(0));
        port = net->port();
    }
    // Frames until `udp` has something (at most about a second of them), then what it has.
    std::vector<std::vector<uint8_t>> answers(Udp& udp) {
        std::vector<std::vector<uint8_t>> got;
        for (int i = 0; i < 100 && got.empty(); ++i) {
            frames(1);
            usleep(10000);
            got = udp.take();
        }
        frames(2);  // anything still on its way
        for (auto& more : udp.take()) got.push_back(std::move(more));
        return got;
    }
    uint16_t port = 0;
};

TEST_F(ProbeAnswer, TheSameTwentyBytesComeBackFromTheGamePort) {
    Udp service;
    auto question = probe(0x40);
    service.send_to(port, question);
    auto got = answers(service);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], question);
}

TEST_F(ProbeAnswer, NearMissesAreNotProbesAndGetNoAnswer) {
    Udp service;
    auto good = probe(1);
    std::vector<uint8_t> short_one(good.begin(), good.end() - 1);
    std::vector<uint8_t> long_one = good;
    long_one.push_back(0);
    std::vector<uint8_t> other_magic = good;
    other_magic[3] = '2';
    for (auto& d : {short_one, long_one, other_magic}) service.send_to(port, d);
    // The good probe last: once it is answered, the others have been read.
    service.send_to(port, good);
    auto got = answers(service);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], good);
}

TEST_F(ProbeAnswer, AFloodFromOneSenderGetsAFewAnswersAndAnotherSenderStillGetsItsOwn) {
    Udp flood, service;
    for (int i = 0; i < 50; ++i) flood.send_to(port, probe(uint8_t(i)));
    auto flooded = answers(flood);
    EXPECT_GE(flooded.size(), 1u);
    EXPECT_LE(flooded.size(), size_t(net::kProbeAnswersPerSecond));

    service.send_to(port, probe(0x77));
    auto got = answers(service);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], probe(0x77));
}

// The port a room is created with is held, and answers, while the service creates the room
// (and probes it); then hosting binds the same port.
TEST(HeldPort, AnswersProbesUntilReleasedAndThenHostingBindsIt) {
    ASSERT_TRUE(net::enet_ready());
    net::HeldPort held;
    uint16_t port = held.hold("127.0.0.1");
    ASSERT_NE(port, 0);
    Udp service;
    service.send_to(port, {1, 2, 3});  // not a probe: dropped
    service.send_to(port, probe(0x21));
    std::vector<std::vector<uint8_t>> got;
    for (int i = 0; i < 100 && got.empty(); ++i) {
        held.answer_probes();
        usleep(10000);
        got = service.take();
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], probe(0x21));

    held.release();
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    ENetHost* host = net::create_host(&a, 4);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->address.port, port);
    enet_host_destroy(host);
}

}  // namespace
