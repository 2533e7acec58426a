#include "platform/write_gathered.hpp"

#include <sys/uio.h>

#include <array>
#include <cerrno>
#include <climits>

namespace shelvora::platform {

int WriteGathered(int fd, std::span<const std::string_view> pieces) {
    std::array<iovec, IOV_MAX> batch{};
    std::size_t next = 0;  // the first piece not completely written
    std::size_t done = 0;  // bytes of that piece already written
    while (next < pieces.size()) {
        std::size_t count = 0;
        std::size_t bytes = 0;
        for (std::size_t i = next; i < pieces.size() && count < batch.size(); ++i, ++count) {
            const std::string_view piece = i == next ? pieces[i].substr(done) : pieces[i];
            // writev only reads through the pointer.
            batch[count] = {const_cast<char*>(piece.data()), piece.size()};
            bytes += piece.size();
        }
        const ssize_t written = ::writev(fd, batch.data(), static_cast<int>(count));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A descriptor that takes nothing of a non-empty batch would never move on.
        if (written == 0 && bytes > 0)
            return EIO;
        auto left = static_cast<std::size_t>(written);
        while (next < pieces.size() && left >= pieces[next].size() - done) {
            left -= pieces[next].size() - done;
            done = 0;
            ++next;
        }
        done += left;
    }
    return 0;
}

}  // namespace shelvora::platform
