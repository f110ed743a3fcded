/*
 * Sends one JSON POST at a time through libcurl and times its two phases itself. post() keeps a
 * Transfer on its stack, hands its address to the on_header and on_body callbacks, and drives the
 * multi handle in a loop until the transfer ends or the current phase's deadline passes. The
 * callbacks record the status, the moment the headers ended and the body, and they end a transfer
 * early by returning fewer bytes than they were given. State keeps the handles between requests,
 * so one client must not run two posts at the same time.
 */
#include "shared-signin/src/net/http_client.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <fmt/format.h>

#include <algorithm>

namespace shared_signin {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl is loaded when a client first sends, not when the program starts. With what it brings
// (two TLS libraries, Kerberos, LDAP, SSH, ...) binding it costs every process start several
// milliseconds, which a run that sends nothing (the state mode, a start without a shared record)
// should not pay. The members are named without the "curl_" prefix, which curl.h takes for its
// type-checking macros.
struct Curl {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_strerror) multi_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
};

platform::Result<Curl> load_curl()
{
    // The library's one ABI since 2006. It stays loaded for the life of the process.
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return platform::Error(std::string("cannot load libcurl: ") + ::dlerror());
    Curl curl {};
    bool complete = true;
    // Looks up one function and stores it with the member's own type. One miss leaves complete
    // false for good, so the calls below need no check of their own, but complete must be tested
    // before a member is called.
    auto bind = [&](auto& function, char const* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
        complete = complete && function != nullptr;
    };
    bind(curl.global_init, "curl_global_init");
    bind(curl.easy_init, "curl_easy_init");
    bind(curl.easy_cleanup, "curl_easy_cleanup");
    bind(curl.easy_reset, "curl_easy_reset");
    bind(curl.easy_setopt, "curl_easy_setopt");
    bind(curl.easy_getinfo, "curl_easy_getinfo");
    bind(curl.easy_strerror, "curl_easy_strerror");
    bind(curl.multi_init, "curl_multi_init");
    bind(curl.multi_cleanup, "curl_multi_cleanup");
    bind(curl.multi_add_handle, "curl_multi_add_handle");
    bind(curl.multi_remove_handle, "curl_multi_remove_handle");
    bind(curl.multi_perform, "curl_multi_perform");
    bind(curl.multi_poll, "curl_multi_poll");
    bind(curl.multi_info_read, "curl_multi_info_read");
    bind(curl.multi_strerror, "curl_multi_strerror");
    bind(curl.slist_append, "curl_slist_append");
    bind(curl.slist_free_all, "curl_slist_free_all");
    if (!complete)
        return platform::Error("cannot load libcurl: it lacks a function this client uses");
    if (CURLcode const code = curl.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        return platform::Error(std::string("cannot initialise libcurl: ") + curl.easy_strerror(code));
    return curl;
}

// Loaded and initialised once per process, by whichever thread sends first.
platform::Result<Curl const*> curl_library()
{
    // A function-local static is initialised once even when several threads arrive together. A
    // returned error is kept too, so after a failed load later calls get the same error without
    // another try.
    static platform::Result<Curl> const loaded = load_curl();
    if (!loaded)
        return platform::Error(loaded.error());
    return &*loaded;
}

// What the callbacks and the loop in post() share for one request. libcurl calls back from within
// curl_multi_perform, on the calling thread, so no lock is needed. status and headers_at mean
// something only once headers_done is set.
struct Transfer {
    Curl const* curl { nullptr };
    CURL* easy { nullptr };
    HttpBody mode { HttpBody::Read };
    bool headers_done { false };
    bool stopped_after_headers { false };
    bool too_large { false };
    Clock::time_point headers_at {};
    long status { 0 };
    std::string body;
};

// The blank line that ends a header block. Interim replies (1xx) and a proxy's answer to
// CONNECT (no response code yet) are passed over; the final reply's block ends the first phase.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    std::size_t const length = size * count;
    std::string_view const line(data, length);
    if (transfer->headers_done || (line != "\r\n" && line != "\n"))
        return length; // a header line, or the trailers after a chunked body
    long code = 0;
    transfer->curl->easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &code);
    // With a 103 reply followed by a 200, the first blank line finds 103 and is passed over, and
    // the second finds 200 and ends the phase.
    if (code < 200)
        return length;
    transfer->status = code;
    transfer->headers_done = true;
    transfer->headers_at = Clock::now();
    if (code > 299 || transfer->mode == HttpBody::Discard) {
        // Stop here: such a reply's body is never read.
        transfer->stopped_after_headers = true;
        // A count other than length makes libcurl abort with a write error. post() therefore looks
        // at stopped_after_headers before it looks at the transfer's result.
        return 0;
    }
    return length;
}

