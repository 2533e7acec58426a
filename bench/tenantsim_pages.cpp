// List pages per second from a running tenantsim, over one kept-alive connection, the way a
// paging client walks a list. It reports; it never fails on time. A request that does not
// answer 200 with an X-Total header is an error (exit status 1), so a broken server cannot
// pass for a fast one.
//
//   bench_tenantsim_pages --ready-file FILE [--requests N] [--server-pid PID] [--only PATH]
//
// FILE is what `tenantsim --ready-file` wrote (origin and token are read from it; the token
// must be the admin's, as each list starts from POST /_sim/reset). With the
// server's PID it also reports the server's CPU time per page, which other load on the machine
// does not distort the way it distorts pages per second. --only runs the lists with that path
// (for example /publications/all), to profile one of them.
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

struct Scenario {
    std::string label;
    std::string path;  // with its query, without page and per_page
    int perPage;
};

struct Transfer {
    std::size_t bytes = 0;
    bool sawTotal = false;
    long total = 0;
};

std::size_t CountBody(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->bytes += size * count;
    (void)data;
    return size * count;
}

std::size_t ReadHeader(char* data, std::size_t size, std::size_t count, void* user) {
    std::string_view line(data, size * count);
    constexpr std::string_view kTotal = "x-total:";
    if (line.size() > kTotal.size() &&
        // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): the length is passed
        strncasecmp(line.data(), kTotal.data(), kTotal.size()) == 0) {
        auto* t = static_cast<Transfer*>(user);
        t->sawTotal = true;
        t->total = std::strtol(std::string(line.substr(kTotal.size())).c_str(), nullptr, 10);
    }
    return size * count;
}

class Client {
  public:
    Client(std::string origin, const std::string& token)
        : origin_(std::move(origin)), base_(origin_ + "/api/v3") {
        curl_ = curl_easy_init();
        auth_ = curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, auth_);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, CountBody);
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, ReadHeader);
        curl_easy_setopt(curl_, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(curl_, CURLOPT_NOPROXY, "*");
    }
    ~Client() {
        curl_slist_free_all(auth_);
        curl_easy_cleanup(curl_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Fetches one page; false (with a message on stderr) unless it is a 200 with X-Total.
    bool get(const std::string& pathAndQuery, Transfer& t) {
        std::string url = base_ + pathAndQuery;
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &t);
        CURLcode rc = curl_easy_perform(curl_);
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        if (rc != CURLE_OK || status != 200 || !t.sawTotal) {
            std::fprintf(stderr, "GET %s: %s, status %ld%s\n", url.c_str(), curl_easy_strerror(rc),
                         status, t.sawTotal ? "" : ", no X-Total");
            return false;
        }
        return true;
    }
    // Back to the seeded state, which also drops every cached rendering.
    bool reset() {
        Transfer t;
        std::string url = origin_ + "/_sim/reset";
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, "");
        CURLcode rc = curl_easy_perform(curl_);
        curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        if (rc != CURLE_OK || status != 200) {
            std::fprintf(stderr, "POST %s: %s, status %ld\n", url.c_str(), curl_easy_strerror(rc),
                         status);
            return false;
        }
        return true;
    }
    long connectionsOpened() {
        long n = 0;
        curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &n);
        return n;
    }

  private:
    std::string origin_;
    std::string base_;
    CURL* curl_;
    curl_slist* auth_;
};

// User plus system CPU seconds a process has used so far, from /proc; 0 without a PID.
double CpuSeconds(long pid) {
    if (pid <= 0)
        return 0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the parenthesised command name; utime and stime are the 12th and 13th.
    std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    std::string field;
    for (char c : text.substr(close + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field.push_back(c);
        }
    }
    if (fields.size() < 13)
        return 0;
    double ticks = std::stod(fields[11]) + std::stod(fields[12]);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string PageQuery(const Scenario& s, long page) {
    char sep = s.path.find('?') == std::string::npos ? '?' : '&';
    return s.path + sep + "per_page=" + std::to_string(s.perPage) + "&page=" + std::to_string(page);
}

struct Measure {
    int requests = 0;
    std::size_t bytes = 0;
    double seconds = 0;
    double serverCpu = 0;  // seconds; 0 without the server's PID
};

// Fetches the pages `pageOf(0..requests-1)` names, timing them and the server's CPU use.
template <class PageOf>
bool Fetch(Client& client, const Scenario& s, int requests, long serverPid, PageOf pageOf,
           Measure& m) {
    double cpuBefore = CpuSeconds(serverPid);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i) {
        Transfer t;
        if (!client.get(PageQuery(s, pageOf(i)), t))
            return false;
        m.bytes += t.bytes;
        if (client.connectionsOpened() > 0)
            std::fprintf(stderr, "note: the connection was not kept alive\n");
    }
    m.requests = requests;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.serverCpu = CpuSeconds(serverPid) - cpuBefore;
    return true;
}

