// UnloadHost.cpp - a host that unloads a plug-in the ways real hosts do, as
// a child process of the tests (a crash must not take the test runner down).
//
//   plugin-unload-host cycles N PLUGIN [LOGO]
//     N times: load, initialise, instantiate (text drawn, the logo file when
//     given), three frames, de-instantiate, de-initialise, unload. After each
//     cycle prints "cycle <k> heap <bytes>": the bytes malloc holds in use.
//     One GL context serves every cycle, so what remains is the plug-in's.
//     The library is opened without RTLD_NODELETE, so unloading unmaps it
//     (" still loaded" follows the figures when it did not).
//   plugin-unload-host abandon PLUGIN
//     load, initialise, instantiate with Scope "Person" and Mask_Source
//     "Person Matte" (the
//     matte's worker thread, not the demo clock), frames until a thread the
//     plug-in started is running (the worker inferring; at most 20; "plug-in threads N,
//     busy at unload"), then unload without de-instantiating or
//     de-initialising, as a host that drops a plug-in does. Draws on, waits a moment for whatever
//     thread the plug-in left, and prints "kept loaded" (a thread of the
//     plug-in holds it) or "unmapped", then "survived".
//   plugin-unload-host matte PLUGIN
//     the same, but de-instantiating and de-initialising before the unload,
//     as a well-behaved host does.
// Exit code 0 on success; 2 on a usage or set-up error.
#include <dlfcn.h>
#include <dirent.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "EffectSession.h"
#include "HeadlessGL.h"
#include "Scenes.h"

namespace {

using hostkit::EffectSession;

int Fail(const std::string& what) {
    std::fprintf(stderr, "plugin-unload-host: %s\n", what.c_str());
    return 2;
}

// The ids of this process's threads.
std::set<int> Threads() {
    std::set<int> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ids.insert(std::atoi(entry->d_name));
        closedir(dir);
    }
    return ids;
}

// True when thread `id` is running (state R), not waiting.
bool Running(int id) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", id);
    char state = 0;
    if (FILE* f = std::fopen(path, "r")) {
        // pid (name) state ...: the name may hold spaces, the state follows the last ')'.
        char line[512] = {};
        if (std::fgets(line, sizeof line, f))
            if (const char* close = std::strrchr(line, ')')) state = close[2];
        std::fclose(f);
    }
    return state == 'R';
}

// Whether the library is still mapped in this process.
bool StillLoaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

bool Frames(EffectSession& session, int count, std::string* error) {
    for (int k = 0; k < count; ++k) {
        const double t = session.FrameNumber() / 30.0;
        const hostkit::Image input = hostkit::RenderScene(hostkit::Scene::Figure, 96, 54, t);
        EffectSession::FrameOptions options;
        options.timeSeconds = t;
        options.readBack = false;
        if (!session.RenderFrame(input, options, nullptr, error)) return false;
    }
    return true;
}

int Cycles(int count, const std::string& plugin, const std::string& logo) {
    for (int k = 0; k < count; ++k) {
        std::string error;
        {
            EffectSession session;
            session.Host().SetUnmapOnUnload(true);
            if (!session.Open(plugin, &error) || !session.Start(96, 54, &error)) return Fail(error);
            if (!session.SetParam("Info", "UNLOAD {TIME}|\xc3\xa9t\xc3\xa9 {DATE}", &error)) return Fail(error);
            if (!logo.empty() && !session.SetParam("Logo", logo, &error)) return Fail(error);
            if (!Frames(session, 3, &error)) return Fail(error);
            if (!session.Stop()) return Fail("DEINSTANTIATE_GL failed");
            session.Close();
        }
        std::printf("cycle %d heap %zu%s\n", k, HeapInUse(), StillLoaded(plugin) ? " still loaded" : "");
    }
    return 0;
}

int Abandon(const std::string& plugin, bool deinitialise) {
    // The worker's own thread, as in a show (the demo clock runs it inline).
    unsetenv("FX_DEMO_CLOCK");
    std::string error;
    // Left behind on purpose when abandoned, like the host's own records of
    // a plug-in it drops: nothing of it may call the plug-in again.
    auto* session = new EffectSession();
    session->Host().SetUnmapOnUnload(true);
    if (!session->Open(plugin, &error) || !session->Start(96, 54, &error)) return Fail(error);
    if (!session->SetParam("Scope", "Person", &error) || !session->SetParam("Mask_Source", "Person Matte", &error))
        return Fail(error);
    const std::set<int> before = Threads();
    if (!Frames(*session, 3, &error)) return Fail(error);
    std::set<int> started;
    for (int id : Threads())
        if (!before.count(id)) started.insert(id);
    // More frames until a thread the plug-in started is at work (the
    // matte's worker inferring): the unload comes right then.
    bool busy = false;
    for (int frame = 0; frame < 20 && !busy && !started.empty(); ++frame) {
        if (!Frames(*session, 1, &error)) return Fail(error);
        for (int id : started) busy = busy || Running(id);
    }
    std::printf("plug-in threads %zu, %s at unload\n", started.size(), busy ? "busy" : "idle");
    if (deinitialise) {
        if (!session->Stop()) return Fail("DEINSTANTIATE_GL failed");
        session->Close();
        delete session;
    } else {
        session->Host().Unload();
    }
    std::printf("%s\n", StillLoaded(plugin) ? "kept loaded" : "unmapped");
    for (int k = 0; k < 20; ++k) {
        const hostkit::Image scene = hostkit::RenderScene(hostkit::Scene::Gradient, 96, 54, k / 30.0);
        hostkit::InputTexture texture;
        if (!texture.Upload(scene, 96, 54, &error)) return Fail(error);
        texture.Release();
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    std::printf("survived\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string usage = "usage: plugin-unload-host cycles N PLUGIN [LOGO] | abandon PLUGIN | matte PLUGIN";
    if (argc < 3) return Fail(usage);
    hostkit::HeadlessGL gl;
    std::string error;
    if (!gl.Create(&error)) return Fail(error);
    const std::string mode = argv[1];
    if (mode == "cycles" && argc >= 4) return Cycles(std::atoi(argv[2]), argv[3], argc >= 5 ? argv[4] : "");
    if (mode == "abandon" || mode == "matte") return Abandon(argv[2], mode == "matte");
    return Fail(usage);
}
