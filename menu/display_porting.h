#pragma once
// Fits a gameplay scene to the tablet screen families once, when it starts.
// On 4:3 screens the camera shows 4.2 units above and below the board's centre
// (the board fills nearly the whole height) and the pond's corners follow the
// visible edges. On 4:3 and 16:10 screens the two player columns are scaled
// and placed to fit the margin beside the board, so they never overlap it,
// and the instructions button moves up into the left margin. Phone shapes
// keep the base layout.
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace engine {
class Camera;
class Canvas;
class GameObject;
}  // namespace engine

class DisplayPorting : public engine::Component {
public:
    engine::Camera* camera = nullptr;
    engine::Canvas* canvas = nullptr;
    engine::GameObject *player1Column = nullptr, *player2Column = nullptr;
    engine::GameObject* instructionButton = nullptr;
    std::vector<engine::GameObject*> grassCorners;  // top-left, top-right, bottom-left, bottom-right

    static constexpr float tablet_4_3_camera_size = 4.2f;
    // The board's half-width in world units, from its centre (eight cells).
    static constexpr float board_half_width = 4.0f;
    // What a column is laid out in, in reference pixels.
    static constexpr engine::Vec2 column_size{300, 720};

    void start() override;
};
