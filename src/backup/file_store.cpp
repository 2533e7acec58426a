/*
 * Obtains one snapshot file, by download or by copy from a local source, and reports its size and
 * digests as a Transfer. Both routes write a pendingFile, close it and then publish it, so nothing
 * is put under the destination name before the bytes are complete. Download repeats tryDownload,
 * which decides for each failure whether another attempt is worthwhile. CopyVerified compares
 * digest and size between close and publish. The hashing helpers read through the same chunk loop
 * as the copy.
 */
#include "backup/file_store.hpp"

#include <optional>

#include <fmt/format.h>

#include "backup/pending_file.hpp"
#include "client/redirect.hpp"
#include "http/url.hpp"

namespace shelvora::backup {

namespace {

// The method as an operation name ("Get"), the way transfer failures are reported.
constexpr std::string_view kOperation = "Get";

// Receives the answer's body: creates the temporary on the first bytes, so an answer that
// fails before any body leaves no file to clean up.
struct bodyReceiver {
    platform::FileSystem& fs;
    std::string dir;
    // Belongs to a single attempt: tryDownload builds a new receiver each time, so a retry never
    // appends to the bytes of the attempt before it.
    std::optional<pendingFile> file;
    // A temporary that cannot be created will not be creatable on a second attempt either.
    bool createFailed = false;

