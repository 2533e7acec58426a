/*
 * Renders a snapshot's README.md from its manifest and writes it to the snapshot folder.
 * RenderReadme builds the text in order: a heading with host and times, a table of counts, a
 * notice when the manifest carries warnings, and then the fixed kLayout text. It touches no files,
 * while WriteReadme passes its result to the atomic file writer.
 */
#include "backup/readme.hpp"

#include <fmt/format.h>

#include "backup/times.hpp"

namespace shelvora::backup {

namespace {

// A key the manifest does not list counts as 0, so its table row still appears.
std::int64_t countOf(const Counts& counts, std::string_view key) {
    auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
}

// Appended as it stands, not used as a format string, so the <...> placeholders are for the reader
// to fill in and braces would need no escaping. The literal opens with a line break, which gives
// the blank line Markdown needs between the table or notice and the first heading. A closing
// parenthesis directly followed by a double quote would end the literal early. The paths named
// here mirror the patterns in records.cpp, so a change of folder layout has to be made in both
// places.
constexpr std::string_view kLayout = R"(
## Layout

`publications/<shard>/<id>.json` holds each publication's raw API record. The sibling
folder `publications/<shard>/<id>/` holds its PDF assets under their original filenames
(`assets/<asset-id>/<filename>`), its hard-copy records including the current loan
(`hard_copies/<id>.json`), and in `cover/` the original cover file. `authorities/` and
`collections/` hold the shared authority records and the collections with their member
publication ids. `manifest.json` indexes every file with a sha256, plus an md5 for each
asset whose digest the API exposed and this backup confirmed; its presence marks the
backup complete.

## Handling

This folder holds the account's full catalogue and can include personal data: the current
loan of each hard copy names its borrower. Store it as you would the account itself.

## What a restore does NOT preserve

- Collection ids. They are server-assigned UUIDs, so a restored collection is a new one
  whose sole owner is the user whose token ran the restore.
- Collection members whose publication was not restored. They are dropped, with one
  warning per collection naming how many and which.

## What this backup does NOT contain (non-exhaustive)

- Users and their personal data and account preferences.
- Borrowing history (the current loan of each hard copy is included).
- Stars, tasks and recurring task definitions.
- Collection users and roles.
- Any proof that the live account still matches: `backup diff` compares record
  timestamps only.

## How to recover

Compare this snapshot with the live account (read-only):

    shelvora backup diff <this-folder>

Restore everything into an empty account:

    shelvora backup restore <this-folder> [--context <name>]

Recover single records with the ordinary commands:

    shelvora publications create -f publications/<shard>/<id>.json
    shelvora hard-copies update <hard-copy-id> -f publications/<shard>/<id>/hard_copies/<hard-copy-id>.json
    shelvora hard-copies create -f publications/<shard>/<id>/hard_copies/<hard-copy-id>.json --set publication_id=<new-publication-id>
    shelvora assets upload -f publications/<shard>/<id>/assets/<asset-id>/<filename> --publication <new-publication-id>
    shelvora collections create -f collections/<shard>/<collection-id>.json

The update recipe only re-applies a record onto a hard copy that still exists; otherwise
use the create recipe. The collections recipe carries this account's publication ids,
which must be edited first when recovering into an account where ids differ.
)";

}  // namespace

std::string RenderReadme(const Manifest& m) {
    std::string out = fmt::format("# Shelvora backup — {}\n\n", m.Host);
    out += fmt::format("Taken {} — {},\nby shelvora CLI {}.\n\n", FormatDateTime(m.StartedAt),
                       FormatClock(m.FinishedAt), m.CLIVersion);
    out += "## Contents\n\n| Resource | Count |\n| --- | ---: |\n";
    // Pairs of the label shown and the key looked up in Counts, in the order the rows are printed.
    // A key misspelt here would not fail but show a count of 0.
    static constexpr std::pair<std::string_view, std::string_view> kRows[] = {
        {"Publications", "publications"},       {"Asset files (PDFs)", "assets"},
        {"Cover images (originals)", "covers"}, {"Authorities", "authorities"},
        {"Hard copies", "hard_copies"},         {"Collections", "collections"}};
    for (const auto& [label, key] : kRows)
        out += fmt::format("| {} | {} |\n", label, countOf(m.Counts, key));
    // The number is that of the entries in Warnings. The text starts with a line break because a
    // line directly below the last row would be read as part of the table.
    if (!m.Warnings.empty())
        out += fmt::format(
            "\n**{} record(s) failed during this backup.** They are listed under \"warnings\" "
            "in manifest.json.\n",
            m.Warnings.size());
    out += kLayout;
    return out;
}

// The content is rendered in full before the writer is called. The ".readme-" prefix starts with a
// dot, like the other temporary names in a snapshot.
core::Status WriteReadme(platform::FileSystem& fs, const std::string& dir, const Manifest& m) {
    return platform::WriteFileAtomic(fs, dir, "README.md", RenderReadme(m), ".readme-", "", 0600);
}

}  // namespace shelvora::backup
