// Weak references to scene objects and components. A reference to something destroyed
// (at the end of the frame in which destruction was asked) tests false.
#pragma once
#include <memory>
#include <type_traits>

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(const std::shared_ptr<T>& p) : p_(p) {}
    Ref(std::weak_ptr<T> p) : p_(std::move(p)) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& o) : p_(o.weak()) {}

    // Raw pointer, or nullptr when gone. Do not keep it past the current frame.
    T* get() const { return p_.lock().get(); }
    explicit operator bool() const { return !p_.expired(); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    const std::weak_ptr<T>& weak() const { return p_; }
    void reset() { p_.reset(); }

    template <class U>
    bool operator==(const Ref<U>& o) const {
        return !p_.owner_before(o.weak()) && !o.weak().owner_before(p_);
    }

private:
    std::weak_ptr<T> p_;
};

