#pragma once

#include <functional>
#include <string>

#include "client/client.hpp"
#include "pager/list_page.hpp"

namespace shelvora::client::live {

// One client call whose result fits a table: a record, a list summary or a key as text.
using Call = std::function<core::Result<std::string>(const Client&)>;

// One list page, summed up as "<n> records, total <t|none>".
Call listCall(std::string path, const pager::ListDecoder& decoder);
// A presign of an asset through the client, answering the policy's storage key.
Call presignKeyCall();

// How a call ended: a result, or an error of one of the kinds callers tell apart.
enum class Outcome { Ok, API, Network, Plain };

// Checks that `got` ended as `kind` with exactly `text` (a result's text or the error's; only
// its start when `text` ends in "...").
void expectOutcome(const core::Result<std::string>& got, Outcome kind, const std::string& text);

}  // namespace shelvora::client::live
