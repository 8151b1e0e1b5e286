#pragma once
// A template from which objects are made at run time: a name and a function that
// gives a fresh object its tag, components and children.
#include <functional>
#include <string>

namespace engine {

class GameObject;

struct Prefab {
    std::string name;
    std::function<void(GameObject&)> build;
    explicit operator bool() const { return static_cast<bool>(build); }
};

}  // namespace engine
