/*
 * Checks the writer that puts one compact JSON record on each line. WritePage drops whitespace
 * between tokens but keeps numbers and string escapes as they arrived, and it flushes once at the
 * end of a page. Finish takes a footer but writes nothing, so the stream holds records only.
 */
#include "output/ndjson.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "output/footer_fixture.hpp"

namespace shelvora::output {
namespace {

using testing::footerOf;

TEST(NDJSON, OneCompactLinePerRecordKeepingOrderEscapesAndNumbers) {
    std::ostringstream out;
    NDJSON writer(out);
    const std::vector<std::string> first = {
        "  {\n  \"z\" : 1.50e3 ,\n  \"a\" : \"caf\\u00e9 \\\"q\\\" \\/ </\" ,\n"
        "  \"n\" : [ 1 , { } , [ ] , null ]\n}\n",
    };
    const std::vector<std::string> second = {R"({"id":2,"title":"Ünï"})", "[ ]", "\"x\""};
    ASSERT_TRUE(writer.WritePage(first));
    ASSERT_TRUE(writer.WritePage(second));
    ASSERT_TRUE(writer.Finish(footerOf("all browse interrupted")));
    EXPECT_EQ(out.str(),
              "{\"z\":1.50e3,\"a\":\"caf\\u00e9 \\\"q\\\" \\/ </\",\"n\":[1,{},[],null]}\n"
              "{\"id\":2,\"title\":\"Ünï\"}\n"
              "[]\n"
              "\"x\"\n");
}

TEST(NDJSON, ForATerminalEscapesC1AndBidiControls) {
    // A hex escape swallows every hex digit after it, so the literal is split before the "b";
    // joined, it would read \x9bb.
    const std::vector<std::string_view> records = {
        "{\"t\":\"a\xc2\x9b"
        "b\"}",
        "{\"t\":\"\xe2\x80\xae"
        "x\"}"};
    // Compact pages are otherwise copied without a scan; the terminal still gets escapes.
    for (bool compact : {true, false}) {
        std::ostringstream piped, terminal;
        ASSERT_TRUE(NDJSON(piped).WritePage(RecordPage(records, compact)));
        ASSERT_TRUE(NDJSON(terminal, JSONReader::Terminal).WritePage(RecordPage(records, compact)));
        EXPECT_EQ(piped.str(),
                  "{\"t\":\"a\xc2\x9b"
                  "b\"}\n{\"t\":\"\xe2\x80\xae"
                  "x\"}\n");
        EXPECT_EQ(terminal.str(), "{\"t\":\"a\\u009bb\"}\n{\"t\":\"\\u202ex\"}\n");
    }
}

// Each flush is a system call on a pipe; a page of a hundred records must not cost a hundred.
TEST(NDJSON, FlushesOncePerPage) {
    // Flushing an ostream ends in the buffer's sync, so syncs counts the flushes that reach it.
    struct countingBuf : std::stringbuf {
        int syncs = 0;
        int sync() override {
            ++syncs;
            return std::stringbuf::sync();
        }
    } buf;
    std::ostream out(&buf);
    NDJSON writer(out);
    const std::vector<std::string> page(100, R"({"id":1})");
    ASSERT_TRUE(writer.WritePage(page));
    ASSERT_TRUE(writer.WritePage(page));
    EXPECT_EQ(buf.syncs, 2);
    const std::string text = buf.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200);
}

TEST(NDJSON, InvalidRecordFailsAfterTheEarlierOnesAndFinishWritesNothing) {
    std::ostringstream out;
    NDJSON writer(out);
    const std::vector<std::string> page = {R"({"id":1})", R"({"id":)", R"({"id":3})"};
    auto st = writer.WritePage(page);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().text().starts_with("render ndjson: ")) << st.error().text();
    // Finish still succeeds after the failed page, and the third record has not been written.
    ASSERT_TRUE(writer.Finish({}));
    EXPECT_EQ(out.str(), "{\"id\":1}\n");
}

}  // namespace
}  // namespace shelvora::output
