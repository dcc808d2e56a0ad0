// The floors the idle desktop window is measured against: plain programs of their own,
// linking SDL2 and Dear ImGui and nothing of the app, so that what they map and hold is
// what any such window would.
//
//   crowns-window-floor bare|drawn SECONDS RESULTS WIDTH HEIGHT FPS IMAGES_DIR REGULAR_TTF BOLD_TTF SIZES [NAME]
//
// SIZES: the font sizes to bake, "18r,18b,34r,..." (pixels; regular or bold), what the
// app's atlas held in the same run.
// WIDTH and HEIGHT 0: sized as the app sizes its window (as tall as the screen, 9:16).
//
// bare: a window with SDL's renderer that presents one cleared frame, then only polls its
// events FPS times a second. drawn: the same window with Dear ImGui on SDL_Renderer, which
// bakes DejaVu Sans regular and bold at SIZES with the app's glyph ranges, loads the title
// background and a button picture as textures, and draws once the background, about 30
// labels and 20 blended textured quads; then it idles as bare does. Both run one second
// before the measured SECONDS and append one line to RESULTS:
// "<NAME> <renderer> <CPU % of a core> <RSS MB> <wake-ups per second> <peak RSS MB>", NAME
// "floor-bare" or "floor-drawn" unless given (one run may hold floors at two pacings).
// Run under an X server (the benchmark starts it under xvfb-run).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Usage {
  double cpu = 0;     // seconds, every thread
  long switches = 0;  // voluntary context switches: the times the process slept and woke
};

Usage usage() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {s(u.ru_utime) + s(u.ru_stime), u.ru_nvcsw};
}

double rss_mb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// A picture as a texture no larger than it is drawn (`want_w` x `want_h`), as any window
// that shows a large picture small would keep it.
SDL_Texture* load_texture(SDL_Renderer* renderer, const std::string& file, int want_w, int want_h) {
  int w = 0, h = 0, n = 0;
  unsigned char* pixels = stbi_load(file.c_str(), &w, &h, &n, 4);
  if (pixels == nullptr) return nullptr;
  const int tw = std::min(w, want_w), th = std::min(h, want_h);
  std::vector<unsigned char> scaled;
  const unsigned char* upload = pixels;
  if ((tw < w || th < h) && tw > 0 && th > 0) {
    scaled.resize(static_cast<std::size_t>(tw) * static_cast<std::size_t>(th) * 4);
    if (stbir_resize_uint8_srgb(pixels, w, h, 0, scaled.data(), tw, th, 0, 4, 3, 0) != 0) upload = scaled.data();
  }
  const int uw = upload == pixels ? w : tw, uh = upload == pixels ? h : th;
  SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, uw, uh);
  if (t != nullptr) {
    SDL_UpdateTexture(t, nullptr, upload, uw * 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  }
  stbi_image_free(pixels);
  return t;
}

// The sizes to bake: "18r,18b,34r,..." (pixels, regular or bold), as the app reports what
// its atlas holds.
std::vector<std::pair<int, bool>> parse_sizes(const std::string& list) {
  std::vector<std::pair<int, bool>> out;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    const std::string item = list.substr(at, comma - at);
    if (item.size() >= 2) out.emplace_back(std::atoi(item.c_str()), item.back() == 'b');
    at = comma + 1;
  }
  return out;
}

// As the app's atlas: small sizes carry Latin-1, Latin Extended-A, the general punctuation,
// the euro sign, arrows, ticks and triangles; from 32 pixels on, Latin-1 and the ellipsis
// (and the few other characters their texts ask for, which a floor has none of).
const ImWchar kSmallRanges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2010, 0x2027, 0x2030, 0x203A, 0x20AC,
                                0x20AC, 0x2190, 0x2193, 0x25B2, 0x25BC, 0x2713, 0x2714, 0};
