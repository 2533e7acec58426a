/*
 * Streams a multipart form as a series of buffer fills: the head text, the file's bytes, then the
 * tail text. The factory opens the file and gives each body its own writer, while the framing text
 * is shared between them and never changed. A writer only moves forward through its phases, and
 * each fill resumes where the last one stopped. The file's real length is checked against the
 * announced one before the tail goes out.
 */
#include "upload/body_stream.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace shelvora::upload {
namespace {

class bodyWriter {
  public:
    bodyWriter(std::shared_ptr<const FormFraming> framing, http::BodyProducer file,
               std::uint64_t fileSize, core::Context ctx)
        : framing_(std::move(framing)),
          file_(std::move(file)),
          fileSize_(fileSize),
          ctx_(std::move(ctx)) {}

    // Packs as many phases into one buffer as fit. With a head of 6 bytes, a file of 10, a tail of
    // 4 and a capacity of 8, and a file that fills its requests, the calls return 8 (head and 2
    // file bytes), 8, 4 (the tail) and then 0, which marks the end.
    core::Result<std::size_t> fill(char* buffer, std::size_t capacity) {
        // Checked here too, so an abandoned upload stops reading the file at once.
        if (auto err = ctx_.err())
            return core::Fail(*err);
        std::size_t written = 0;
        // A step may return 0 just because the phase changed, so the loop waits for Done or a full
        // buffer; stopping on 0 would look like the end of the body.
        while (written < capacity && phase_ != Phase::Done) {
            auto n = step(buffer + written, capacity - written);
            if (!n)
                return n;
            written += *n;
        }
        return written;
    }

  private:
    enum class Phase { Head, File, Tail, Done };

    core::Result<std::size_t> step(char* buffer, std::size_t capacity) {
        switch (phase_) {
            case Phase::Head:
                return copyText(framing_->head, buffer, capacity, Phase::File);
            case Phase::File:
                return readFile(buffer, capacity);
            case Phase::Tail:
                return copyText(framing_->tail, buffer, capacity, Phase::Done);
            case Phase::Done:
                break;
        }
        return std::size_t{0};
    }

    // Copies what fits and keeps the position in offset_. Head and tail share that field, so it
    // must go back to 0 before the next phase starts.
    std::size_t copyText(const std::string& text, char* buffer, std::size_t capacity, Phase next) {
        std::size_t n = std::min(capacity, text.size() - offset_);
        std::copy_n(text.data() + offset_, n, buffer);
        offset_ += n;
        if (offset_ == text.size()) {
            offset_ = 0;
            phase_ = next;
        }
        return n;
    }

    core::Result<std::size_t> readFile(char* buffer, std::size_t capacity) {
        std::uint64_t left = fileSize_ - fileRead_;
        if (left == 0) {
            // The announced length is only true if the file really ends here.
            char probe = 0;
            auto extra = file_(&probe, 1);
            if (!extra)
                return extra;
            if (*extra != 0)
                return core::Fail(
                    fmt::format("file is larger than its size of {} bytes when "
                                "the upload started",
                                fileSize_));
            phase_ = Phase::Tail;
            return std::size_t{0};
        }
        // The minimum is taken in 64 bits, so a large remainder is not truncated where size_t is
        // narrower; the result never exceeds capacity, which makes the cast lossless.
        auto n = file_(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(capacity, left)));
        if (!n)
            return n;
        if (*n == 0)
            return core::Fail(fmt::format("file ended after {} of {} bytes", fileRead_, fileSize_));
        fileRead_ += *n;
        return n;
    }

    std::shared_ptr<const FormFraming> framing_;
    http::BodyProducer file_;
    std::uint64_t fileSize_;
    core::Context ctx_;
    Phase phase_ = Phase::Head;
    std::size_t offset_ = 0;
    std::uint64_t fileRead_ = 0;
};

}  // namespace

http::BodyFactory MultipartBody(std::shared_ptr<const FormFraming> framing, http::BodyFactory file,
                                std::uint64_t fileSize, core::Context ctx) {
    return [framing = std::move(framing), file = std::move(file), fileSize,
            ctx = std::move(ctx)]() -> core::Result<http::BodyProducer> {
        auto reader = file();
        if (!reader)
            return core::Fail(reader.error());
        // The writer is held by shared_ptr, so copies of the producer continue one common position
        // instead of each starting over.
        auto writer = std::make_shared<bodyWriter>(framing, std::move(*reader), fileSize, ctx);
        return http::BodyProducer([writer](char* buffer, std::size_t capacity) {
            return writer->fill(buffer, capacity);
        });
    };
}

}  // namespace shelvora::upload
