// SPDX-License-Identifier: BSD-3-Clause
// The time from starting a program to its first mapped top-level window, as an X client that
// watches the root window for the MapNotify; with --settled, the time to its last drawing before
// the screen stays still for 1.5 s (the last damage the X server reports on the root window):
//   startup-first-window [--settled] RUNS PROGRAM [ARGUMENTS...] [-- PROGRAM [ARGUMENTS...]]...
// runs the programs in turn RUNS times, prints each run's milliseconds and each program's median;
// a program is ended after each map (or once settled). With FIRST_WINDOW_SIZE set it tells the
// size of each mapped window on stderr. Run it on a display of its own: every client's drawing
// counts.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// The quiet that ends a settled run: longer than any pause between the frames of a start-up
// (a chart built after the first frame, a late resize), short enough to keep runs quick.
constexpr auto Quiet = std::chrono::milliseconds(1500);
// A program still drawing after this long never settles: the run is given up.
constexpr auto GiveUp = std::chrono::seconds(60);

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

[[noreturn]] void Fail(const char* message)
{
    std::fprintf(stderr, "startup-first-window: %s\n", message);
    std::exit(1);
}

// The first top-level window mapped; -1 when the connection ends first.
double WaitForMap(xcb_connection_t* x, Clock::time_point start)
{
    while (xcb_generic_event_t* event = xcb_wait_for_event(x))
    {
        const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
        const bool mapped =
            (event->response_type & 0x7F) == XCB_MAP_NOTIFY && !map->override_redirect;
        const xcb_window_t window = map->window;
        std::free(event);
        if (!mapped)
            continue;
        if (std::getenv("FIRST_WINDOW_SIZE") != nullptr) // which window it was
            if (xcb_get_geometry_reply_t* g =
                    xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr))
            {
                std::fprintf(stderr, "window %u: %d x %d\n", window, g->width, g->height);
                std::free(g);
            }
        return Milliseconds(Clock::now() - start);
    }
    return -1;
}

// The last damage notified before Quiet without any; -1 when nothing was drawn.
double WaitUntilSettled(xcb_connection_t* x, std::uint8_t damageNotify, Clock::time_point start)
{
    std::optional<Clock::time_point> last;
    pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
    for (;;)
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x))
        {
            if ((event->response_type & 0x7F) == damageNotify)
                last = Clock::now();
            std::free(event);
        }
        const Clock::time_point now = Clock::now();
        const Clock::time_point until = last.value_or(start) + Quiet;
        if (now >= until || now - start >= GiveUp)
            break;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        if (::poll(&fd, 1, static_cast<int>(wait)) < 0 || xcb_connection_has_error(x))
            Fail("the display went away");
    }
    if (last && *last - start >= GiveUp)
        Fail("the program never settled");
    return last ? Milliseconds(*last - start) : -1;
}

double OneRun(char** command, bool settled)
{
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x))
        Fail("no display");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    std::uint8_t damageNotify = 0;
    if (settled)
    {
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(x, &xcb_damage_id);
        if (damage == nullptr || !damage->present)
            Fail("the display has no damage extension");
        std::free(xcb_damage_query_version_reply(
            x, xcb_damage_query_version(x, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
            nullptr)); // the extension serves a client only once it has asked for its version
        // Every drawing on the screen, child windows' included, damages the root window.
        xcb_damage_create(x, xcb_generate_id(x), screen->root,
                          XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        damageNotify = damage->first_event + XCB_DAMAGE_NOTIFY;
    }
    else
    {
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    }
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr)); // all taken up
    const Clock::time_point start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::execvp(command[0], command);
        std::_Exit(127);
    }
    const double milliseconds =
        settled ? WaitUntilSettled(x, damageNotify, start) : WaitForMap(x, start);
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    xcb_disconnect(x);
    return milliseconds;
}

} // namespace

int main(int argc, char** argv)
{
    const bool settled = argc > 1 && std::strcmp(argv[1], "--settled") == 0;
    if (argc < 3 + settled)
    {
        std::fprintf(stderr, "usage: startup-first-window [--settled] RUNS PROGRAM "
                             "[ARGUMENTS...] [-- PROGRAM [ARGUMENTS...]]...\n");
        return 2;
    }
    const int runs = std::atoi(argv[1 + settled]);
    // The commands, each ended by a null pointer where its "--" was.
    std::vector<char**> commands{argv + 2 + settled};
    for (char** word = commands.front(); *word != nullptr; ++word)
        if (std::strcmp(*word, "--") == 0)
        {
            *word = nullptr;
            commands.push_back(word + 1);
        }
    for (char** command : commands)
        if (*command == nullptr)
            Fail("a program to run is missing");
    std::vector<std::vector<double>> times(commands.size());
    for (int i = 0; i < runs; ++i)
        for (std::size_t k = 0; k < commands.size(); ++k)
        {
            times[k].push_back(OneRun(commands[k], settled));
            std::printf("%.1f  %s\n", times[k].back(), commands[k][0]);
            std::fflush(stdout);
        }
    for (std::size_t k = 0; k < commands.size(); ++k)
    {
        std::sort(times[k].begin(), times[k].end());
        std::printf("median %.1f ms  %s\n", times[k].empty() ? 0.0 : times[k][times[k].size() / 2],
                    commands[k][0]);
    }
    return 0;
}
