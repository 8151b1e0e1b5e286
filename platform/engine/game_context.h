#pragma once
// The state a game keeps beyond one scene, owned by the engine that runs the
// game: what the game's rules call class-level fields, and the services the
// game installs for its components. Two engines in one process therefore run
// two games that never see each other's state.
//
// Game code names a holder type; the context makes one value of it per engine
// on first use (value-initialised) and keeps it until the engine ends. Scene
// loads do not touch it.
//
//   struct LoginFields { bool isSaveLoadYes = false; };
//   eng.context().get<LoginFields>().isSaveLoadYes = true;
//
// ClassField gives one member of such a holder the spelling of a static data
// member, so components keep the names their rules give them:
//
//   struct Login {
//       static inline engine::ClassField<LoginFields, &LoginFields::isSaveLoadYes> isSaveLoadYes;
//   };
//   Login::isSaveLoadYes = true;   // the holder of the active engine (Engine::active())
//
// A ClassField holds no value itself and cannot be copied: `int m =
// FrogController::move;` reads the value, `auto m = FrogController::move;` does
// not compile (it would keep reading the live field).
#include <cstddef>
#include <memory>
#include <ostream>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

class Engine;

class GameContext {
public:
    template <class T>
    T& get() {
        const std::size_t slot = slot_of<T>();
        if (slot >= values_.size()) values_.resize(slot + 1);
        auto& v = values_[slot];
        if (!v) v = std::make_unique<Holder<T>>();
        return static_cast<Holder<T>&>(*v).value;
    }

    // Drops every holder: the next get() of each starts from its initial values.
    void clear() { values_.clear(); }

private:
    struct Base {
        virtual ~Base() = default;
    };
    template <class T>
    struct Holder final : Base {
        T value{};
    };
    static std::size_t next_slot();
    template <class T>
    static std::size_t slot_of() {
        static const std::size_t slot = next_slot();
        return slot;
    }
    std::vector<std::unique_ptr<Base>> values_;
};

// The context of the active engine, and whether there is one (defined in
// engine.cpp, so this header stays light).
GameContext& active_context();
bool has_active_context();

// One installed implementation of a service per game: `current()` is the one
// installed in the active game, or a `Fallback` (which must keep no state, it is
// shared) while none is. Installing with no engine alive does nothing: there is
// no game to install into.
template <class Service, class Fallback>
class InstalledService {
public:
    static Service& current() {
        if (auto& s = active_context().get<Slot>().installed) return *s;
        static Fallback fallback;
        return fallback;
    }
    static void install(GameContext& context, std::shared_ptr<Service> service) {
        context.get<Slot>().installed = std::move(service);
    }
    static void install(std::shared_ptr<Service> service) {
        if (has_active_context()) install(active_context(), std::move(service));
    }

private:
    struct Slot {
        std::shared_ptr<Service> installed;
    };
};

template <class HolderType, auto Member>
class ClassField {
public:
    using value_type = std::remove_cvref_t<decltype(std::declval<HolderType&>().*Member)>;

    constexpr ClassField() = default;
    ClassField(const ClassField&) = delete;

    // The value in the active engine's context, or in `context`.
    value_type& get() const { return active_context().get<HolderType>().*Member; }
    value_type& in(GameContext& context) const { return context.get<HolderType>().*Member; }

    operator value_type&() const { return get(); }
    value_type* operator->() const { return &get(); }

    const ClassField& operator=(const ClassField& other) const {
        get() = other.get();
        return *this;
    }
    template <class U>
    const ClassField& operator=(U&& v) const {
        get() = std::forward<U>(v);
        return *this;
    }
    template <class U>
    const ClassField& operator+=(const U& v) const {
        get() += v;
        return *this;
    }
    template <class U>
    const ClassField& operator-=(const U& v) const {
        get() -= v;
        return *this;
    }
    value_type& operator++() const { return ++get(); }
    value_type operator++(int) const { return get()++; }
    value_type& operator--() const { return --get(); }
    value_type operator--(int) const { return get()--; }

    template <class U>
    friend bool operator==(const ClassField& f, const U& u) {
        return f.get() == u;
    }
    friend bool operator==(const ClassField& a, const ClassField& b) { return a.get() == b.get(); }

    // The operations the game calls on its text fields and notifications.
    void clear() const { get().clear(); }
    bool empty() const { return get().empty(); }
    template <class... A, class V = value_type>
    auto raise(A&&... args) const -> decltype(std::declval<V&>().raise(std::forward<A>(args)...)) {
        return get().raise(std::forward<A>(args)...);
    }
    template <class H, class V = value_type>
    auto subscribe(H&& handler) const -> decltype(std::declval<V&>().subscribe(std::forward<H>(handler))) {
        return get().subscribe(std::forward<H>(handler));
    }
    template <class Id, class V = value_type>
    auto unsubscribe(Id id) const -> decltype(std::declval<V&>().unsubscribe(id)) {
        return get().unsubscribe(id);
    }

    friend std::ostream& operator<<(std::ostream& os, const ClassField& f)
        requires requires(std::ostream& o, const value_type& v) { o << v; }
    {
        return os << f.get();
    }
};

}  // namespace engine
