// The game context: one holder value per engine, reached through the active
// engine; class-level fields spelled as statics; installed services per game.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/engine/engine.h"
#include "platform/engine/events.h"
#include "platform/engine/game_context.h"

namespace {

// The values one engine's context holds. The initialisers here are what a new or cleared context
// starts from.
struct Fields {
    int counter = 1;
    std::string label;
    engine::Event<> changed;
};

// These statics hold no game values themselves. Each names a member of Fields and looks it up in
// the active engine's context, so the same expression reads different values under different
// engines.
struct Owner {
    static inline engine::ClassField<Fields, &Fields::counter> counter;
    static inline engine::ClassField<Fields, &Fields::label> label;
    static inline engine::ClassField<Fields, &Fields::changed> changed;
};

// Serves both as the interface and as the fallback, since it is given for both parameters of
// InstalledService below. "nobody" therefore means that nothing is installed.
struct Greeter {
    virtual ~Greeter() = default;
    virtual std::string hello() { return "nobody"; }
};
struct Named : Greeter {
    std::string name;
    explicit Named(std::string n) : name(std::move(n)) {}
    std::string hello() override { return name; }
};
using InstalledGreeter = engine::InstalledService<Greeter, Greeter>;

}  // namespace

TEST(GameContext, EachEngineHasItsOwnValuesFromTheirInitialOnes) {
    engine::Engine a, b;
    {
        engine::ActiveEngine in_a(a);
        EXPECT_EQ(Owner::counter, 1);
        // 1 + 4 and one increment make the 6 checked below.
        Owner::counter += 4;
        ++Owner::counter;
        Owner::label = "a";
        EXPECT_EQ(Owner::counter, 6);
    }
    {
        engine::ActiveEngine in_b(b);
        EXPECT_EQ(Owner::counter, 1);
        EXPECT_TRUE(Owner::label.empty());
    }
    // No scope is open here, so the plain spelling would reach b, the newest engine. Passing the
    // context reads a's values whichever engine is active.
    EXPECT_EQ(Owner::counter.in(a.context()), 6);
    EXPECT_EQ(Owner::label.in(a.context()), "a");
    // Clearing the context starts every holder afresh.
    a.context().clear();
    EXPECT_EQ(Owner::counter.in(a.context()), 1);
}

TEST(GameContext, TheActiveEngineIsTheInnermostScopeElseTheNewestLiveEngine) {
    auto a = std::make_unique<engine::Engine>();
    auto b = std::make_unique<engine::Engine>();
    EXPECT_EQ(&engine::Engine::active(), b.get());
    {
        engine::ActiveEngine in_a(*a);
        EXPECT_EQ(&engine::Engine::active(), a.get());
        {
            engine::ActiveEngine in_b(*b);
            EXPECT_EQ(&engine::Engine::active(), b.get());
        }
        EXPECT_EQ(&engine::Engine::active(), a.get());
    }
    // Engines may end in any order.
    a.reset();
    // Ending an engine that is not the newest changes nothing; b stays active.
    EXPECT_EQ(&engine::Engine::active(), b.get());
    auto c = std::make_unique<engine::Engine>();
    // Here the older of the two ends, and c stays active as the newest one left.
    b.reset();
    EXPECT_EQ(&engine::Engine::active(), c.get());
}

TEST(GameContext, NotificationsAreRaisedInTheirOwnGameOnly) {
    engine::Engine a, b;
    int heard = 0;
    {
        engine::ActiveEngine in_a(a);
        // The subscription lands in a's own Event, so the raise under b finds no subscribers and
        // heard stays 0.
        Owner::changed.subscribe([&heard] { ++heard; });
    }
    {
        engine::ActiveEngine in_b(b);
        Owner::changed.raise();
    }
    EXPECT_EQ(heard, 0);
    {
        engine::ActiveEngine in_a(a);
        Owner::changed.raise();
    }
    EXPECT_EQ(heard, 1);
}

TEST(GameContext, AServiceIsInstalledInOneGameAndTheOthersKeepTheFallback) {
    engine::Engine a, b;
    InstalledGreeter::install(a.context(), std::make_shared<Named>("Ann"));
    {
        engine::ActiveEngine in_a(a);
        EXPECT_EQ(InstalledGreeter::current().hello(), "Ann");
        // Without a context argument this acts on the active engine, a. Installing null brings the
        // fallback back, so current() still has an object to return.
        InstalledGreeter::install(nullptr);
        EXPECT_EQ(InstalledGreeter::current().hello(), "nobody");
    }
    {
        engine::ActiveEngine in_b(b);
        EXPECT_EQ(InstalledGreeter::current().hello(), "nobody");
    }
}
