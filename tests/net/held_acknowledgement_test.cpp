// Our sockets under ENet hold a datagram of acknowledgements alone for a moment and put it in
// the next datagram to the same peer: the acknowledgements still reach the sender (nothing is
// resent), a datagram leaves once, and none waits for ever (the wait runs out; a host that goes
// sends what it holds, a disconnect's answer say).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/datagram_socket.h"
#include "platform/net/enet_setup.h"

namespace {

// A host of ours on 127.0.0.1 and a client of ours connected to it, serviced by the test.
class HeldAcknowledgement : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(net::enet_ready());
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        server = net::create_host(&a, 4);
        client = net::create_host(nullptr, 1);
        ASSERT_TRUE(server && client);
        ENetAddress to{};
        ASSERT_EQ(enet_socket_get_address(server->socket, &to), 0);
        enet_address_set_host_ip(&to, "127.0.0.1");
        to_server = enet_host_connect(client, &to, net::kChannelCount, 0);
        ASSERT_NE(to_server, nullptr);
        for (int i = 0; i < 400 && !(to_client && to_server->state == ENET_PEER_STATE_CONNECTED); ++i) {
            service(server);
            service(client);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_NE(to_client, nullptr);
        ASSERT_EQ(to_server->state, ENET_PEER_STATE_CONNECTED);
        // No keep-alive pings in the few seconds a test takes: each datagram is the test's own.
        enet_peer_ping_interval(to_server, 60000);
        enet_peer_ping_interval(to_client, 60000);
        settle();
    }
    void TearDown() override {
        if (client) enet_host_destroy(client);
        if (server) enet_host_destroy(server);
    }

    // Reads what came (ENet acknowledges it at once) and takes in the events.
    void service(ENetHost* h) {
        ENetEvent e;
        for (int i = 0; i < 1000 && enet_host_service(h, &e, 0) > 0; ++i) {
            if (e.type == ENET_EVENT_TYPE_CONNECT && h == server) to_client = e.peer;
            if (e.type == ENET_EVENT_TYPE_DISCONNECT) ++(h == server ? server_disconnects : client_disconnects);
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                if (h == server)
                    received.emplace_back(reinterpret_cast<const char*>(e.packet->data), e.packet->dataLength);
                enet_packet_destroy(e.packet);
            }
        }
    }
    // Both sides have sent all they hold and acknowledged all they got.
    void settle() {
        for (int i = 0; i < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
            service(server);
            service(client);
        }
        received.clear();
    }
    // The server sends a reliable packet; the client reads it and acknowledges it.
    void server_sends_and_client_reads() {
        uint64_t got0 = net::wire_count(client->socket).datagrams_received;
        enet_peer_send(to_client, net::kReliableChannel, enet_packet_create("state", 5, ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(server);
        for (int i = 0; i < 500 && net::wire_count(client->socket).datagrams_received == got0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            service(client);
        }
    }
    // The server has its packet acknowledged, after reading for a moment.
    bool server_acknowledged() {
        for (int i = 0; i < 200 && !enet_list_empty(&to_client->sentReliableCommands); ++i) {
            service(server);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return enet_list_empty(&to_client->sentReliableCommands);
    }

    ENetHost* server = nullptr;
    ENetHost* client = nullptr;
    ENetPeer* to_server = nullptr;
    ENetPeer* to_client = nullptr;
    std::vector<std::string> received;
    int server_disconnects = 0, client_disconnects = 0;
};

// The acknowledgement rides in what the client sends next, unreliable or reliable (the second
// with ENet's longer header), however long the client takes to send it.
TEST_F(HeldAcknowledgement, RidesInTheNextDatagramAndStillReachesTheSender) {
    for (uint32_t flags : {0u, uint32_t(ENET_PACKET_FLAG_RELIABLE)}) {
        SCOPED_TRACE(flags ? "reliable" : "unreliable");
        uint64_t sent0 = net::wire_count(client->socket).datagrams_sent;
        server_sends_and_client_reads();
        EXPECT_EQ(net::wire_count(client->socket).datagrams_sent, sent0) << "the acknowledgement waits";
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // longer than it waits: no read, so it still does
        uint8_t channel = flags ? net::kReliableChannel : net::kTransformChannel;
        enet_peer_send(to_server, channel, enet_packet_create("pose", 4, flags));
        enet_host_flush(client);
        EXPECT_EQ(net::wire_count(client->socket).datagrams_sent, sent0 + 1) << "one datagram for both";
        EXPECT_TRUE(server_acknowledged());
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0], "pose");
        settle();
    }
}

// With nothing to send, the acknowledgement goes alone at the first read after its wait.
TEST_F(HeldAcknowledgement, GoesAloneOnceItsWaitRunsOut) {
    uint64_t sent0 = net::wire_count(client->socket).datagrams_sent;
    server_sends_and_client_reads();
    EXPECT_EQ(net::wire_count(client->socket).datagrams_sent, sent0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    service(client);
    EXPECT_EQ(net::wire_count(client->socket).datagrams_sent, sent0 + 1);
    EXPECT_TRUE(server_acknowledged());
}

// A client told to disconnect acknowledges and closes its host at once: the host it leaves
// hears the answer and lets the peer go, instead of waiting for its timeout.
TEST_F(HeldAcknowledgement, AHostThatGoesSendsWhatItHolds) {
    enet_peer_disconnect(to_client, 0);
    enet_host_flush(server);
    for (int i = 0; i < 500 && client_disconnects == 0; ++i) {
        service(client);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(client_disconnects, 1);
    enet_host_destroy(client);
    client = nullptr;
    for (int i = 0; i < 500 && server_disconnects == 0; ++i) {  // ENet's own timeout is seconds
        service(server);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(server_disconnects, 1);
}

}  // namespace
