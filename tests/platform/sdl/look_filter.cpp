// Turns a screenshot into what some eyes see, to look at by hand:
//   look_filter IN.png OUT.png grey|deuteranope|copy [crop X Y W H] [zoom N]
// grey: CIE lightness only; deuteranope: red-green colour blindness simulated.
// crop keeps a part; zoom N enlarges it N times (nearest pixel).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <SDL.h>
#include <SDL_image.h>

#include "tests/platform/sdl/colour_vision.h"

// Returns 2 for too few arguments, 1 when reading or writing a picture fails, and 0 on success. A
// mode that is neither grey nor deuteranope copies the colours.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: look_filter IN.png OUT.png grey|deuteranope|copy [crop X Y W H] [zoom N]\n");
        return 2;
    }
    SDL_Surface* raw = IMG_Load(argv[1]);
    if (!raw) {
        std::fprintf(stderr, "look_filter: %s\n", IMG_GetError());
        return 1;
    }
    // In RGBA32 the bytes lie in the order red, green, blue, alpha on every platform, which the
    // indexing below relies on.
    SDL_Surface* in = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(raw);
    SDL_Rect crop{0, 0, in->w, in->h};
    int zoom = 1;
    for (int i = 4; i < argc; ++i) {
        // Taken only when four values follow, which are then skipped. Crop and zoom may come in
        // either order.
        if (!std::strcmp(argv[i], "crop") && i + 4 < argc) {
            crop = {std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), std::atoi(argv[i + 3]), std::atoi(argv[i + 4])};
            i += 4;
        } else if (!std::strcmp(argv[i], "zoom") && i + 1 < argc) {
            // atoi gives 0 for text that is no number; the lower bound of 1 keeps the divisions by
            // zoom valid.
            zoom = std::max(1, std::atoi(argv[++i]));
        }
    }
    const std::string mode = argv[3];
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, crop.w * zoom, crop.h * zoom, 32, SDL_PIXELFORMAT_RGBA32);
    for (int y = 0; y < out->h; ++y)
        for (int x = 0; x < out->w; ++x) {
            // Integer division repeats source pixels: with zoom 3, output columns 0 to 2 read the
            // crop's first column and 3 to 5 its second.
            const int sx = crop.x + x / zoom, sy = crop.y + y / zoom;
            // A crop may reach beyond the picture; those output pixels keep the new surface's zero
            // bytes, transparent black.
            if (sx < 0 || sy < 0 || sx >= in->w || sy >= in->h) continue;
            const Uint8* p = static_cast<const Uint8*>(in->pixels) + sy * in->pitch + sx * 4;
            Uint8* q = static_cast<Uint8*>(out->pixels) + y * out->pitch + x * 4;
            using namespace colour_vision;
            const double r = linear(p[0]), g = linear(p[1]), b = linear(p[2]);
            if (mode == "grey") {
                // Stretches lightness 0..100 to 0..255, so 40 becomes 102.
                const Uint8 v = static_cast<Uint8>(std::lround(lightness(r, g, b) * 2.55));
                q[0] = q[1] = q[2] = v;
            } else if (mode == "deuteranope") {
                const auto d = deuteranope(r, g, b);
                q[0] = to_srgb(d[0]), q[1] = to_srgb(d[1]), q[2] = to_srgb(d[2]);
            } else {
                q[0] = p[0], q[1] = p[1], q[2] = p[2];
            }
            q[3] = 255;
        }
    const int rc = IMG_SavePNG(out, argv[2]) == 0 ? 0 : 1;
    SDL_FreeSurface(out);
    SDL_FreeSurface(in);
    return rc;
}
