/*
 * Eight threads queue messages, half as text and half as ready-made tables, while the main thread
 * dispatches. The lists filled by the handler must then show nothing lost or doubled and each
 * producer's numbers in order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "oxulib/messages/zmsg.h"

namespace {

constexpr int kProducers = 8;
constexpr int kPerProducer = 10000;

std::vector<std::vector<int>> arrived(kProducers);

// Handlers run inside zMsgDispatch, which only the main thread calls here, so the vectors need no
// lock.
void collect(ZHashTable* msg) { arrived[msg->getI("p")].push_back(msg->getI("n")); }
ZMsgRegister registerCollect("ConcurrentCollect", collect);

TEST(ZMsgConcurrency, ProducersWhileTheMainThreadDispatches) {
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([p, &done] {
            for (int n = 0; n < kPerProducer; ++n) {
                if (n % 2 == 0) {
                    zMsgQueue("type=ConcurrentCollect p=%d n=%d", p, n);
                } else {
                    auto* msg = new ZHashTable(64);
                    msg->putS("type", "ConcurrentCollect");
                    msg->putI("p", p);
                    msg->putI("n", n);
                    zMsgQueue(msg);
                }
            }
            done.fetch_add(1);
        });
    }
    while (done.load() < kProducers) zMsgDispatch(1.0);
    for (auto& t : producers) t.join();
    // A producer may queue its last messages after the loop's final pass and before that pass's
    // count is read; this pass takes them.
    zMsgDispatch(1.0);
    EXPECT_EQ(zMsgQueueDepth(), 0);
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(static_cast<int>(arrived[p].size()), kPerProducer) << p;
        for (int n = 0; n < kPerProducer; ++n) ASSERT_EQ(arrived[p][n], n) << p;
    }
}

}  // namespace