// The sum is checked before appending, so the body never grows past the limit: 16777216 bytes in
// all are accepted, and one more sets too_large and aborts the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    std::size_t const length = size * count;
    if (transfer->body.size() + length > MAX_HTTP_BODY_SIZE) {
        transfer->too_large = true;
        return 0;
    }
    transfer->body.append(data, length);
    return length;
}

struct SlistFree {
    Curl const* curl;
    void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};

} // namespace

struct HttpClient::State {
    HttpClientSettings settings;
    // Made on the first request, and kept so later requests of the client reuse its connections.
    Curl const* curl { nullptr };
    CURL* easy { nullptr };
    CURLM* multi { nullptr };

    // curl is set before either handle is made, so a handle that is not null implies a usable
    // function table. A client that never sent has nothing to free.
    ~State()
    {
        if (multi != nullptr)
            curl->multi_cleanup(multi);
        if (easy != nullptr)
            curl->easy_cleanup(easy);
    }

    // Makes the handles on the first post() and returns at once on later ones. easy is created
    // last, so it doubles as the mark that the rest is in place.
    platform::Result<void> ready()
    {
        if (easy != nullptr)
            return {};
        auto library = curl_library();
        if (!library)
            return platform::Error(library.error());
        curl = *library;
        multi = curl->multi_init();
        if (multi == nullptr)
            return platform::Error("cannot create an HTTP client");
        easy = curl->easy_init();
        if (easy == nullptr)
            return platform::Error("cannot create an HTTP client");
        return {};
    }
};

// Reports no error of its own, as the library is loaded only by the first post(); a missing
// libcurl shows up as that request's error.
platform::Result<HttpClient> HttpClient::create(HttpClientSettings settings)
{
    auto state = std::make_unique<State>();
    state->settings = std::move(settings);
    return HttpClient(std::move(state));
}

