/*
 * Sends one JSON POST through WinHTTP's blocking calls and limits its two phases with a second
 * thread. post() opens a connection and a request on the client's session and gives the request
 * handle to a Watchdog, whose thread closes the handle when the deadline passes, so that a blocked
 * call returns with an error. post() moves the deadline once the headers are in, and stops the
 * watch before it decides whether the handle is still its own to close.
 */
#include "shared-signin/src/net/http_client.hpp"

#include "platform/win32.hpp"

#include <winhttp.h>

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace shared_signin {

namespace {

using platform::win32::widen;

using Clock = std::chrono::steady_clock;

struct InternetHandleClose {
    void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleClose>;

std::string winhttp_error(DWORD code)
{
    switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
        return "the operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return "the host name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT:
        return "cannot connect to the host";
    case ERROR_WINHTTP_SECURE_FAILURE:
        return "the server's certificate is not trusted";
    case ERROR_WINHTTP_CONNECTION_ERROR:
        return "the connection was reset";
    default:
        return fmt::format("WinHTTP error {}", code);
    }
}

// WinHTTP's own timeout. Wine's WinHTTP reports a receive timeout as the socket's WSAETIMEDOUT instead.
bool is_timeout(DWORD code)
{
    constexpr DWORD SOCKET_TIMED_OUT = 10060;
    return code == ERROR_WINHTTP_TIMEOUT || code == SOCKET_TIMED_OUT;
}

// WinHTTP's own limits apply to single operations; the two phases of a call are timed here. When
// a phase's deadline passes, the request handle is closed from this thread, which makes the
// blocked call fail at once.
class Watchdog {
public:
    explicit Watchdog(HINTERNET request)
        : m_request(request)
        , m_thread([this] { watch(); })
    {
    }
    // A std::thread destroyed while joinable ends the program, so the join must happen on every
    // path. stop() may run twice, as it does in post(), because the second call finds nothing to
    // join.
    ~Watchdog() { stop(); }
    Watchdog(Watchdog const&) = delete;
    Watchdog& operator=(Watchdog const&) = delete;

    // The notification makes watch() give up its wait for the old deadline and start one for the
    // new. Once the watch has fired, a new deadline changes nothing.
    void set_deadline(Clock::time_point deadline)
    {
        {
            std::lock_guard lock(m_mutex);
            m_deadline = deadline;
        }
        m_wake.notify_all();
    }

    // Ends the watch; after it the handle is the owner's again, unless the watch has fired.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // True once the handle has been closed here; its owner must then not close it again.
    bool fired()
    {
        std::lock_guard lock(m_mutex);
        return m_fired;
    }

private:
    // The lock is held except while waiting. The loop tests both conditions again after each wake,
    // since a wake can mean a stop, a moved deadline or nothing at all.
    void watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopped) {
            if (Clock::now() >= m_deadline) {
                // Set before the handle is closed and under the lock, so when the blocked call
                // fails because of the close, fired() already answers true.
                m_fired = true;
                ::WinHttpCloseHandle(m_request);
                return;
            }
            m_wake.wait_until(lock, m_deadline);
        }
    }

    HINTERNET m_request;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Until set_deadline() is called the deadline lies out of reach, so the watch cannot fire.
    Clock::time_point m_deadline { Clock::time_point::max() };
    bool m_stopped { false };
    bool m_fired { false };
    // Must stay the last member: the thread starts in the constructor and uses the members above
    // at once, and members are initialised in the order of their declaration.
    std::thread m_thread;
};

} // namespace

struct HttpClient::State {
    HttpClientSettings settings;
    InternetHandle session;
};

