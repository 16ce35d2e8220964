#pragma once

#include "sys/result.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace quillfrost_hub {

// What commands hand the page as numbers ("rid") for a later call to name again: an update found
// by a check, a package fetched by a download. Only the latest of each kind is kept: a page that
// checks or downloads again and again must not pile up packages of hundreds of mebibytes for the
// life of the process, and an older one is of no use once a newer has been found.
class PageResources {
public:
    // Keeps the value as the only one of its kind. The one it replaces is freed here unless a
    // command is still using it, in which case it goes when that command ends.
    template <typename T> uint64_t replace(T value) { return store(typeid(T), std::make_shared<const T>(std::move(value))); }

    template <typename T> Result<std::shared_ptr<const T>> find(uint64_t rid)
    {
        return cast<T>(look_up(typeid(T), rid, Removal::Keep));
    }

    // Found and taken out, so that its memory goes when the caller is done with it.
    template <typename T> Result<std::shared_ptr<const T>> take(uint64_t rid)
    {
        return cast<T>(look_up(typeid(T), rid, Removal::Take));
    }

private:
    enum class Removal { Keep, Take };
    struct Entry {
        uint64_t rid;
        std::shared_ptr<const void> value;
    };

    uint64_t store(std::type_index kind, std::shared_ptr<const void> value);
    Result<std::shared_ptr<const void>> look_up(std::type_index kind, uint64_t rid, Removal removal);

    template <typename T> static Result<std::shared_ptr<const T>> cast(Result<std::shared_ptr<const void>> found)
    {
        if (!found)
            return found.error();
        return std::static_pointer_cast<const T>(std::move(*found));
    }

    std::mutex m_mutex;
    uint64_t m_last_rid { 0 };
    std::map<std::type_index, Entry> m_latest;
};

}