    // The temporary, created on first use.
    core::Result<pendingFile*> open() {
        if (file)
            return &*file;
        // Both digests are asked for because tryDownload returns both; CopyVerified needs only
        // SHA-256, as its MD5 is handed in.
        auto created = pendingFile::create(fs, dir, ".dl-", platform::Digests::With::SHA256AndMD5);
        if (!created) {
            createFailed = true;
            return core::Fail(created.error());
        }
        // The pointer aims into the optional, which is filled at most once, so it stays valid as
        // long as the receiver is neither moved nor destroyed.
        return &file.emplace(std::move(*created));
    }
    core::Status receive(std::string_view chunk) {
        auto opened = open();
        if (!opened)
            return core::Fail(opened.error());
        return (*opened)->write(chunk);
    }
};

// Feeds the whole file to `consume`, one chunk at a time.
core::Status readChunks(platform::ReadableFile& in,
                        const std::function<core::Status(std::string_view)>& consume) {
    // One buffer serves every chunk: the next read overwrites it, so `consume` must not keep the
    // view it is given.
    std::string buffer(kStreamChunk, '\0');
    while (true) {
        auto got = in.read(buffer.data(), buffer.size());
        if (!got)
            return core::Fail(got.error());
        // Zero bytes read means the end of the file, so an empty file succeeds without `consume`
        // being called.
        if (*got == 0)
            return {};
        if (auto consumed = consume(std::string_view(buffer.data(), *got)); !consumed)
            return consumed;
    }
}

}  // namespace

core::Status realWait(const core::Context& ctx, std::chrono::milliseconds d) {
    // A completed sleep is a success. With a zero or negative pause, or a sleep that returns
    // false, the context decides: its error if it has one, success otherwise.
    if (d.count() > 0 && ctx.sleepFor(d))
        return {};
    if (auto err = ctx.err())
        return core::Fail(*err);
    return {};
}

std::string redactQuery(std::string_view url) {
    if (auto parsed = http::ParseURL(url)) {
        parsed->hasQuery = false;
        parsed->rawQuery.clear();
        return parsed->string();
    }
    // A URL that does not parse is cut at its first "?". Without one, find gives npos and the
    // whole text stays.
    return std::string(url.substr(0, url.find('?')));
}

std::string parentDir(const std::string& path) {
    // "a/b/c.json" gives "a/b", "c.json" gives "." and "/c.json" gives "/"; the last needs its own
    // case because substr(0, 0) would be empty.
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

core::Result<Transfer> FileStore::Download(const core::Context& ctx, std::string_view url,
                                           const std::string& destination) const {
    if (auto made = fs_->makeDirs(parentDir(destination), kDirMode); !made)
        return core::Fail(made.error());
    std::chrono::milliseconds pause = kFirstPause;
    for (int attemptNo = 1;; ++attemptNo) {
        // Checked before the first attempt too, so a context that has already ended costs no
        // request.
        if (auto err = ctx.err())
            return core::Fail(*err);
        attempt result = tryDownload(ctx, url, destination);
        // Tested before the wait, so the last attempt returns its own failure at once instead of
        // pausing first.
        if (result.outcome || !result.retryable || attemptNo == kAttempts)
            return std::move(result.outcome);
        // When the wait fails, its error is returned and the failure of the attempt before it is
        // dropped.
        if (auto waited = wait_(ctx, pause); !waited)
            return core::Fail(waited.error());
        pause *= 2;
    }
}

// Makes one request and judges it in order: transport, status, body, then the temporary. The flag
// beside the outcome matters only on failure, since Download looks at the outcome first.
FileStore::attempt FileStore::tryDownload(const core::Context& ctx, std::string_view url,
                                          const std::string& destination) const {
    const std::string shown = redactQuery(url);
    if (auto parsed = http::ParseURL(url); !parsed) {
        // The parser quotes the URL it refused, query and all; only its reason may be shown.
        std::string_view reason = parsed.error().text();
        // Skips the closing quote, colon and space, three characters: `"a?k=1": bad host` becomes
        // `bad host`.
        if (auto quoted = reason.find("\": "); quoted != std::string_view::npos)
            reason.remove_prefix(quoted + 3);
        return {core::Fail(fmt::format("build request {}: {}", shown, reason)), false};
    }

    bodyReceiver body{*fs_, parentDir(destination), std::nullopt};
    http::Request request;
    request.url = std::string(url);
    request.context = ctx;
    request.timeout = kRequestLimit;
    // The sink refers to `body`, which is declared before the request and so outlives it.
    request.sink = [&body](std::string_view chunk) { return body.receive(chunk); };

    auto response = client::sendFollowingRedirects(*transport_, request, client::AnyHostRedirect);
    if (!response) {
        // Where the error has a cause, only the cause's text is shown, behind the redacted URL. A
        // cancelled context is marked retryable here as well; if attempts remain, Download's wait
        // or its check at the top of the loop ends the run.
        const core::Error* cause = response.error().cause();
        return {core::Fail(fmt::format("download {}: {}: {}", shown, kOperation,
                                       (cause != nullptr ? *cause : response.error()).text())),
                true};
    }
    const http::Response& answer = *response;
    // Only 200 is accepted: 503 is tried again, while 404 or 206 fails at once.
    if (answer.status != 200)
        return {core::Fail(fmt::format("download {}: status {}", shown, answer.status)),
                answer.status >= 500};
    if (answer.bodyError)
        return {core::Fail(*answer.bodyError), !body.createFailed && !ctx.cancelled()};
    // If no chunk arrived, this creates the temporary, so an empty answer is still stored as a
    // zero-byte file; otherwise it returns the one already filled.
    auto opened = body.open();
    if (!opened)
        return {core::Fail(opened.error()), false};
    pendingFile& file = **opened;
    if (auto closed = file.close(); !closed)
        return {core::Fail(closed.error()), !ctx.cancelled()};
    if (auto published = file.publish(destination); !published)
        return {core::Fail(published.error()), false};
    std::int64_t size = static_cast<std::int64_t>(file.size());
    platform::Digests::Hex hex = file.finishDigests();
    return {Transfer{std::move(hex.sha256), size, std::move(hex.md5), false}, false};
}

core::Result<Transfer> CopyVerified(platform::FileSystem& fs, const std::string& source,
                                    const std::string& destination, std::string_view expectedSHA256,
                                    std::int64_t expectedSize, std::string_view md5) {
    if (auto made = fs.makeDirs(parentDir(destination), kDirMode); !made)
        return core::Fail(made.error());
    // Opened before the temporary is created, so an unreadable source fails first. Only the plain
    // copy reads this stream; the clone works from the path.
    auto in = fs.openRead(source);
    if (!in)
        return core::Fail(in.error());
    auto out =
        pendingFile::create(fs, parentDir(destination), ".cp-", platform::Digests::With::SHA256);
    if (!out)
        return core::Fail(out.error());
    // Three results are possible: an error ends the copy, true means the temporary is now a clone,
    // and false leads to the plain copy.
    auto cloned = out->cloneFrom(source);
    if (!cloned)
        return core::Fail(cloned.error());
    Transfer copy;
    if (*cloned) {
        // Nothing went through this process: the clone is read back, so the check below
        // vouches for the bytes the new snapshot holds, exactly as after a copy.
        if (auto closed = out->close(); !closed)
            return core::Fail(closed.error());
        auto hashed = HashFile(fs, out->path(), platform::Digests::With::SHA256);
        if (!hashed)
            return core::Fail(hashed.error());
        copy = std::move(*hashed);
        copy.ClonedBytes = copy.Size;
    } else {
        auto copied =
            readChunks(**in, [&out](std::string_view chunk) { return out->write(chunk); });
        if (!copied)
            return core::Fail(copied.error());
        if (auto closed = out->close(); !closed)
            return core::Fail(closed.error());
        copy.Size = static_cast<std::int64_t>(out->size());
        copy.SHA256 = out->finishDigests().sha256;
    }
    // Digests are compared as text, so letter case counts. The message shows the first eight
    // characters of each.
    if (copy.SHA256 != expectedSHA256 || copy.Size != expectedSize)
        return core::Fail(fmt::format(
            "copy-forward verification failed for {} (have {}/{}, want {}/{})", source,
            copy.SHA256.substr(0, 8), copy.Size, expectedSHA256.substr(0, 8), expectedSize));
    if (auto published = out->publish(destination); !published)
        return core::Fail(published.error());
    copy.MD5 = std::string(md5);
    return copy;
}

core::Result<Transfer> HashFile(platform::FileSystem& fs, const std::string& path,
                                platform::Digests::With with) {
    auto in = fs.openRead(path);
    if (!in)
        return core::Fail(in.error());
    platform::Digests digests(with);
    auto read = readChunks(**in, [&digests](std::string_view chunk) -> core::Status {
        digests.update(chunk);
        return {};
    });
    if (!read)
        return core::Fail(read.error());
    // Taken from the digest object rather than the file system, so size and digest describe the
    // same read.
    auto size = static_cast<std::int64_t>(digests.size());
    platform::Digests::Hex hex = digests.finish();
    return Transfer{std::move(hex.sha256), size, std::move(hex.md5)};
}

core::Result<std::string> FileMD5(platform::FileSystem& fs, const std::string& path) {
    auto hashed = HashFile(fs, path, platform::Digests::With::MD5);
    if (!hashed)
        return core::Fail(hashed.error());
    return std::move(hashed->MD5);
}

Transfer hashBytes(std::string_view bytes) {
    platform::Digests digests(platform::Digests::With::SHA256);
    digests.update(bytes);
    return Transfer{digests.finish().sha256, static_cast<std::int64_t>(bytes.size()), "", false};
}

}  // namespace shelvora::backup
