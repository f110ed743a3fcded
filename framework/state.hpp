#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace framework {

// Values the application owns for its lifetime, one per type. The values must be safe to use
// from several threads on their own (a value with a mutex inside, say); the store only guards
// registration and lookup. Pointers it hands out stay valid while the store lives.
class StateStore {
public:
    // False, and the value is dropped, when a value of that type is already registered.
    template<typename T>
    bool manage(T value)
    {
        return emplace<T>(std::move(value));
    }

    // Constructs the value in place from the arguments, only when none of that type is there:
    // the form for values that cannot move (a value holding a mutex).
    template<typename T, typename... Args>
    bool emplace(Args&&... arguments)
    {
        std::scoped_lock lock(m_mutex);
        auto [it, inserted] = m_values.try_emplace(std::type_index(typeid(T)));
        if (inserted)
            it->second = std::make_shared<T>(std::forward<Args>(arguments)...);
        return inserted;
    }

    template<typename T>
    T* get() const
    {
        std::scoped_lock lock(m_mutex);
        auto it = m_values.find(std::type_index(typeid(T)));
        return it == m_values.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_values;
};

} // namespace framework
