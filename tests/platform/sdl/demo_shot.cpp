// Writes a PNG of the demo scene, to look at the front end by eye:
//   padlark_sdl_demo_shot FILE WIDTH HEIGHT [panel] [crop X Y W H]
// With "crop", only that part of the frame is written (to check sharpness at full size).
#include <cstdio>
#include <string>

#include <SDL.h>
#include <SDL_image.h>

#include "platform/engine/engine.h"
#include "platform/sdl/front_end.h"
#include "tests/platform/sdl/demo_scene.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FILE WIDTH HEIGHT [panel] [crop X Y W H]\n", argv[0]);
        return 2;
    }
    engine::Engine e;
    demo::DemoOptions o;
    int crop_at = 0;
    for (int i = 4; i < argc; ++i) {
        if (std::string(argv[i]) == "panel") o.panel = true;
        if (std::string(argv[i]) == "crop" && i + 4 < argc) crop_at = i + 1;
    }
    if (argc == 4 || (argc > 4 && std::string(argv[4]) != "panel")) o.panel = false;
    demo::load(e, "Demo", o);
    sdl::ScreenshotOptions so;
    so.file = argv[1];
    so.width = std::stoi(argv[2]);
    so.height = std::stoi(argv[3]);
    so.frames = 10;
    if (int code = sdl::render_screenshot(e, so); code != 0 || !crop_at) return code;

    SDL_Surface* full = IMG_Load(so.file.c_str());
    if (!full) return 1;
    SDL_Rect r{std::stoi(argv[crop_at]), std::stoi(argv[crop_at + 1]), std::stoi(argv[crop_at + 2]),
               std::stoi(argv[crop_at + 3])};
    SDL_Surface* part = SDL_CreateRGBSurfaceWithFormat(0, r.w, r.h, 32, SDL_PIXELFORMAT_RGB888);
    SDL_BlitSurface(full, &r, part, nullptr);
    const int code = IMG_SavePNG(part, so.file.c_str()) == 0 ? 0 : 1;
    SDL_FreeSurface(part);
    SDL_FreeSurface(full);
    return code;
}