platform::Result<HttpClient> HttpClient::create(HttpClientSettings settings)
{
    std::wstring const agent = settings.user_agent ? widen(*settings.user_agent) : std::wstring();
    // Without a user agent of its own the client sends none, as libcurl does.
    InternetHandle session(::WinHttpOpen(agent.empty() ? nullptr : agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
        WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    // Older Windows systems refuse the automatic proxy mode, so a second try asks for the default
    // proxy mode.
    if (!session)
        session.reset(::WinHttpOpen(agent.empty() ? nullptr : agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)
        return platform::Error("cannot create an HTTP client: " + winhttp_error(::GetLastError()));
    auto state = std::make_unique<State>();
    state->settings = std::move(settings);
    state->session = std::move(session);
    return HttpClient(std::move(state));
}

HttpClient::HttpClient(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

// As in any class that holds a unique_ptr to a nested type, these need the complete State. A
// moved-from client has no state left for post() or settings() to use.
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
    // Each header line carries its own line end. The token has passed the control character check,
    // so it holds no CR or LF that would end its line early.
    std::wstring headers = L"Content-Type: application/json\r\n";
    if (*authorization)
        headers += L"Authorization: " + widen(**authorization) + L"\r\n";

    std::wstring const url = widen(request.url);
    URL_COMPONENTS parts {};
    parts.dwStructSize = sizeof(parts);
    // A length of -1 with a null pointer asks WinHttpCrackUrl to point into url instead of
    // copying. Those parts are not zero-terminated, so the strings below are built with their
    // lengths, and url must outlive them.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
        return platform::Error("the request failed: not an address WinHTTP reads");
    std::wstring const host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring const target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) + std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);

    auto const& settings = m_state->settings;
    auto const limit = settings.request_timeout;
    auto const start = Clock::now();

    InternetHandle connection(::WinHttpConnect(m_state->session.get(), host.c_str(), parts.nPort, 0));
    if (!connection)
        return platform::Error("the request failed: " + winhttp_error(::GetLastError()));
    DWORD const secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    // Kept as a raw handle because either this function or the watchdog closes it, and a second
    // close must not happen.
    HINTERNET const handle = ::WinHttpOpenRequest(connection.get(), L"POST", target.empty() ? L"/" : target.c_str(), nullptr,
        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure);
    if (!handle)
        return platform::Error("the request failed: " + winhttp_error(::GetLastError()));

    // WinHTTP takes its limits as int, so larger values are capped: 30 days is 2592000000 ms and
    // becomes 2147483647.
    auto const to_ms = [](std::chrono::milliseconds d) { return static_cast<int>(std::min<long long>(d.count(), 0x7FFFFFFF)); };
    int const connect_ms = to_ms(settings.connect_timeout.value_or(limit));
    ::WinHttpSetTimeouts(handle, connect_ms, connect_ms, to_ms(limit), to_ms(limit));
    // A redirect comes back to the caller with its own 3xx status and, being above 299, an unread
    // body.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    ::WinHttpSetOption(handle, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never));

    HttpResponse response;
    std::optional<std::string> failure;
    bool timed_out = false;
    {
        Watchdog watchdog(handle);
        watchdog.set_deadline(start + limit);
        auto& body = request.json_body;
        // The header length of -1 means a zero-terminated text. The whole body goes out with this
        // call, hence the same size twice, and WinHttpReceiveResponse then blocks until the
        // reply's headers are in.
        bool const sent = ::WinHttpSendRequest(handle, headers.c_str(), static_cast<DWORD>(-1),
                              const_cast<char*>(body.data()), static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0)
            && ::WinHttpReceiveResponse(handle, nullptr);
        DWORD status = 0;
        DWORD size = sizeof(status);
        if (!sent || !::WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            // Read first, since later calls may overwrite the thread's last error. If the watchdog
            // closed the handle, the code only describes the closed handle, so fired() decides
            // that it was a timeout.
            DWORD const error = ::GetLastError();
            timed_out = watchdog.fired() || is_timeout(error);
            failure = timed_out ? "no reply within " + http_seconds_text(limit) : "the request failed: " + winhttp_error(error);
        } else {
            response.status = status;
            if (status > 299 || request.body == HttpBody::Discard) {
                response.body = platform::Error("not read");
            } else {
                // The body gets a full limit of its own: with 30 s and headers after 12 s, reading
                // may go on until 42 s after the start.
                watchdog.set_deadline(Clock::now() + limit);
                std::string text;
                char buffer[8192];
                for (;;) {
                    DWORD count = 0;
                    if (!::WinHttpReadData(handle, buffer, sizeof buffer, &count)) {
                        DWORD const error = ::GetLastError();
                        response.body = platform::Error(watchdog.fired() || is_timeout(error)
                                ? "the reply's body did not arrive within " + http_seconds_text(limit)
                                : "reading the reply's body failed: " + winhttp_error(error));
                        break;
                    }
                    // A successful read of zero bytes marks the end of the body; only then is the
                    // collected text handed over.
                    if (count == 0) {
                        response.body = std::move(text);
                        break;
                    }
                    if (text.size() + count > MAX_HTTP_BODY_SIZE) {
                        response.body = platform::Error("the reply's body is too large");
                        break;
                    }
                    text.append(buffer, count);
                }
            }
        }
        // The watch has to end before fired() is asked, or it could still close the handle between
        // the question and the close below. If it fired after the last read, the finished response
        // stands.
        watchdog.stop();
        if (!watchdog.fired())
            ::WinHttpCloseHandle(handle);
    }
    // Set only when no status was obtained; problems with the body travel in response.body
    // instead.
    if (failure)
        return platform::Error(*failure);
    return response;
}

} // namespace shared_signin
