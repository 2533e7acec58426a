/*
 * Stands in for the network in upload tests. RoundTrip records the request, drains its streamed
 * body through a buffer of the configured size and answers with the configured status and text.
 * The two helpers then work on what was recorded: BoundaryOf takes the boundary out of the
 * Content-Type value, and ParseMultipart uses it to cut the body back into parts that a test can
 * compare.
 */
#include "upload/fake_storage.hpp"

#include <gtest/gtest.h>

namespace shelvora::upload::testing {

core::Result<http::Response> FakeStorage::RoundTrip(http::Request& request) {
    ++requests;
    method = request.method;
    url = request.url;
    headers = request.headers;
    declaredLength = request.body.length;
    std::vector<char> buffer(bufferSize);
    for (int send = 0; send < sends; ++send) {
        // Clearing here leaves only the last pass in the body, and asking for a new producer on
        // each pass makes a replay start from the first byte.
        body.clear();
        std::uint64_t sent = 0;
        if (request.body.kind == http::Body::Kind::Stream) {
            auto producer = request.body.stream();
            if (!producer)
                return core::Fail(producer.error());
            for (;;) {
                auto n = (*producer)(buffer.data(), buffer.size());
                if (!n)
                    return core::Fail(n.error());
                if (*n == 0)
                    break;
                EXPECT_LE(*n, buffer.size());
                largestChunk = std::max(largestChunk, *n);
                sent += *n;
                std::string_view chunk(buffer.data(), *n);
                if (consume)
                    consume(chunk);
                else
                    body.append(chunk);
            }
        }
        // A producer error returns before this point, so only passes that ran to their end are
        // counted.
        bytesSent.push_back(sent);
    }
    http::Response response;
    response.status = status;
    if (request.sink) {
        // Deliver in small pieces, as a network read would.
        for (std::size_t i = 0; i < answer.size(); i += 1000) {
            // substr clamps the count, so an answer of 2500 bytes arrives as 1000, 1000 and 500.
            if (auto st = request.sink(std::string_view(answer).substr(i, 1000)); !st)
                return core::Fail(st.error());
        }
    } else {
        response.body = answer;
    }
    return response;
}

std::string BoundaryOf(const std::string& contentType) {
    const std::string prefix = "multipart/form-data; boundary=";
    EXPECT_TRUE(contentType.starts_with(prefix)) << contentType;
    return contentType.substr(prefix.size());
}

std::vector<FormPart> ParseMultipart(const std::string& body, const std::string& boundary) {
    std::vector<FormPart> parts;
    const std::string first = "--" + boundary + "\r\n";
    // The CRLF before a boundary belongs to the delimiter, not to the content, so content that
    // ends in its own newline comes back whole.
    const std::string between = "\r\n--" + boundary + "\r\n";
    const std::string closing = "\r\n--" + boundary + "--\r\n";
    if (!body.starts_with(first) || !body.ends_with(closing)) {
        ADD_FAILURE() << "body is not framed by the boundary";
        return parts;
    }
    std::size_t pos = first.size();
    const std::size_t end = body.size() - closing.size();
    for (;;) {
        std::size_t next = body.find(between, pos);
        // With no further delimiter before the closing one, the part runs up to the closing line
        // and is the last.
        std::size_t stop = next == std::string::npos || next > end ? end : next;
        std::string raw = body.substr(pos, stop - pos);
        // The first blank line ends the headers; later ones belong to the content.
        std::size_t blank = raw.find("\r\n\r\n");
        if (blank == std::string::npos) {
            ADD_FAILURE() << "part without a header block";
            return parts;
        }
        FormPart part;
        std::string head = raw.substr(0, blank);
        for (std::size_t at = 0; at <= head.size();) {
            std::size_t eol = head.find("\r\n", at);
            std::string line = head.substr(at, eol == std::string::npos ? eol : eol - at);
            std::size_t colon = line.find(": ");
            if (colon == std::string::npos) {
                ADD_FAILURE() << "bad part header line: " << line;
                return parts;
            }
            part.headers[line.substr(0, colon)] = line.substr(colon + 2);
            if (eol == std::string::npos)
                break;
            at = eol + 2;
        }
        part.content = raw.substr(blank + 4);
        parts.push_back(std::move(part));
        if (stop == end)
            return parts;
        pos = stop + between.size();
    }
}

}  // namespace shelvora::upload::testing
