// The credential store on Linux: the freedesktop Secret Service, through libsecret.
//
// One credential is one item with exactly the attributes "service" and "username" (the entry's two
// names) and the target name as its label; its secret is the UTF-16LE blob, byte for byte.
// Reading matches by those two attributes only, so an item that another app wrote with an
// additional xdg:schema attribute is found as well.

#include "platform/credential_store_backend.hpp"
#include "platform/gobject_ptr.hpp"

// The D-Bus path calls are the lean way to a secret (one SearchItems, one GetSecret, no item
// proxies); libsecret marks them unstable, but they have kept their form since 0.7.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace platform {

namespace {

// No single store operation may block its caller for longer than this.
constexpr std::chrono::seconds STORE_CALL_LIMIT { 5 };

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

struct StrvFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};
using StrvPtr = std::unique_ptr<gchar*[], StrvFree>;

struct ItemList {
    GList* items = nullptr;
    ItemList() = default;
    ItemList(ItemList const&) = delete;
    ItemList& operator=(ItemList const&) = delete;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// libsecret's synchronous calls spin a main context of their own, so a timeout source attached
// anywhere else never fires. A watchdog thread cancels the operation's cancellable instead.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit)
        : m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new()))
        , m_watchdog([this, limit](std::stop_token stop) {
            std::unique_lock lock(m_mutex);
            bool const finished = m_wake.wait_for(lock, stop, limit, [&stop] { return stop.stop_requested(); });
            if (!finished)
                g_cancellable_cancel(m_cancellable.get());
        })
    {
    }

    ~Deadline()
    {
        m_watchdog.request_stop();
        m_watchdog.join();
    }

    Deadline(Deadline const&) = delete;
    Deadline& operator=(Deadline const&) = delete;

    GCancellable* cancellable() const { return m_cancellable.get(); }

private:
    GObjectPtr<GCancellable> m_cancellable;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::jthread m_watchdog;
};

CredentialError failure(CredentialErrorKind kind, std::string message)
{
    return CredentialError { kind, std::move(message) };
}

CredentialError failure_from(GErrorPtr const& error, std::string_view doing)
{
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return failure(CredentialErrorKind::NoStore,
            std::string(doing) + ": the Secret Service did not answer within " + std::to_string(STORE_CALL_LIMIT.count()) + " seconds");
    return failure(CredentialErrorKind::Platform, std::string(doing) + ": " + (error ? error->message : "unknown error"));
}

class Session {
public:
    static CredentialResult<Session> connect(CredentialEntry const& entry, Deadline const& deadline)
    {
        GError* raw = nullptr;
        auto service = GObjectPtr<SecretService>::adopt(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), &raw));
        GErrorPtr error(raw);
        if (!service) {
            auto result = failure_from(error, "the credential store cannot be reached");
            result.kind = CredentialErrorKind::NoStore;
            return std::unexpected(result);
        }
        return Session(std::move(service), entry, deadline);
    }

    // Every item with the entry's two attributes, locked or not, with its properties (locked,
    // modified); the secrets come along only when the flags hold SECRET_SEARCH_LOAD_SECRETS.
    CredentialResult<void> search(ItemList& list, SecretSearchFlags flags) const
    {
        GError* raw = nullptr;
        list.items = secret_service_search_sync(m_service.get(), nullptr, m_attributes.get(),
            static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_ALL), m_deadline->cancellable(), &raw);
        GErrorPtr error(raw);
        if (error)
            return std::unexpected(failure_from(error, "searching the credential store failed"));
        return {};
    }

    struct Paths {
        StrvPtr unlocked;
        StrvPtr locked;

        // Every path, unlocked ones first.
        std::vector<char const*> all() const
        {
            std::vector<char const*> paths;
            for (gchar** list : { unlocked.get(), locked.get() })
                for (gchar** path = list; path != nullptr && *path != nullptr; ++path)
                    paths.push_back(*path);
            return paths;
        }
    };

    // The object paths of the entry's items: one SearchItems call, no item proxies.
    CredentialResult<Paths> search_paths() const
    {
        GError* raw = nullptr;
        gchar** unlocked = nullptr;
        gchar** locked = nullptr;
        secret_service_search_for_dbus_paths_sync(m_service.get(), nullptr, m_attributes.get(), m_deadline->cancellable(),
            &unlocked, &locked, &raw);
        GErrorPtr error(raw);
        Paths paths { StrvPtr(unlocked), StrvPtr(locked) };
        if (error)
            return std::unexpected(failure_from(error, "searching the credential store failed"));
        return paths;
    }

    CredentialResult<void> delete_path(char const* path) const
    {
        GError* raw = nullptr;
        secret_service_delete_item_dbus_path_sync(m_service.get(), path, m_deadline->cancellable(), &raw);
        GErrorPtr error(raw);
        if (error)
            return std::unexpected(failure_from(error, "deleting the credential failed"));
        return {};
    }

    CredentialResult<GObjectPtr<SecretCollection>> default_collection() const
    {
        GError* raw = nullptr;
        auto collection = GObjectPtr<SecretCollection>::adopt(secret_collection_for_alias_sync(m_service.get(), SECRET_COLLECTION_DEFAULT,
            SECRET_COLLECTION_NONE, m_deadline->cancellable(), &raw));
        GErrorPtr error(raw);
        if (error)
            return std::unexpected(failure_from(error, "opening the default collection failed"));
        return collection;
    }

    // A locked collection hides its items from a search instead of failing it, so "nothing found"
    // only means "no credential" once the collection that writes go to is known to be unlocked.
    CredentialResult<void> absent_or_locked() const
    {
        auto collection = default_collection();
        if (!collection)
            return std::unexpected(collection.error());
        if (*collection && secret_collection_get_locked(collection->get()))
            return std::unexpected(failure(CredentialErrorKind::NoStore, "the credential store is locked"));
        return std::unexpected(failure(CredentialErrorKind::NoEntry, "no such credential"));
    }

    SecretService* service() const { return m_service.get(); }
    GHashTable* attributes() const { return m_attributes.get(); }
    GCancellable* cancellable() const { return m_deadline->cancellable(); }

