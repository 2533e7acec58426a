/*
 * Builds terminal hyperlinks, falling back to plain text when links are off or the target is not a
 * web address.
 */
#include "output/link.hpp"

#include "core/text.hpp"
#include "output/sanitize.hpp"

namespace shelvora::output {
namespace {

std::string clean(std::string_view s) {
    return stripInvisible(stripControl(s));
}

}  // namespace

bool isWebURL(std::string_view text) {
    const std::string head = core::ToLowerAscii(text.substr(0, 8));
    return head.starts_with("http://") || head.starts_with("https://");
}

std::string Hyperlink(std::string_view text, std::string_view url) {
    std::string visible = clean(text);
    const std::string target = clean(url);
    // The scheme is tested on the cleaned target, because removing characters can change how it
    // begins.
    if (!isWebURL(target))
        return visible;
    // The first sequence opens the link with its target, and the second, with an empty target,
    // closes it so that later text is not linked.
    return "\x1b]8;;" + target + "\x1b\\" + visible + "\x1b]8;;\x1b\\";
}

std::string LinkCell(const ViewOpts& opts, std::string_view label, std::string_view plain,
                     std::string_view url) {
    if (opts.Hyperlinks && isWebURL(url))
        return Hyperlink(label, url);
    std::string shown = stripControl(plain);
    std::string bare = stripInvisible(shown);
    return isWebURL(bare) ? bare : shown;
}

}  // namespace shelvora::output
