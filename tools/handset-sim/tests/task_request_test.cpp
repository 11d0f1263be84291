/*
 * Checks what TaskRequest reports, and how long it takes, when a handset answers late, refuses,
 * stays silent or has a stranger answer in its place. The two constructor numbers work as seconds
 * per attempt and number of attempts, and the timing bounds follow from them. The request runs on
 * the test's own thread against a HandsetSimulator told how to misbehave, whose counters show what
 * arrived; the last test plays the handset with plain sockets instead.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "LoopbackNet.h"
#include "comm/TaskRequest.h"
#include "handsetsim/HandsetSimulator.h"

using comm::kDirectoryExchangeTask;
using comm::kHandsetDiscoveryPort;
using comm::TaskRequest;
using comm::TaskRequestAborted;
using comm::TaskRequestAdapterNotFound;
using comm::TaskRequestNoReply;
using comm::TaskRequestOK;
using comm::TaskRequestServiceUnsupported;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(TaskRequest, AnsweredOnTheSecondAttempt) {
    LoopbackNet net;
    auto config = net.config(1, "00:01:3e:00:00:01");
    // One request goes unanswered, so the reply comes on the second attempt, after about 1 s; the
    // 900 ms bound leaves room for timer slack. The ignored request is counted too, hence the 2
    // below.
    config.misbehave.ignoreTaskRequests = 1;
    handsetsim::HandsetSimulator handset(config);
    TaskRequest request(1, 3);
    std::uint16_t port = 0;
    const auto start = Clock::now();
    EXPECT_EQ(request.request(config.ip, kDirectoryExchangeTask, port), TaskRequestOK);
    EXPECT_GE(Clock::now() - start, 900ms) << "the first attempt waited out its second";
    EXPECT_NE(port, 0);
    EXPECT_EQ(port, handset.servicePort());
    EXPECT_EQ(handset.counters().taskRequests, 2);
}

TEST(TaskRequest, RefusalCodesArriveAsTheyAre) {
    LoopbackNet net;
    for (int code : {1, 2, 3}) {
        auto config = net.config(1, "00:01:3e:00:00:01");
        config.misbehave.refuseTask = code;
        handsetsim::HandsetSimulator handset(config);
        TaskRequest request(2, 1);
        // Starts away from 0, so the check below shows that a refusal overwrites the port. An
        // aborted request leaves it as it was.
        std::uint16_t port = 4242;
        EXPECT_EQ(request.request(config.ip, kDirectoryExchangeTask, port), code);
        EXPECT_EQ(port, 0) << "the port the state held";
    }
    handsetsim::HandsetSimulator handset(net.config(1, "00:01:3e:00:00:01"));
    TaskRequest request(2, 1);
    std::uint16_t port = 0;
    // This handset has no refusal set: task number 5 by itself brings the unsupported result.
    EXPECT_EQ(request.request(net.handset(1), 5, port), TaskRequestServiceUnsupported);
}

TEST(TaskRequest, AbortFromAnotherThreadEndsTheWaitAtOnce) {
    LoopbackNet net;
    auto config = net.config(1, "00:01:3e:00:00:01");
    config.misbehave.ignoreTaskRequests = 1000;
    handsetsim::HandsetSimulator handset(config);
    // Left alone, this would wait for 3 attempts of 10 s, as the handset ignores the first 1000
    // requests. A return within 3 s therefore shows that the abort cut the wait short.
    TaskRequest request(10, 3);
    // An abort while no request runs has no effect, so the aborter waits
    // until the handset has the request: the request takes answers (and
    // aborts) from before its first send, so it runs then.
    std::thread aborter([&] {
        while (handset.counters().taskRequests == 0) std::this_thread::sleep_for(1ms);
        request.abort();
    });
    std::uint16_t port = 4242;
    const auto start = Clock::now();
    EXPECT_EQ(request.request(config.ip, kDirectoryExchangeTask, port), TaskRequestAborted);
    EXPECT_LT(Clock::now() - start, 3s);
    EXPECT_EQ(port, 4242);
    aborter.join();
    request.abort();  // idle: no effect on the next request
}

TEST(TaskRequest, NoAnswerAndNoAdapterAndNoAttempts) {
    LoopbackNet net;
    auto config = net.config(1, "00:01:3e:00:00:01");
    config.misbehave.silent = true;
    handsetsim::HandsetSimulator handset(config);
    std::uint16_t port = 0;
    const auto start = Clock::now();
    EXPECT_EQ(TaskRequest(1, 2).request(config.ip, kDirectoryExchangeTask, port), TaskRequestNoReply);
    // Two attempts of 1 s each make about 2 s, less some slack.
    EXPECT_GE(Clock::now() - start, 1800ms);
    EXPECT_EQ(handset.counters().taskRequests, 0) << "silent: not even counted";
    EXPECT_EQ(TaskRequest(1, 1).request("128.0.0.1", kDirectoryExchangeTask, port), TaskRequestAdapterNotFound);
    EXPECT_EQ(TaskRequest(1, 0).request(config.ip, kDirectoryExchangeTask, port), TaskRequestNoReply);
}

TEST(TaskRequest, AnswerFromAnotherAddressIsIgnored) {
    LoopbackNet net;
    auto udp = [](const std::string& ip, std::uint16_t port) {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    };
    const int handsetSocket = udp(net.handset(1), kHandsetDiscoveryPort);
    // Port 0 lets the system pick a free port; this socket only sends.
    const int strangerSocket = udp(net.handset(2), 0);
    // Answers every request with port 8080, first from a stranger's address,
    // then from the handset's own.
    std::thread responder([&] {
        // The last two bytes are the port, high byte first: 0x1F * 256 + 0x90 = 7936 + 144 = 8080.
        const std::uint8_t reply[] = {0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 0, 0x1F, 0x90};
        for (int fd : {strangerSocket, handsetSocket}) {
            std::uint8_t bytes[64];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            // Both rounds receive on the handset's socket, where the requests go; only the socket
            // that replies changes.
            if (::recvfrom(handsetSocket, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&from), &length) < 0)
                return;
            ::sendto(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
        }
    });
    TaskRequest request(1, 2);
    std::uint16_t port = 0;
    const auto start = Clock::now();
    EXPECT_EQ(request.request(net.handset(1), kDirectoryExchangeTask, port), TaskRequestOK);
    EXPECT_GE(Clock::now() - start, 900ms) << "the stranger's answer did not end the first attempt";
    EXPECT_EQ(port, 8080);
    // Joined before the sockets are closed, since the thread uses both.
    responder.join();
    ::close(handsetSocket);
    ::close(strangerSocket);
}

}  // namespace