private:
    Session(GObjectPtr<SecretService> service, CredentialEntry const& entry, Deadline const& deadline)
        : m_service(std::move(service))
        , m_attributes(g_hash_table_new(g_str_hash, g_str_equal))
        , m_deadline(&deadline)
    {
        // The table borrows the entry's strings; the entry outlives the session.
        g_hash_table_insert(m_attributes.get(), const_cast<char*>("service"), const_cast<char*>(entry.service.c_str()));
        g_hash_table_insert(m_attributes.get(), const_cast<char*>("username"), const_cast<char*>(entry.user.c_str()));
    }

    GObjectPtr<SecretService> m_service;
    std::unique_ptr<GHashTable, HashTableUnref> m_attributes;
    Deadline const* m_deadline;
};

} // namespace

CredentialResult<std::vector<std::byte>> credential_backend_read(CredentialEntry const& entry)
{
    Deadline deadline(STORE_CALL_LIMIT);
    auto session = Session::connect(entry, deadline);
    if (!session)
        return std::unexpected(session.error());
    auto found_paths = session->search_paths();
    if (!found_paths)
        return std::unexpected(found_paths.error());
    auto const& unlocked = found_paths->unlocked;
    char const* path = unlocked && unlocked[0] != nullptr ? unlocked[0] : nullptr;
    if (path == nullptr) {
        if (!found_paths->all().empty())
            return std::unexpected(failure(CredentialErrorKind::NoStore, "the credential store is locked"));
        return std::unexpected(session->absent_or_locked().error());
    }
    GObjectPtr<SecretItem> newest_item;
    if (unlocked[1] != nullptr) {
        // Two apps writing at once can leave two items behind for a moment; the newer one wins.
        ItemList found;
        if (auto searched = session->search(found, SECRET_SEARCH_NONE); !searched)
            return std::unexpected(searched.error());
        for (GList* node = found.items; node != nullptr; node = node->next) {
            auto* item = static_cast<SecretItem*>(node->data);
            if (!secret_item_get_locked(item) && (!newest_item || secret_item_get_modified(item) > secret_item_get_modified(newest_item.get())))
                newest_item = GObjectPtr<SecretItem>::retain(item);
        }
        if (newest_item)
            path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(newest_item.get()));
    }

    GError* raw = nullptr;
    SecretValue* value = secret_service_get_secret_for_dbus_path_sync(session->service(), path, session->cancellable(), &raw);
    GErrorPtr error(raw);
    if (value == nullptr) {
        if (error)
            return std::unexpected(failure_from(error, "reading the credential failed"));
        return std::unexpected(failure(CredentialErrorKind::Platform, "the credential store gave no secret for the credential"));
    }
    gsize length = 0;
    auto const* data = reinterpret_cast<std::byte const*>(secret_value_get(value, &length));
    std::vector<std::byte> blob(data, data + length);
    secret_value_unref(value);
    return blob;
}

CredentialResult<void> credential_backend_write(CredentialEntry const& entry, std::span<std::byte const> blob)
{
    Deadline deadline(STORE_CALL_LIMIT);
    auto session = Session::connect(entry, deadline);
    if (!session)
        return std::unexpected(session.error());
    auto collection = session->default_collection();
    if (!collection)
        return std::unexpected(collection.error());
    if (!*collection)
        return std::unexpected(failure(CredentialErrorKind::NoStore, "the credential store has no default collection"));
    if (secret_collection_get_locked(collection->get()))
        return std::unexpected(failure(CredentialErrorKind::NoStore, "the credential store is locked"));

    SecretValue* value = secret_value_new(reinterpret_cast<gchar const*>(blob.data()), static_cast<gssize>(blob.size()), "application/octet-stream");
    GError* raw = nullptr;
    auto created = GObjectPtr<SecretItem>::adopt(secret_item_create_sync(collection->get(), nullptr, session->attributes(),
        entry.target.c_str(), value, SECRET_ITEM_CREATE_REPLACE, session->cancellable(), &raw));
    secret_value_unref(value);
    GErrorPtr error(raw);
    if (!created)
        return std::unexpected(failure_from(error, "writing the credential failed"));

    // Replacing only matches an item with the very same attributes; an item of the same credential
    // that another writer tagged differently (or left in another collection) would otherwise
    // survive with the old secret. Removing those is tidying: the new secret is already stored.
    if (auto found = session->search_paths()) {
        char const* created_path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(created.get()));
        for (char const* path : found->all()) {
            if (g_strcmp0(path, created_path) != 0)
                (void)session->delete_path(path);
        }
    }
    return {};
}

CredentialResult<void> credential_backend_delete(CredentialEntry const& entry)
{
    Deadline deadline(STORE_CALL_LIMIT);
    auto session = Session::connect(entry, deadline);
    if (!session)
        return std::unexpected(session.error());
    auto found = session->search_paths();
    if (!found)
        return std::unexpected(found.error());
    auto const paths = found->all();
    if (paths.empty())
        return session->absent_or_locked();
    for (char const* path : paths) {
        if (auto deleted = session->delete_path(path); !deleted)
            return deleted;
    }
    return {};
}

} // namespace platform
