/*
 * Streams bytes into a temporary file, hashes them on the way and moves the result into place with
 * one rename. The calls run create, write as often as needed, close, then publish; without close,
 * up to one byte less than kStreamChunk could still wait in gathered_ when the file is renamed.
 */
#include "backup/pending_file.hpp"

namespace shelvora::backup {

// file_ is declared before tempPath_ in the class, so it already holds the moved pointer when its
// path is read.
pendingFile::pendingFile(platform::FileSystem& fs, std::unique_ptr<platform::WritableFile> file,
                         platform::Digests::With digests)
    : fs_(&fs), file_(std::move(file)), tempPath_(file_->path()), digests_(digests) {}

core::Result<pendingFile> pendingFile::create(platform::FileSystem& fs, const std::string& dir,
                                              std::string_view prefix,
                                              platform::Digests::With digests) {
    auto file = fs.createTemp(dir, prefix, "");
    if (!file)
        return core::Fail(file.error());
    return pendingFile(fs, std::move(*file), digests);
}

pendingFile::~pendingFile() {
    // A moved-from object has a null file_, which leaves the temporary to its new owner.
    if (!file_ || published_)
        return;
    file_.reset();
    (void)fs_->remove(tempPath_);
}

core::Status pendingFile::write(std::string_view bytes) {
    digests_.update(bytes);
    // A large piece may skip the buffer when nothing is gathered; otherwise it would reach the
    // file ahead of earlier bytes.
    if (gathered_.empty() && bytes.size() >= kStreamChunk)
        return file_->write(bytes);
    gathered_.append(bytes);
    if (gathered_.size() >= kStreamChunk)
        return flush();
    return {};
}

core::Status pendingFile::flush() {
    auto written = file_->write(gathered_);
    gathered_.clear();
    return written;
}

core::Status pendingFile::close() {
    auto flushed = flush();
    auto closed = file_->close();
    // The file is closed even after a failed flush, and the flush error wins.
    return flushed ? closed : flushed;
}

core::Status pendingFile::publish(const std::string& destination) {
    if (auto renamed = fs_->rename(tempPath_, destination); !renamed)
        return renamed;
    published_ = true;
    return {};
}

}  // namespace shelvora::backup
