// The script's text queues: oldest first, safe between threads.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "utils/json/robot_queue.h"

TEST(RobotQueue, OldestFirstAndEmptyTextWhenEmpty) {
  RobotQueue queue;
  // An empty queue returns empty text, and so does a queued "". Only getSize tells the two apart.
  EXPECT_EQ(queue.getString(), "");
  queue.insertString("a");
  queue.insertString("");
  queue.insertString("c");
  EXPECT_EQ(queue.getSize(), 3);
  EXPECT_EQ(queue.getString(), "a");
  EXPECT_EQ(queue.getString(), "");
  EXPECT_EQ(queue.getString(), "c");
  EXPECT_EQ(queue.getSize(), 0);
  queue.insertString("x");
  queue.clear();
  EXPECT_EQ(queue.getSize(), 0);
  EXPECT_EQ(queue.getString(), "");
}

TEST(RobotQueue, KeepsEachProducersOrderUnderConcurrency) {
  RobotQueue queue;
  constexpr int kProducers = 4;
  constexpr int kTexts = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&queue, p] {
      // Each text is "producer:index", so the consumer can recover who sent it and in what order.
      for (int i = 0; i < kTexts; ++i) queue.insertString(std::to_string(p) + ":" + std::to_string(i));
    });
  }
  // A consumer takes texts while the producers run.
  std::vector<int> next(kProducers, 0);
  int taken = 0;
  bool ordered = true;
  while (taken < kProducers * kTexts) {
    const std::string text = queue.getString();
    // Producers never queue empty text, so empty here means nothing is queued yet; yield and try
    // again.
    if (text.empty()) {
      std::this_thread::yield();
      continue;
    }
    const int producer = std::stoi(text.substr(0, text.find(':')));
    const int index = std::stoi(text.substr(text.find(':') + 1));
    // Each producer's indices must arrive rising by exactly one. Any gap or reordering clears
    // ordered.
    if (index != next[producer]) ordered = false;
    next[producer] = index + 1;
    ++taken;
  }
  for (auto& t : producers) t.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(queue.getSize(), 0);
  // Every producer's counter reaching kTexts shows that no text was lost.
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(next[p], kTexts);
}
