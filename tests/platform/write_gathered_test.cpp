/*
 * Sends lists of pieces through a real pipe and compares what comes out with their plain
 * concatenation, then checks that a failed write returns the errno value. The reader must be
 * running before the write starts, since a list larger than the pipe's buffer would otherwise
 * block the writer forever.
 */
#include "platform/write_gathered.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.hpp"
#include "platform/read_all.hpp"

namespace shelvora::platform {
namespace {

// Writes `pieces` into a pipe while another thread drains it; returns what came out.
std::string throughPipe(const std::vector<std::string_view>& pieces) {
    int fds[2] = {-1, -1};
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    auto drained = std::async(std::launch::async, [reader = fds[0]] {
        auto all = ReadAll(reader, "pipe", core::Context::Background());
        ::close(reader);
        return all ? *all : "read failed: " + all.error().text();
    });
    // The write end is closed before get(), because the reader finishes only at end of file and
    // waiting first would deadlock.
    EXPECT_EQ(WriteGathered(fds[1], pieces), 0);
    ::close(fds[1]);
    return drained.get();
}

TEST(WriteGathered, WritesEveryPieceInOrder) {
    const std::string large(1 << 20, 'x');
    std::vector<std::string> numbers;
    for (int i = 0; i < 3 * IOV_MAX; ++i)
        numbers.push_back(std::to_string(i));
    std::vector<std::string_view> many;
    for (const auto& n : numbers) {
        many.push_back(n);
        // Empty pieces are mixed in among the others: "7" is followed by a newline, "10" by an
        // empty view.
        many.emplace_back(n.size() % 2 == 0 ? "" : "\n");
    }
    std::vector<std::string_view> mixed = many;
    // Index IOV_MAX - 1 makes the 1 MiB piece the last of the first IOV_MAX pieces.
    mixed.insert(mixed.begin() + IOV_MAX - 1, large);

    struct Case {
        const char* name;
        std::vector<std::string_view> pieces;
    };
    const std::vector<Case> cases = {
        {"nothing", {}},
        {"empty pieces only", {"", "", ""}},
        {"a few", {"{\"id\":1}", "\n", "{\"id\":2}", "\n"}},
        {"more pieces than one call takes", many},
        {"a piece larger than the pipe across a batch boundary", mixed},
    };
    for (const auto& c : cases) {
        std::string want;
        for (auto piece : c.pieces)
            want += piece;
        EXPECT_EQ(throughPipe(c.pieces), want) << c.name;
    }
}

TEST(WriteGathered, ReportsTheSystemsReason) {
    const std::vector<std::string_view> pieces = {"text"};
    EXPECT_EQ(WriteGathered(-1, pieces), EBADF);
}

}  // namespace
}  // namespace shelvora::platform
