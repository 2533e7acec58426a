/*
 * Turns the argument list into a CommandLine, reading from left to right and stopping at the first
 * error. An argument is tried as help, then as a switch from the table, and otherwise treated as a
 * flag with a value. Repeating a flag replaces its earlier value, except for --fault, which
 * collects. The usage text is separate from the parser, so a new flag has to be added to both.
 */
#include "tenantsim/options.hpp"

#include <map>

namespace shelvora::tenantsim {
namespace {

// Zero, negative numbers and text that does not parse share one error, which names the flag:
// "--threads 0" gives invalid --threads "0": want a positive integer.
core::Result<int64_t> Positive(const std::string& flag, const std::string& value) {
    auto n = ParseInt(value);
    if (!n || *n <= 0)
        return core::Fail("invalid " + flag + " \"" + value + "\": want a positive integer");
    return *n;
}

// Flags without a value, each turning one option on.
const std::map<std::string, bool ServerOptions::*, std::less<>> kSwitches = {
    {"--consent", &ServerOptions::consent},
    {"--no-iss-support", &ServerOptions::noIssSupport},
    {"--omit-granted-scope", &ServerOptions::omitGrantedScope},
    {"--no-metadata", &ServerOptions::noMetadata},
};

}  // namespace

// Returns the text instead of printing it, because main sends it to stderr after an error and to
// stdout for help.
std::string Usage() {
    return "usage: tenantsim [flags]\n"
           "\n"
           "Runs a local tenant service: the REST API under /api/v3, its OAuth authorization\n"
           "server, object storage for presigned uploads and an OTLP trace sink.\n"
           "\n"
           "flags:\n"
           "  --addr HOST:PORT        address to listen on (default 127.0.0.1:0, a free port)\n"
           "  --tls-dir DIR           serve HTTPS; creates DIR/ca.pem and a server certificate if "
           "missing\n"
           "  --seed LIST             records to create, e.g. publications=500,users=3 or "
           "\"empty\"\n"
           "                          kinds: publications authorities collections hard-copies "
           "users\n"
           "                          tasks assets covers asset-bytes random\n"
           "  --token TOKEN           static API token (default: random)\n"
           "  --admin-email EMAIL     the admin user's e-mail (default admin@tenantsim.test)\n"
           "  --admin-password PW     the admin user's password (default: random)\n"
           "  --token-ttl SECONDS     lifetime of OAuth access tokens (default 3600)\n"
           "  --url-ttl SECONDS       lifetime of signed download URLs (default 900)\n"
           "  --ready-file FILE       write the connection facts as JSON once listening\n"
           "  --granted-scope SCOPE   scope the authorization server grants (default: all six)\n"
           "  --consent               show an approval page instead of approving at once\n"
           "  --callback-iss MODE     iss of redirects to the client: send (default), omit,\n"
           "                          foreign (another issuer's)\n"
           "  --no-iss-support        metadata says the iss parameter is not supported\n"
           "  --registration-upgrade-url URL\n"
           "                          refuse client registration, pointing to this upgrade link\n"
           "  --omit-granted-scope    registration answers leave out the granted scope\n"
           "  --no-metadata           no authorization-server metadata (404); registration\n"
           "                          also at /oauth/clients\n"
           "  --fault RULE            inject a fault (repeatable; see docs/tenantsim.md)\n"
           "  --max-upload-bytes N    size limit of one upload (default 104857600)\n"
           "  --threads N             worker threads (default 32)\n"
           "  -h, --help              show this help\n";
}

core::Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    ServerOptions& o = cl.options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        if (flag == "-h" || flag == "--help") {
            // Parsing goes on after help, so a later mistake is still reported as an error.
            cl.help = true;
            continue;
        }
        // Compared before any "=" is split off, so "--consent=1" is not taken as a switch and ends
        // as an unknown flag.
        if (auto it = kSwitches.find(flag); it != kSwitches.end()) {
            o.*(it->second) = true;
            continue;
        }
        std::optional<std::string> inline_;
        // Splits at the first "=" alone, since values may contain more:
        // "--seed=publications=500,users=3" gives the flag "--seed" and the value
        // "publications=500,users=3". "--token=" counts as a given, empty value.
        if (std::size_t eq = flag.find('='); flag.starts_with("--") && eq != std::string::npos) {
            inline_ = flag.substr(eq + 1);
            flag = flag.substr(0, eq);
        }
        // Advances the loop's own index when it takes the next argument, so that argument is not
        // read again as a flag. It takes whatever stands there: "--token --consent" makes
        // "--consent" the token.
        auto value = [&]() -> core::Result<std::string> {
            if (inline_)
                return *inline_;
            if (i + 1 >= args.size())
                return core::Fail("flag " + flag + " needs a value");
            return args[++i];
        };
        // Fetched before the name is checked, so everything below this point has a value. A flag
        // without one belongs in kSwitches, or it would swallow its neighbour.
        auto v = value();
        if (!v)
            return core::Fail(v.error());
        if (flag == "--addr") {
            o.addr = *v;
        } else if (flag == "--tls-dir") {
            o.tlsDir = *v;
        } else if (flag == "--seed") {
            auto seed = ParseSeedSpec(*v);
            if (!seed)
                return core::Fail(core::Wrap("invalid --seed", seed.error()));
            o.seed = *seed;
        } else if (flag == "--token") {
            o.token = *v;
        } else if (flag == "--admin-email") {
            o.adminEmail = *v;
        } else if (flag == "--admin-password") {
            o.adminPassword = *v;
        } else if (flag == "--token-ttl" || flag == "--url-ttl" || flag == "--max-upload-bytes" ||
                   flag == "--threads") {
            // The four numeric flags share this check. The last else below stands for --threads,
            // so another name in the condition needs its own branch before it.
            auto n = Positive(flag, *v);
            if (!n)
                return core::Fail(n.error());
            // The thread count is capped at 256 while still 64 bits wide, so the cast to int
            // cannot overflow: 1000 becomes 256.
            if (flag == "--token-ttl")
                o.tokenTtl = std::chrono::seconds(*n);
            else if (flag == "--url-ttl")
                o.urlTtl = std::chrono::seconds(*n);
            else if (flag == "--max-upload-bytes")
                o.maxUploadBytes = static_cast<std::size_t>(*n);
            else
                o.threads = static_cast<int>(std::min<int64_t>(*n, 256));
        } else if (flag == "--ready-file") {
            o.readyFile = *v;
        } else if (flag == "--granted-scope") {
            o.grantedScope = *v;
        } else if (flag == "--callback-iss") {
            // Checked here so that a misspelt mode fails at parsing.
            if (*v != "send" && *v != "omit" && *v != "foreign")
                return core::Fail("invalid --callback-iss \"" + *v +
                                  "\": want send, omit or foreign");
            o.callbackIss = *v;
        } else if (flag == "--registration-upgrade-url") {
            o.registrationUpgradeUrl = *v;
        } else if (flag == "--fault") {
            // Rules stay as text, in the order given, and are not parsed here.
            o.faults.push_back(*v);
        } else {
            // Stray words end here too: "foo bar" reads foo as a flag with the value bar.
            return core::Fail("unknown flag " + flag);
        }
    }
    return cl;
}

}  // namespace shelvora::tenantsim
