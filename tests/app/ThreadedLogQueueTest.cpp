// The queue between workers and the message thread, under several writers at once (TSan leg).

#include "app/LogLineQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

constexpr int kWriters = 4;
constexpr int kLinesPerWriter = 3000;
constexpr int kGroupSize = 3; // every tenth push is a group that must stay together

} // namespace

TEST(ThreadedLogQueue, EachWritersLinesComeOutInOrderAndGroupsStayWhole)
{
    LogLineQueue queue;
    std::atomic<int> writersDone { 0 };
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&queue, &writersDone, w] {
            for (int i = 0; i < kLinesPerWriter;)
            {
                if (i % 10 == 0 && i + kGroupSize <= kLinesPerWriter)
                {
                    std::vector<juce::String> group;
                    for (int g = 0; g < kGroupSize; ++g, ++i)
                        group.push_back(juce::String(w) + " " + juce::String(i) + " g");
                    EXPECT_TRUE(queue.push(std::move(group)));
                }
                else
                    EXPECT_TRUE(queue.push(juce::String(w) + " " + juce::String(i++)));
            }
            ++writersDone;
        });

    // The reader drains while the writers write, as the message thread does once per frame.
    juce::StringArray all;
    while (writersDone.load() < kWriters || !queue.isEmpty())
        all.addArray(queue.take());
    for (std::thread& writer : writers)
        writer.join();
    all.addArray(queue.take());

    ASSERT_EQ(all.size(), kWriters * kLinesPerWriter);
    std::vector<int> next(kWriters, 0);
    for (int index = 0; index < all.size(); ++index)
    {
        const juce::StringArray parts = juce::StringArray::fromTokens(all[index], " ", "");
        const int writer = parts[0].getIntValue();
        const int line = parts[1].getIntValue();
        ASSERT_EQ(line, next[size_t(writer)]) << all[index];
        ++next[size_t(writer)];
        // A group's lines follow each other with nothing of another writer between them.
        if (parts.size() == 3 && line % 10 < kGroupSize - 1)
        {
            ASSERT_EQ(all[index + 1], juce::String(writer) + " " + juce::String(line + 1) + " g");
        }
    }
}

TEST(ThreadedLogQueue, ClosingDropsWhatIsQueuedAndRefusesMore)
{
    LogLineQueue queue;
    ASSERT_TRUE(queue.push("kept until closed"));
    std::thread writer([&queue] {
        for (int i = 0; i < 1000; ++i)
            queue.push("line " + juce::String(i));
    });
    queue.close();
    writer.join();
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_FALSE(queue.push("late"));
    EXPECT_FALSE(queue.push(std::vector<juce::String> { "late", "group" }));
    EXPECT_TRUE(queue.take().isEmpty());
}