void Print(const Scenario& s, const char* pass, const Measure& m, bool withCpu) {
    const auto bytes = static_cast<double>(m.bytes);
    std::printf("%-28s %8d  %-6s %8.0f %8.1f %8.1f", s.label.c_str(), s.perPage, pass,
                m.requests / m.seconds, bytes / m.seconds / 1e6, bytes / 1e3 / m.requests);
    if (withCpu)
        std::printf(" %10.0f", m.serverCpu * 1e6 / m.requests);
    std::printf("\n");
}

// From the seeded state, one pass over every page (the first pass after a start or a write
// renders the records and caches them), then `requests` requests walking the pages round and
// round, answered from the cache.
bool Run(Client& client, const Scenario& s, int requests, long serverPid) {
    if (!client.reset())
        return false;
    Transfer first;
    if (!client.get(PageQuery(s, 1), first))
        return false;
    int pages = static_cast<int>(std::max<long>(1, (first.total + s.perPage - 1) / s.perPage));
    Measure cold, cached;
    if (pages > 1 && !Fetch(
                         client, s, pages - 1, serverPid, [](int i) { return i + 2; }, cold))
        return false;
    if (!Fetch(
            client, s, requests, serverPid, [pages](int i) { return 1 + i % pages; }, cached))
        return false;
    if (pages > 1)
        Print(s, "first", cold, serverPid > 0);
    Print(s, "cached", cached, serverPid > 0);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string readyFile;
    int requests = 2000;
    long serverPid = 0;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--ready-file") == 0)
            readyFile = argv[i + 1];
        else if (std::strcmp(argv[i], "--requests") == 0)
            requests = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--server-pid") == 0)
            serverPid = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--only") == 0)
            only = argv[i + 1];
    }
    if (readyFile.empty()) {
        std::fprintf(
            stderr, "usage: %s --ready-file FILE [--requests N] [--server-pid PID] [--only PATH]\n",
            argv[0]);
        return 2;
    }
    nlohmann::json facts = nlohmann::json::parse(std::ifstream(readyFile), nullptr, false);
    if (facts.is_discarded() || !facts.contains("origin") || !facts.contains("token")) {
        std::fprintf(stderr, "%s: not a tenantsim ready file\n", readyFile.c_str());
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::vector<Scenario> scenarios = {
        {"browse /publications/all", "/publications/all", 100},
        {"browse /publications/all", "/publications/all", 25},
        {"search /publications", "/publications", 50},
        {"search /publications", "/publications", 25},
        {"search /publications?query=", "/publications?query=shelf", 50},
        {"bare array /authorities", "/authorities", 100},
        {"bare array /authorities", "/authorities", 25},
        {"bare array /hard_copies", "/hard_copies", 100},
        {"bare array /hard_copies", "/hard_copies", 25},
    };
    bool ok = true;
    {
        Client client(facts["origin"].get<std::string>(), facts["token"].get<std::string>());
        std::printf(
            "one kept-alive connection; first: one pass over every page after a reset; "
            "cached: %d requests\n",
            requests);
        std::printf("%-28s %8s  %-6s %8s %8s %8s%s\n", "list", "per_page", "pass", "pages/s",
                    "MB/s", "KB/page", serverPid > 0 ? " us CPU/page (server)" : "");
        for (const auto& s : scenarios)
            if (only.empty() || s.path == only)
                ok = Run(client, s, requests, serverPid) && ok;
    }
    curl_global_cleanup();
    return ok ? 0 : 1;
}
