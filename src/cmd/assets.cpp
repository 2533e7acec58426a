/*
 * Defines the assets command group: the generic record commands driven by a resource descriptor,
 * plus a hand-written upload command. An upload runs from the parsed flags through the API client
 * and the PDF check to uploadAndAttach, which receives the asset-specific steps as callbacks. The
 * same detail projection serves the generic commands and the upload, so a change to it shows in
 * both.
 */
#include <fmt/format.h>

#include "api/describe.hpp"
#include "api/requests.hpp"
#include "cmd/api_client.hpp"
#include "cmd/commands.hpp"
#include "cmd/file_upload.hpp"
#include "cmd/record_fields.hpp"
#include "cmd/record_text.hpp"
#include "cmd/resources.hpp"
#include "cmd/usage.hpp"
#include "core/text.hpp"
#include "output/value.hpp"
#include "upload/attach_body.hpp"

namespace shelvora::cmd {

namespace {

// Render and Link are keyed by the JSON names used in Order, so a field renamed in one place has
// to be renamed in the others too.
output::DetailProjection assetsDetailProjection() {
    output::DetailProjection projection;
    projection.Order = {{"id", "ID"},
                        {"name", "Name"},
                        {"filename", "Filename"},
                        {"content_type", "Content type"},
                        {"size", "Size"},
                        {"pages_count", "Pages"},
                        {"url", "URL"},
                        {"preview_url", "Preview URL"},
                        {"thumb_url", "Thumbnail URL"},
                        {"publication", "Publication"}};
    projection.Render["size"] = output::HumanizeBytes;
    projection.Render["pages_count"] = [](const nlohmann::json& pages) -> std::string {
        // A page count of 0 becomes an empty text, while 12 goes on to idString. The type test
        // comes first because get<double> throws on a string or null.
        if (pages.is_number() && pages.get<double>() == 0)
            return "";
        return idString(pages);
    };
    // Link callbacks receive the whole asset, where Render callbacks get just the field's value;
    // this lets the link text for `url` draw on other fields of the record.
    projection.Link["url"] = [](const nlohmann::json& asset, const output::ViewOpts&) {
        return urlLink(asset, "url", filenameOr(asset, "File"));
    };
    projection.Link["preview_url"] = [](const nlohmann::json& asset, const output::ViewOpts&) {
        return urlLink(asset, "preview_url", "Preview");
    };
    projection.Link["thumb_url"] = [](const nlohmann::json& asset, const output::ViewOpts&) {
        return urlLink(asset, "thumb_url", "Thumbnail");
    };
    projection.Link["publication"] = publicationRefLink("publication");
    return projection;
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const fileTypeTable& pdfTypes() {
    static const fileTypeTable types{{".pdf", "application/pdf"}};
    return types;
}

// Both callbacks turn a rejected file into a usage error: the first names the file that is not a
// PDF, the second keeps the original cause wrapped inside.
core::Result<uploadFile> checkPDFFile(const std::string& path) {
    return checkUploadFile(
        path, pdfTypes(),
        [](const std::string& name) {
            return usageErrf("only PDF files are supported (got {})", core::Quote(name));
        },
        // The cause already reads "open <path>: <reason>" (or "stat ...").
        [](const core::Error& cause) { return usageErrWrapping(cause.text(), cause); });
}

struct assetUploadOptions {
    std::string file;
    std::int64_t publication = 0;
};

core::Status runAssetUpload(cli::Command& cmd, const Factory& factory,
                            const assetUploadOptions& opts) {
    auto api = clientFor(cmd, factory);
    if (!api)
        return core::Fail(api.error());
    // Checked before uploadAndAttach starts, so a wrong or unreadable file ends the command before
    // anything is presigned.
    auto file = checkPDFFile(opts.file);
    if (!file)
        return core::Fail(file.error());
    // The publication id is the server's to check; 0 is sent as 0.
    std::int64_t publication = opts.publication;
    // The steps that make a general upload an asset upload. The body callback copies the
    // publication id, so the target holds no reference to the options; the attach callback sends
    // the finished body through whichever client it is given.
    uploadTarget target{
        .presign = upload::PresignAsset,
        .attachBody =
            [publication](std::string_view id, const uploadFile& f) {
                return upload::BuildAssetCreateBody(publication, id, f.size, f.name);
            },
        .attach = [](const client::Client& c, const core::Context& ctx,
                     std::string body) { return c.CreateAsset(ctx, std::move(body)); },
        .detail = assetsDetailProjection(),
    };
    return uploadAndAttach(cmd, factory, *api, *file, target);
}

std::unique_ptr<cli::Command> newAssetUploadCmd(const Factory& factory) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "upload";
    cmd->example =
        "  shelvora assets upload -f paper.pdf --publication 42\n"
        "  shelvora assets upload -f paper.pdf --publication 42 -o json --jq .id";
    cmd->shortHelp = "Upload a PDF and attach it to a publication (presign → S3 → create)";
    cmd->longHelp =
        "Upload a PDF and attach it to a publication. The file is presigned, uploaded directly "
        "to object storage, then registered against the publication. Single-shot: large files "
        "are not chunked or resumed (see Issue #23).";
    cmd->args = cli::NoArgs();
    // The flags write through raw pointers into this struct, and the run closure shares its
    // ownership, which keeps it alive as long as the command can run.
    auto opts = std::make_shared<assetUploadOptions>();
    cmd->flags()
        .addString(&opts->file, "file", 'f', "", "path to the PDF to upload (required)")
        .markRequired();
    cmd->flags()
        .addInt(&opts->publication, "publication", '\0', 0,
                "publication id to attach the asset to (required)")
        .markRequired();
    // The factory is captured by reference and must outlive the command.
    cmd->run = [&factory, opts](cli::Command& self, const cli::Args&) {
        return runAssetUpload(self, factory, *opts);
    };
    return cmd;
}

}  // namespace

// Neither a create function nor a list is set here: new assets come from the upload command that
// newAssetsCmd adds.
resource assetsResource() {
    return resource{
        .name = "assets",
        .single = "asset",
        .get = &client::Client::GetAsset,
        .update = &client::Client::UpdateAsset,
        .updateReq = &api::SchemaOf<api::V2AssetRequest>(),
        .del = &client::Client::DeleteAsset,
        .detail = assetsDetailProjection(),
    };
}

std::unique_ptr<cli::Command> newAssetsCmd(const Factory& factory) {
    // assetsResource is passed as a function, not called here, which leaves it to
    // newResourceGroupCmd when the descriptor is built.
    return newResourceGroupCmd(factory, "assets", assetsResource,
                               [&factory](cli::Command& group, const resource&) {
                                   group.addCommand(newAssetUploadCmd(factory));
                               });
}

}  // namespace shelvora::cmd
