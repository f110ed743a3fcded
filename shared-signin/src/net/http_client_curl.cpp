#include "shared-signin/src/net/http_client.hpp"

#include <curl/curl.h>

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

namespace shared_signin {

namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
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
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200)
        return length;
    transfer->status = code;
    transfer->headers_done = true;
    transfer->headers_at = Clock::now();
    if (code > 299 || transfer->mode == HttpBody::Discard) {
        // Stop here: such a reply's body is never read.
        transfer->stopped_after_headers = true;
        return 0;
    }
    return length;
}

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
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

struct HttpClient::State {
    HttpClientSettings settings;
    CURL* easy { nullptr };
    CURLM* multi { nullptr };

    ~State()
    {
        if (multi != nullptr)
            curl_multi_cleanup(multi);
        if (easy != nullptr)
            curl_easy_cleanup(easy);
    }
};

platform::Result<HttpClient> HttpClient::create(HttpClientSettings settings)
{
    static std::once_flag initialised;
    static CURLcode init_result = CURLE_OK;
    std::call_once(initialised, [] { init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (init_result != CURLE_OK)
        return platform::Error(std::string("cannot initialise libcurl: ") + curl_easy_strerror(init_result));
    auto state = std::make_unique<State>();
    state->settings = std::move(settings);
    state->easy = curl_easy_init();
    state->multi = curl_multi_init();
    if (state->easy == nullptr || state->multi == nullptr)
        return platform::Error("cannot create an HTTP client");
    return HttpClient(std::move(state));
}

HttpClient::HttpClient(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

HttpClientSettings const& HttpClient::settings() const
{
    return m_state->settings;
}

platform::Result<HttpResponse> HttpClient::post(HttpRequest const& request)
{
    std::unique_ptr<curl_slist, SlistFree> headers;
    auto add_header = [&headers](std::string const& line) {
        curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
        if (extended != nullptr) {
            (void)headers.release();
            headers.reset(extended);
        }
        return extended != nullptr;
    };
    auto const authorization = http_authorization_value(request);
    if (!authorization)
        return platform::Error(authorization.error());
    bool added = add_header("Content-Type: application/json") && add_header("Expect:");
    if (*authorization)
        added = added && add_header("Authorization: " + **authorization);
    if (!added)
        return platform::Error("cannot build the request headers");

    CURL* easy = m_state->easy;
    auto const& settings = m_state->settings;
    Transfer transfer;
    transfer.easy = easy;
    transfer.mode = request.body;
    char error_text[CURL_ERROR_SIZE] = {};

    // Resetting keeps the handle's connections, so consecutive calls of one client can reuse them.
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.json_body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.json_body.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    if (settings.user_agent)
        curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent->c_str());
    if (settings.connect_timeout)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout->count()));

    CURLM* multi = m_state->multi;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return platform::Error("cannot start the request");

    // libcurl's own time limit covers the whole transfer; the two phases are timed here instead.
    auto const start = Clock::now();
    auto const limit = settings.request_timeout;
    CURLcode result = CURLE_OK;
    bool timed_out = false;
    for (;;) {
        int running = 0;
        if (CURLMcode const code = curl_multi_perform(multi, &running); code != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            fmt::format_to_n(error_text, sizeof error_text - 1, "{}", curl_multi_strerror(code));
            break;
        }
        bool done = false;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        }
        if (done)
            break;
        auto const deadline = (transfer.headers_done ? transfer.headers_at : start) + limit;
        auto const now = Clock::now();
        if (now >= deadline) {
            timed_out = true;
            break;
        }
        auto const wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min<long long>(wait, 1000)), nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    // The handle must not keep pointers to this call's buffers, headers and transfer state.
    curl_easy_reset(easy);

    auto failure_text = [&] {
        return error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(result));
    };
    if (!transfer.headers_done) {
        if (timed_out)
            return platform::Error("no reply within " + http_seconds_text(limit));
        return platform::Error("the request failed: " + failure_text());
    }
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
