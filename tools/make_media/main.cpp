// make_media OUTPUT_DIR: writes the generated pictures and sounds of the game into an assets
// folder (the build runs it into build/assets). Same bytes on every run.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "pictures.hpp"
#include "sounds.hpp"

namespace fs = std::filesystem;
using namespace make_media;

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf(
            "usage: make_media OUTPUT_DIR\nWrites the game's generated pictures and sounds.\n");
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_media OUTPUT_DIR\n");
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    const fs::path out = argv[1];
    std::error_code ec;
    for (const char* dir : {"Dadi", "Sfondi", "Terminale", "Online", "Suoni", "Musica"}) {
        fs::create_directories(out / dir, ec);
        if (ec) {
            std::fprintf(stderr, "make_media: %s: %s\n", (out / dir).string().c_str(),
                         ec.message().c_str());
            return 1;
        }
    }
    bool ok = true;
    int files = 0;
    auto count = [&](bool written) {
        ok = ok && written;
        files += written;
    };
    for (int v = 1; v <= 6; ++v) {
        count(die_face(v).save_png(out / "Dadi" / (std::to_string(v) + ".png"), false));
        count(spin_frame(v).save_png(out / "Dadi" / ("Giro_" + std::to_string(v) + ".png"), false));
    }
    int n = 0;
    const Table* all = tables(n);
    for (int i = 0; i < n; ++i)
        count(table_background(all[i]).save_png(
            out / "Sfondi" / (std::string(all[i].name) + ".png"), true));
    count(icon_music(true).save_png(out / "Terminale" / "musica_on.png", false));
    count(icon_music(false).save_png(out / "Terminale" / "musica_off.png", false));
    count(icon_friend(true).save_png(out / "Online" / "AmicoOnline.png", false));
    count(icon_friend(false).save_png(out / "Online" / "AmicoOffline.png", false));
    count(icon_envelope().save_png(out / "Online" / "Maniglia.png", false));
    count(game_icon().save_png(out / "pig.png", false));
    for (const char* name : kEffects)
        count(save_wav(out / "Suoni" / (std::string(name) + ".wav"), effect(name)));
    for (int track = kFirstTrack; track <= kLastTrack; ++track)
        count(save_wav(out / "Musica" / (std::to_string(track) + ".wav"), music(track)));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    std::printf("make_media: %d files in %s (%lld ms)\n", files, out.string().c_str(),
                static_cast<long long>(ms));
    return ok ? 0 : 1;
}