HttpClient::HttpClient(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

// Defaulted here because unique_ptr needs the complete State to delete it. A moved-from client has
// a null m_state, so it may only be assigned to or destroyed.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

HttpClientSettings const& HttpClient::settings() const
{
    return m_state->settings;
}

platform::Result<HttpResponse> HttpClient::post(HttpRequest const& request)
{
    auto const authorization = http_authorization_value(request);
    if (!authorization)
        return platform::Error(authorization.error());
    if (auto ready = m_state->ready(); !ready)
        return platform::Error("the request failed: " + ready.error());
    Curl const& curl = *m_state->curl;

    std::unique_ptr<curl_slist, SlistFree> headers(nullptr, SlistFree { &curl });
    auto add_header = [&headers, &curl](std::string const& line) {
        curl_slist* extended = curl.slist_append(headers.get(), line.c_str());
        // From the second line on, curl_slist_append returns the same head that headers already
        // holds. Ownership is released first, or reset() would free the very list it takes over.
        // On failure the result is null and headers still owns the old list.
        if (extended != nullptr) {
            (void)headers.release();
            headers.reset(extended);
        }
        return extended != nullptr;
    };
    // An Expect line without a value removes libcurl's own "Expect: 100-continue", which would
    // make larger bodies wait for an interim reply before they are sent.
    bool added = add_header("Content-Type: application/json") && add_header("Expect:");
    if (*authorization)
        added = added && add_header("Authorization: " + **authorization);
    if (!added)
        return platform::Error("cannot build the request headers");

    CURL* easy = m_state->easy;
    auto const& settings = m_state->settings;
    Transfer transfer;
    transfer.curl = &curl;
    transfer.easy = easy;
    transfer.mode = request.body;
    char error_text[CURL_ERROR_SIZE] = {};

    // Resetting keeps the handle's connections, so consecutive calls of one client can reuse them.
    curl.easy_reset(easy);
    curl.easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    // curl_easy_setopt is variadic and converts nothing, so a number must be passed in exactly the
    // type its option reads: long here, curl_off_t for the _LARGE size.
    curl.easy_setopt(easy, CURLOPT_POST, 1L);
    // The size has to be set before COPYPOSTFIELDS, which copies that many bytes at once; without
    // it libcurl would stop at the first zero byte.
    curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.json_body.size()));
    curl.easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.json_body.c_str());
    curl.easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
    curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl.easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl.easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    if (settings.user_agent)
        curl.easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent->c_str());
    // Limits connecting alone. The first phase's deadline below includes connecting, so a connect
    // limit longer than the request limit has no effect.
    if (settings.connect_timeout)
        curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout->count()));

    CURLM* multi = m_state->multi;
    if (curl.multi_add_handle(multi, easy) != CURLM_OK)
        return platform::Error("cannot start the request");

    // libcurl's own time limit covers the whole transfer; the two phases are timed here instead.
    auto const start = Clock::now();
    auto const limit = settings.request_timeout;
    CURLcode result = CURLE_OK;
    bool timed_out = false;
    for (;;) {
        int running = 0;
        if (CURLMcode const code = curl.multi_perform(multi, &running); code != CURLM_OK) {
            // A failure of the multi handle has no CURLcode of its own; a code other than CURLE_OK
            // is enough to reach the failure texts below. format_to_n adds no terminating zero, so
            // one byte is left for it in the zeroed buffer.
            result = CURLE_FAILED_INIT;
            fmt::format_to_n(error_text, sizeof error_text - 1, "{}", curl.multi_strerror(code));
            break;
        }
        bool done = false;
        int queued = 0;
        while (CURLMsg* message = curl.multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        }
        // Tested before the deadline, so a transfer that ended in this round counts even if its
        // time has just run out.
        if (done)
            break;
        // With a limit of 30 s and headers complete after 12 s, the deadline moves from 30 s to 42
        // s after the start.
        auto const deadline = (transfer.headers_done ? transfer.headers_at : start) + limit;
        auto const now = Clock::now();
        if (now >= deadline) {
            timed_out = true;
            break;
        }
        // The cast cuts off fractions, so 0.4 ms left would become 0 and the loop would spin;
        // adding 1 makes the poll outlast the deadline. The cap of 1000 also keeps the value
        // within an int.
        auto const wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        curl.multi_poll(multi, nullptr, 0, static_cast<int>(std::min<long long>(wait, 1000)), nullptr);
    }
    // Needed on each way out of the loop: it ends a transfer that is still running, so no callback
    // reaches the Transfer after it is gone, and it lets the next request add the handle again.
    curl.multi_remove_handle(multi, easy);
    // The handle must not keep pointers to this call's buffers, headers and transfer state.
    curl.easy_reset(easy);

    auto failure_text = [&] {
        return error_text[0] != '\0' ? std::string(error_text) : std::string(curl.easy_strerror(result));
    };
    if (!transfer.headers_done) {
        if (timed_out)
            return platform::Error("no reply within " + http_seconds_text(limit));
        return platform::Error("the request failed: " + failure_text());
    }
    // A status has arrived, so post() succeeds from here on and a problem with the body goes into
    // response.body. The flags are tested before result, because stopping in a callback also
    // leaves an error there that would hide the real reason.
    HttpResponse response;
    response.status = transfer.status;
    if (transfer.stopped_after_headers)
        response.body = platform::Error("not read");
    else if (timed_out)
        response.body = platform::Error("the reply's body did not arrive within " + http_seconds_text(limit));
    else if (transfer.too_large)
        response.body = platform::Error("the reply's body is too large");
    else if (result != CURLE_OK)
        response.body = platform::Error("reading the reply's body failed: " + failure_text());
    else
        response.body = std::move(transfer.body);
    return response;
}

} // namespace shared_signin
