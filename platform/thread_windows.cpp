#include "platform/thread.hpp"

#include "platform/win32.hpp"

#include <process.h>

namespace platform {

struct Thread::Native {
    win32::Handle handle;
    std::wstring name;
    std::function<void()> body;

    static unsigned __stdcall run(void* argument)
    {
        auto* native = static_cast<Native*>(argument);
        // Windows 10 names threads for debuggers; older systems lack the call, which is harmless.
        using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
        if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
            auto set_description = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")));
            if (set_description)
                set_description(::GetCurrentThread(), native->name.c_str());
        }
        native->body();
        return 0;
    }
};

Result<Thread> Thread::spawn(std::string name, std::size_t stack_size, std::function<void()> body)
{
    auto native = std::make_unique<Native>();
    native->name = win32::widen(name);
    native->body = std::move(body);
    // _beginthreadex rather than CreateThread, so that the C runtime's per-thread state is set up.
    // The size is a reservation: the stack may grow to it.
    auto const handle = ::_beginthreadex(nullptr, static_cast<unsigned>(stack_size), Native::run, native.get(),
        STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0)
        return Error(win32::error_text(::GetLastError()));
    native->handle = win32::Handle(reinterpret_cast<HANDLE>(handle));
    return Thread(std::move(native));
}

Thread::Thread(std::unique_ptr<Native> native)
    : m_native(std::move(native))
{
}

Thread::Thread(Thread&&) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept
{
    if (this != &other) {
        join();
        m_native = std::move(other.m_native);
    }
    return *this;
}

Thread::~Thread()
{
    join();
}

void Thread::join()
{
    if (m_native && m_native->handle) {
        ::WaitForSingleObject(m_native->handle.get(), INFINITE);
        m_native->handle.reset();
    }
}

} // namespace platform