const ImWchar kLargeRanges[] = {0x0020, 0x007E, 0x00A0, 0x00FF, 0x2026, 0x2026, 0};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 11) {
    std::fprintf(
        stderr,
        "usage: crowns-window-floor bare|drawn SECONDS RESULTS WIDTH HEIGHT FPS IMAGES_DIR REGULAR BOLD SIZES\n");
    return 2;
  }
  const std::string sizes = argv[10];
  const std::string mode = argv[1];
  const double seconds = std::atof(argv[2]);
  const char* results = argv[3];
  int width = std::atoi(argv[4]), height = std::atoi(argv[5]);
  const int fps = std::max(1, std::atoi(argv[6]));
  const std::string images = argv[7];
  const bool drawn = mode == "drawn";
  const std::string name = argc > 11 ? argv[11] : drawn ? "floor-drawn" : "floor-bare";

  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  if (width <= 0 || height <= 0) {
    // As the app sizes its window: as tall as the screen, in the 9:16 portrait shape.
    SDL_Rect usable{};
    height = 960;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0 && usable.w > 0)
      height = std::min(usable.h, usable.w * 16 / 9);
    width = height * 9 / 16;
  }
  SDL_Window* window =
      SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_RESIZABLE);
  if (window == nullptr) return 1;
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer == nullptr) return 1;
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  const std::string renderer_name = info.name != nullptr ? info.name : "?";

  SDL_Texture* background = nullptr;
  SDL_Texture* button = nullptr;
  if (drawn) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    ImGui_ImplSDLRenderer_Init(renderer);
    std::vector<ImFont*> fonts;
    io.Fonts->Flags |= ImFontAtlasFlags_NoMouseCursors | ImFontAtlasFlags_NoPowerOfTwoHeight;
    for (const auto& [px, bold] : parse_sizes(sizes)) {
      const char* file = bold ? argv[9] : argv[8];
      ImFontConfig config;
      config.OversampleH = config.OversampleV = 1;
      config.PixelSnapH = true;
      ImFont* f =
          io.Fonts->AddFontFromFileTTF(file, static_cast<float>(px), &config, px >= 32 ? kLargeRanges : kSmallRanges);
      if (f == nullptr) {
        std::fprintf(stderr, "crowns-window-floor: cannot read %s\n", file);
        return 1;
      }
      fonts.push_back(f);
    }
    if (fonts.empty()) {
      std::fprintf(stderr, "crowns-window-floor: no font sizes given\n");
      return 1;
    }
    io.Fonts->Build();
    background = load_texture(renderer, images + "/Background_title.png", width, height);
    button = load_texture(renderer, images + "/Button01_s_Blue.png", width / 4, height / 16);
    if (background == nullptr || button == nullptr) {
      std::fprintf(stderr, "crowns-window-floor: cannot load the pictures in %s\n", images.c_str());
      return 1;
    }
    // One frame: the background, 20 blended quads and 30 labels, drawn and shown once.
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    dl->AddImage(background, ImVec2(0, 0), ImVec2(w, h));
    for (int i = 0; i < 20; ++i) {
      const float x = w * static_cast<float>(i % 4) / 4.0f + 8, y = h * static_cast<float>(i / 4) / 6.0f + 40;
      dl->AddImage(button, ImVec2(x, y), ImVec2(x + w / 4.5f, y + h / 16), ImVec2(0, 0), ImVec2(1, 1),
                   IM_COL32(255, 255, 255, 220));
    }
    for (int i = 0; i < 30; ++i) {
      ImFont* f = fonts[static_cast<std::size_t>(i) % fonts.size()];
      const std::string text = "Label " + std::to_string(i) + " \xc3\xa9t\xc3\xa9 1,234.56";
      dl->AddText(f, f->FontSize, ImVec2(16 + static_cast<float>(i % 3) * w / 3, 30 + static_cast<float>(i) * h / 32),
                  IM_COL32(255, 255, 255, 255), text.c_str());
    }
    ImGui::Render();
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    SDL_RenderPresent(renderer);
    // The atlas is in its texture now: the font files and the pixels kept for the upload go.
    io.Fonts->ClearInputData();
    io.Fonts->ClearTexData();
  } else {
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
  }

  // Idle: the events polled at the frame rate, nothing drawn.
  const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
  auto deadline = Clock::now();
  const auto warm = deadline + std::chrono::seconds(1);
  const auto end = warm + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  Usage at_warm{-1, 0};
  Clock::time_point warm_at;
  for (;;) {
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
      if (drawn) ImGui_ImplSDL2_ProcessEvent(&e);
    }
    const auto now = Clock::now();
    if (at_warm.cpu < 0 && now >= warm) {
      at_warm = usage();
      warm_at = now;
    }
    if (now >= end) break;
    deadline += interval;
    std::this_thread::sleep_until(deadline);
  }
  const Usage u = usage();
  const double over = std::chrono::duration<double>(Clock::now() - warm_at).count();
  const double cpu_percent = 100.0 * (u.cpu - at_warm.cpu) / over;
  const double wakeups = static_cast<double>(u.switches - at_warm.switches) / over;
  const double rss = rss_mb();
  rusage peak{};
  getrusage(RUSAGE_SELF, &peak);
  const double peak_mb = static_cast<double>(peak.ru_maxrss) * 1024.0 / 1e6;
  std::printf(
      "%s window floor, renderer %s, %dx%d, %d fps: CPU %.2f ms/s, %.0f wake-ups/s, RSS %.0f MB (peak %.0f "
      "MB)%s%s\n",
      drawn ? "drawn" : "bare", renderer_name.c_str(), width, height, fps, 10.0 * cpu_percent, wakeups, rss, peak_mb,
      drawn ? "; font sizes " : "", drawn ? sizes.c_str() : "");
  if (FILE* f = std::fopen(results, "a")) {
    std::fprintf(f, "%s %s %.6f %.3f %.3f %.3f\n", name.c_str(), renderer_name.c_str(), cpu_percent, rss, wakeups,
                 peak_mb);
    std::fclose(f);
  }
  if (drawn) {
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_DestroyTexture(background);
    SDL_DestroyTexture(button);
  }
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
