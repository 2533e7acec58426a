/*
 * Prints the telemetry notice once and leaves a marker file that keeps later runs quiet.
 */
#include "telemetry/notice.hpp"

#include "platform/os_error.hpp"

namespace shelvora::telemetry {

void MaybeNotify(std::ostream& out, bool show, const config::Store& store,
                 platform::FileSystem& fs) {
    if (!show)
        return;
    auto marker = store.NoticeMarkerPath();
    if (!marker)
        return;
    // Anything at that path counts as the marker, even what cannot be read.
    if (auto existing = fs.readFile(*marker); existing || !platform::IsNotExist(existing.error()))
        return;
    // The notice goes out before the marker is written, so a failure in between repeats it rather
    // than losing it.
    out << kNotice << '\n';
    out.flush();
    // "a/b/mark" splits into the folder "a/b" and the name "mark".
    auto slash = marker->rfind('/');
    auto dir = marker->substr(0, slash);
    auto name = marker->substr(slash + 1);
    if (!fs.makeDirs(dir, 0700))
        return;
    (void)platform::WriteFileAtomic(fs, dir, name, "shown\n", ".telemetry-notice-", ".tmp", 0600);
}

}  // namespace shelvora::telemetry
